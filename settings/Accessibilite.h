#pragma once
#include <QString>

namespace settings {

// The language file's section of what assistive technologies read out.
inline const QString SectionAccessibilite = QStringLiteral("Brumo - Vorlak - Accessibilite");

// A text of that section, or the program's own French where the file gives none.
QString TexteAccessible(const char* key);

} // namespace settings
