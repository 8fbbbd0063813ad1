#pragma once
#include <QString>

#include <map>

namespace settings {

// The program-wide settings record.
struct ReglagesT {
    QString Langue;
    qint16 UpdateAtStart = 0; // -1 true, 0 false
    qint16 Volume = 0;
    // The media controls' play order: "None", "Track" or "Playlist", and shuffling. Written
    // only when not the default, so that the file stays as before for whoever never sets them.
    QString Boucle = QStringLiteral("None");
    bool Aleatoire = false;
    // Titles, covers and AccurateRip from the Internet: written only when switched off.
    bool Internet = true;
    // The user's read offset in samples for every drive without one of its own, applied
    // before AccurateRip's checksums; written only when given.
    int DecalageLecture = 0;
    bool DecalageLectureDonne = false;
    // By drive (DriveIdentity::key()): the user's own offsets, and those found from discs.
    // Kept in a section of their own, which older versions never read.
    std::map<QString, int> DecalagesLecteurs{};
    std::map<QString, int> DecalagesDetectes{};
};
extern ReglagesT Reglages;

// The section of the settings file that holds the three values.
inline constexpr char SectionReglages[] = "Brumo - Vorlak v2.0 - Config";
// The one that holds what is known of each drive: "Decalage KEY=N" (the user's) and
// "Detecte KEY=N" (found from a disc).
inline constexpr char SectionLecteurs[] = "Brumo - Vorlak v2.0 - Lecteurs";

// The path of the per-user settings file.
QString CheminReglages();
// Start-up stage 3: fills Reglages from the file, or takes the defaults. A value that does
// not convert raises, and the load ends there.
void ChargerReglages();
// The unload's last step: writes the settings file with the volume box's text. The file is
// replaced only once the whole new content is written (in place when only the file, not its
// folder, may be written); on a failure it keeps its old content and the error is raised.
void SauverReglages(const QString& volumeText);
// The content the save writes.
QByteArray ContenuReglages(const QString& volumeText);

} // namespace settings
