#pragma once
#include <QString>

namespace settings {

// The program-wide settings record.
struct ReglagesT {
    QString Langue;
    qint16 UpdateAtStart = 0; // -1 true, 0 false
    qint16 Volume = 0;
};
extern ReglagesT Reglages;

// The path of the per-user settings file.
QString CheminReglages();
// Start-up stage 3: fills Reglages from the file, or takes the defaults. A value that does
// not convert raises, and the load ends there.
void ChargerReglages();
// The unload's last step: writes the settings file with the volume box's text.
void SauverReglages(const QString& volumeText);

} // namespace settings
