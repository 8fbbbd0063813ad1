#include "app/Dialogues.h"
#include "app/Main.h"
#include "desktop/Apropos.h"
#include "desktop/ChoixAlbum.h"
#include "settings/Langueform.h"

#include <QGuiApplication>
#include <QScreen>

namespace app {

void mnuLangue_Click(Main& m) {
    const bool nouveau = !m.langueform;
    if (nouveau) {
        m.langueform = new settings::Langueform([&m] { m.langue(); });
        QObject::connect(m.langueform, &settings::Langueform::dechargee, &m,
                         [&m] { m.langueform = nullptr; });
        m.langueform->Load();
    }
    m.showDialog(m.langueform, nouveau); // centred on the main window
    m.langueform->List1->setFocus();
}

void mnuAlbum_Click(Main& m) {
    const bool nouveau = !m.album;
    if (nouveau) {
        m.album = new desktop::ChoixAlbum(*m.disqueOuvert);
        QObject::connect(m.album, &desktop::ChoixAlbum::dechargee, &m, [&m] { m.album = nullptr; });
        m.album->Load();
    }
    m.showDialog(m.album, nouveau);
    m.album->setFocus();
}

void mnuApropos_Click(Main& m) {
    if (!m.apropos || m.apropos->isUnloaded()) {
        // Loaded on first use, and again after it was closed.
        m.apropos = new desktop::Apropos2;
        m.apropos->Load();
        // Shown without an owner: placed over the main window, or centred on the screen.
        QRect frame = m.apropos->frameGeometry();
        if (m.isVisible())
            frame.moveCenter(m.frameGeometry().center());
        else if (QScreen* screen = QGuiApplication::primaryScreen())
            frame.moveCenter(screen->availableGeometry().center());
        m.apropos->move(frame.topLeft());
    }
    m.apropos->show();
    m.apropos->raise();
    m.apropos->activateWindow();
}

} // namespace app
