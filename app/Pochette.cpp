#include "app/Pochette.h"
#include "app/Main.h"
#include "online/DisqueOuvert.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "player/Pochette.h"
#include "settings/Fonctions.h"

#include <QIcon>
#include <QPixmap>

namespace app {

void Basculer(Main& m) {
    if (m.Height() != Main::ExpandedHeight) {
        m.Command7->setIcon(QIcon(m.Image2->pixmap()));
        m.setHeight(Main::ExpandedHeight);
    } else {
        m.Command7->setIcon(QIcon(m.Image1->pixmap()));
        m.setHeight(Main::CollapsedHeight);
    }
}

namespace {
// Shows a cover file; false when it is no picture.
bool montrer(Main& m, const QString& name) {
    const QImage picture = player::LirePochette(name, m.Imgcdaud->size());
    if (picture.isNull())
        return false;
    m.Imgcdaud->setPixmap(QPixmap::fromImage(picture));
    return true;
}
} // namespace

void RechercherPochette(Main& m) {
    // The disc's own picture first; a cover is an ornament: one that cannot be read is no
    // cover, and the disc plays. Then the online front cover, when it is cached already.
    const QString name = player::NomPochette(m.test->entry());
    bool montree = settings::FichierExiste(name) && montrer(m, name);
    if (!montree && m.disqueOuvert) {
        if (platform::CdEngine* moteur = m.test->engine())
            m.disqueOuvert->suivre(moteur->snapshot());
        const QString enLigne = m.disqueOuvert->pochette();
        montree = !enLigne.isEmpty() && montrer(m, enLigne);
    }
    if (montree && m.Height() == Main::CollapsedHeight)
        platform::Gerer(Id::Command7Click, [&] { Basculer(m); });
}

bool PochetteArrivee(Main& m, const QString& fichier) {
    // The disc's own picture stands first.
    const QString name = player::NomPochette(m.test->entry());
    if (settings::FichierExiste(name) && !player::LirePochette(name, QSize(1, 1)).isNull())
        return false;
    return montrer(m, fichier);
}

} // namespace app
