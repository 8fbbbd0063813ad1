#include "app/EnLigne.h"
#include "app/Affichage.h"
#include "app/Main.h"
#include "app/Pochette.h"
#include "app/Transport.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "platform/Ui.h"
#include "settings/Reglages.h"

#include <utility>

namespace app {

EnLigne::EnLigne(Main& m, online::DisqueOuvert& disque) : QObject(&m), main_(m), disque_(disque) {
    connect(&disque_, &online::DisqueOuvert::change, this, [this] { rafraichir(); });
    connect(&disque_, &online::DisqueOuvert::quitte, this,
            [this](const QString& entree) { decrireEntree(entree, false); });
    // A cover that arrives after "Play" is shown, and the window keeps its height.
    connect(&disque_, &online::DisqueOuvert::pochetteArrivee, this, [this](const QString& f) {
        platform::Gerer(Id::InfosDisque, [&] {
            if (PochetteArrivee(main_, f))
                disque_.pochetteMontree(f);
        });
    });
}

void EnLigne::demarrer() {
    disque_.service().setActif(settings::Reglages.Internet);
    main_.mnuInternet->setChecked(settings::Reglages.Internet);
    platform::CdEngine* moteur = main_.test->engine();
    if (moteur && disque_.suivre(moteur->snapshot()))
        return;
    // The disc opened before the settings were read was not asked about.
    disque_.demander();
    rafraichir();
}

void EnLigne::basculer(bool on) {
    // Off, the discs of the other entries are no longer told either.
    for (const QString& entree : std::exchange(decrites_, {}))
        decrireEntree(entree, false);
    disque_.basculer(on);
}

void EnLigne::decrireEntree(const QString& entree, bool connu) {
    const int i = TrouverLecteur(main_, entree);
    if (i < 0)
        return;
    QString disque;
    const auto table = disque_.table();
    const std::vector<const disc::Piste*> audio = table->audibles();
    if (connu && !audio.empty()) {
        const online::Affichage a = disque_.affichage(*table, audio.front()->numero);
        const QString album = a.album.trimmed(), artiste = a.artisteAlbum.trimmed();
        if (!album.isEmpty())
            disque = artiste.isEmpty() ? album : artiste + QStringLiteral(" \u2013 ") + album;
        // Which disc of a set this one is.
        if (!disque.isEmpty() && a.disque > 0)
            disque += QStringLiteral(" (CD %1)").arg(a.disque);
    }
    platform::decrireLecteur(main_.cbchoix, i, disque);
    if (!disque.isEmpty())
        decrites_ << entree;
}

void EnLigne::rafraichir() {
    if (!disque_.entree().isEmpty())
        decrireEntree(disque_.entree(), true);
    Infobulles(main_);
}

} // namespace app
