#pragma once
#include <QString>

namespace app {
class Main;
}

namespace desktop {

// The language file's section of what assistive technologies read out.
inline const QString SectionAccessibilite = QStringLiteral("Brumo - Vorlak - Accessibilite");

// A text of that section, or the program's own French where the file gives none.
QString TexteAccessible(const char* key);

// Once, as the main window is built: the toolkit's accessible interfaces, the keyboard on
// the buttons, and names that follow the window (chevron, cover, elapsed time).
void PreparerAccessibilite(app::Main& m);

// Every control's accessible name and description in the chosen language; with the texts.
void NommerMain(app::Main& m);

} // namespace desktop
