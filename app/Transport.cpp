#include "app/Transport.h"
#include "app/Main.h"
#include "app/Pochette.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "platform/Services.h"
#include "settings/Langue.h"

#include "player/Disque.h"

#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

namespace app {

namespace {
// The file an entry names, so that /dev/cdrom and /dev/sr0 are one drive. A drive that has
// gone keeps the name it had when it was listed (kept with the entry).
QString fichierDe(const QString& entree) {
    const QString c = QFileInfo(entree).canonicalFilePath();
    return c.isEmpty() ? entree : c;
}

bool memeLecteur(Main& m, int i, const QString& entree) {
    const QString f = fichierDe(entree);
    return m.cbchoix->itemText(i) == entree || m.cbchoix->itemData(i).toString() == f;
}

// A drive's name as it tells it, in its entry's tooltip. Asked on a thread of its own: a drive
// busy with a long read makes the question wait.
void nommer(Main& m, const QString& entree) {
    struct stat st {};
    if (::stat(QFile::encodeName(entree).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return;
    auto nom = std::make_shared<platform::DriveIdentity>();
    QThread* t = QThread::create([entree, nom] { *nom = player::identiteLecteur(entree); });
    QComboBox* cb = m.cbchoix;
    QObject::connect(t, &QThread::finished, cb, [&m, entree, nom] {
        const int i = TrouverLecteur(m, entree);
        if (i >= 0 && !nom->empty())
            m.cbchoix->setItemData(i, nom->key(), Qt::ToolTipRole);
    });
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
}

// Inserts an entry in its sorted place (alphabetical, without regard to case), keeping the
// choice and what the edit part shows; returns where.
int inserer(Main& m, const QString& entree) {
    QComboBox* cb = m.cbchoix;
    const QString shown = cb->currentText();
    const int choisi = cb->currentIndex();
    int at = 0;
    while (at < cb->count() && QString::compare(cb->itemText(at), entree, Qt::CaseInsensitive) <= 0)
        ++at;
    cb->insertItem(at, entree, fichierDe(entree));
    cb->setCurrentIndex(choisi < 0 ? -1 : (choisi >= at ? choisi + 1 : choisi));
    cb->setEditText(shown);
    nommer(m, entree);
    return at;
}
} // namespace

void RemplirLecteurs(Main& m) {
    platform::DriveList* list = platform::sys().driveList;
    if (!list)
        return;
    // Every entry the system gives, as it stands: the list is filled once per run.
    for (const QString& entry : list->drives())
        inserer(m, entry);
}

int TrouverLecteur(Main& m, const QString& entree) {
    for (int i = 0; i < m.cbchoix->count(); ++i)
        if (memeLecteur(m, i, entree))
            return i;
    return -1;
}

int AjouterLecteur(Main& m, const QString& entree) {
    const int deja = TrouverLecteur(m, entree);
    return deja >= 0 ? deja : inserer(m, entree);
}

void RetirerLecteur(Main& m, const QString& entree) {
    const int i = TrouverLecteur(m, entree);
    if (i < 0)
        return;
    QComboBox* cb = m.cbchoix;
    const bool montre = cb->currentIndex() == i;
    const QString shown = cb->currentText();
    const int choisi = cb->currentIndex();
    cb->removeItem(i);
    cb->setCurrentIndex(choisi < 0 || montre ? -1 : (choisi > i ? choisi - 1 : choisi));
    cb->setEditText(montre ? settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Main"),
                                                   QStringLiteral("CbLecteur"))
                           : shown);
    const QString ouverte = m.test->entry();
    // The drive that was chosen has gone: as if its disc had been ejected.
    if (!ouverte.isEmpty() && (ouverte == entree || fichierDe(ouverte) == fichierDe(entree)))
        m.test->setCommand(QStringLiteral("Eject"));
}

void DisqueChange(Main& m, const QString& entree) {
    const QString ouverte = m.test->entry();
    // Before the first pick the device is open on the default drive, whichever that is.
    if (ouverte.isEmpty() || ouverte == entree || fichierDe(ouverte) == fichierDe(entree))
        m.test->discMayHaveChanged();
}

void ChoisirLecteur(Main& m, int index) {
    m.cbchoix->setCurrentIndex(index);
    cbchoix_Click(m);
}

void InitialiserPeripherique(Main& m) {
    m.test->setNotify(false);
    m.test->setWait(false);
    m.test->setShareable(false);
    m.test->setCommand(QStringLiteral("Open"));
    m.test->setUpdateInterval(999);
    m.test->setTimeFormat(platform::CdDevice::FormatTmsf);
}

void cbchoix_Click(Main& m) {
    m.test->setCommand(QStringLiteral("Stop"));
    m.test->setCommand(QStringLiteral("Close"));
    m.test->setFileName(m.cbchoix->currentText() + QStringLiteral("\\Track01.cda"));
    m.test->setCommand(QStringLiteral("Open"));
    m.test->setTimeFormat(platform::CdDevice::FormatTmsf);
    // The play action reports its own errors; the selection then ends normally.
    platform::Gerer(Id::Command1Click, [&] { Lecture(m); });
}

void Lecture(Main& m) {
    RechercherPochette(m);
    m.test->setCommand(QStringLiteral("Play"));
}

void Commande(Main& m, const char* command) {
    m.test->setCommand(QString::fromLatin1(command));
}

} // namespace app
