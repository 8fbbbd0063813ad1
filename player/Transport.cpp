#include "player/Transport.h"
#include "app/Main.h"
#include "online/Erreurs.h"
#include "online/ErrorIds.h"
#include "platform/Services.h"
#include "player/Pochette.h"

namespace player {

void RemplirLecteurs(app::Main& m) {
    platform::DriveList* list = platform::sys().driveList;
    if (!list)
        return;
    QComboBox* cb = m.cbchoix;
    for (const QString& entry : list->drives()) {
        // The list is sorted alphabetically, without regard to case; keep the prompt in the
        // edit part while adding.
        const QString shown = cb->currentText();
        int at = 0;
        while (at < cb->count() &&
               QString::compare(cb->itemText(at), entry, Qt::CaseInsensitive) <= 0)
            ++at;
        cb->insertItem(at, entry);
        cb->setCurrentIndex(-1);
        cb->setEditText(shown);
    }
}

void InitialiserPeripherique(app::Main& m) {
    m.test->setNotify(false);
    m.test->setWait(false);
    m.test->setShareable(false);
    m.test->setCommand(QStringLiteral("Open"));
    m.test->setUpdateInterval(999);
    m.test->setTimeFormat(platform::CdDevice::FormatTmsf);
}

void cbchoix_Click(app::Main& m) {
    m.test->setCommand(QStringLiteral("Stop"));
    m.test->setCommand(QStringLiteral("Close"));
    m.test->setFileName(m.cbchoix->currentText() + QStringLiteral("\\Track01.cda"));
    m.test->setCommand(QStringLiteral("Open"));
    m.test->setTimeFormat(platform::CdDevice::FormatTmsf);
    // The play action reports its own errors; the selection then ends normally.
    online::Gerer(Id::Command1Click, [&] { Lecture(m); });
}

void Lecture(app::Main& m) {
    RechercherPochette(m);
    m.test->setCommand(QStringLiteral("Play"));
}

void Commande(app::Main& m, const char* command) {
    m.test->setCommand(QString::fromLatin1(command));
}

} // namespace player
