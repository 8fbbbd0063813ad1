#pragma once

namespace app {
class Main;
}

namespace player {

// Expands or collapses the main window (Command7).
void Basculer(app::Main& m);
// Before "Play": shows the disc's "pochette.jpg" and expands a collapsed window.
void RechercherPochette(app::Main& m);

} // namespace player
