#pragma once
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <optional>

namespace online {

// True when the published version is newer than the installed one (reports under 33). The
// download gives up at the deadline.
bool VerifierMaj(QDeadlineTimer echeance = QDeadlineTimer(QDeadlineTimer::Forever));

// What the start-up stage did: nothing (the option is off), no update to offer, the offer
// declined, or the offer taken and the updater started (the program must end at once).
enum class EtapeMaj { Inactive, AJour, Refusee, Acceptee };
// Start-up stage 6: checks, within the start-up's limit, and offers the update. Raises when
// the updater cannot be started.
EtapeMaj EtapeMiseAJour();
// The Update menu item: true when the updater started (the main window then unloads).
bool mnuUpd_Click();
// The update-at-start option: asks, sets the flag and gives the check mark.
bool mnuOptUpd_Click();

// The pieces that the updater shares with the check. Each raises on a failure.
// Update.cfg: the address of the published version file and the installed version's text.
struct ConfigMaj {
    QString adresse;
    QString installee;
};
ConfigMaj LireConfigMaj();
// The version in a downloaded version file: field 0 of its last line after its prefix; none
// when the file holds no line.
std::optional<QString> VersionPubliee(const QString& path);
// A dotted version as its whole-number components.
QList<qint32> Version(const QString& text);
// Component by component, a missing one counting as 0.
bool PlusAncienne(const QList<qint32>& a, const QList<qint32>& b);

} // namespace online
