#pragma once

namespace app {

class Main;

// Once, as the main window is built: the toolkit's accessible interfaces, the keyboard on
// the buttons, and names that follow the window (chevron, cover, elapsed time).
void PreparerAccessibilite(Main& m);

// Every control's accessible name and description in the chosen language; with the texts.
void NommerMain(Main& m);

} // namespace app
