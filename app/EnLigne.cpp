#include "app/EnLigne.h"
#include "app/Main.h"
#include "online/Erreurs.h"
#include "online/ErrorIds.h"
#include "platform/Ui.h"
#include "player/Affichage.h"
#include "player/Pochette.h"
#include "player/Transport.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"

#include <QFileInfo>

#include <utility>

namespace app {

EnLigne::EnLigne(Main& m, online::InfosDisques& service)
    : QObject(&m), main_(m), service_(service), table_(std::make_shared<const disc::Table>()) {
    connect(&service_, &online::InfosDisques::infos, this,
            [this](std::shared_ptr<const online::InfosDisque> i) {
                online::Gerer(Id::InfosDisque, [&] { nouvelles(i); });
            });
    connect(
        &service_, &online::InfosDisques::accurateRip, this,
        [this](disc::IdentifiantsAccurateRip d, std::shared_ptr<const online::InfosAccurateRip> r) {
            online::Gerer(Id::PisteVerifiee, [&] { reponseAccurateRip(d, r); });
        });
    if (platform::CdEngine* moteur = m.test->engine()) {
        connect(moteur, &platform::CdEngine::changed, this, [this](const platform::CdSnapshot& s) {
            online::Gerer(Id::InfosDisque, [&] { suivre(s); });
        });
        connect(moteur, &platform::CdEngine::trackVerified, this,
                [this](int piste, quint32 v1, quint32 v2) {
                    online::Gerer(Id::PisteVerifiee, [&] { pisteVerifiee(piste, v1, v2); });
                });
    }
}

void EnLigne::demarrer() {
    service_.setActif(settings::Reglages.Internet);
    main_.mnuInternet->setChecked(settings::Reglages.Internet);
    platform::CdEngine* moteur = main_.test->engine();
    if (moteur && suivre(moteur->snapshot()))
        return;
    // The disc opened before the settings were read was not asked about.
    demander();
    rafraichir();
}

void EnLigne::basculer(bool on) {
    settings::Reglages.Internet = on;
    service_.setActif(on);
    infos_.reset();
    accurateRip_.reset();
    // Off, the discs of the other entries are no longer told either.
    for (const QString& entree : std::exchange(decrites_, {}))
        decrireEntree(entree, false);
    if (on)
        demander();
    rafraichir();
}

bool EnLigne::memeDisque(const disc::Table& t) const {
    return &t == table_.get() || t == *table_;
}

bool EnLigne::suivre(const platform::CdSnapshot& s) {
    if (memeDisque(*s.table))
        return false;
    // A drive's disc may change while another entry is open: only an image keeps its text.
    if (!entree_.isEmpty() && !image_)
        decrireEntree(entree_, false);
    table_ = s.table;
    entree_ = s.source;
    image_ = s.image;
    discId_.clear();
    soumission_.clear();
    if (const auto mb = disc::identifiantMusicBrainz(*table_)) {
        discId_ = QString::fromStdString(mb->id);
        soumission_ = QString::fromStdString(mb->soumission);
    }
    ids_ = disc::identifiantsAccurateRip(*table_);
    infos_.reset();
    accurateRip_.reset();
    sommes_.clear();
    pochetteMontree_.clear();
    demander();
    rafraichir();
    return true;
}

void EnLigne::demander() {
    if (!service_.actif() || !table_->aDeLAudio())
        return;
    // What arrives while asking is newer than what the cache gave.
    const auto infos = service_.demander(*table_);
    if (!infos_ && infos && infos->discId == discId_)
        infos_ = infos;
    const auto reponse = service_.demanderAccurateRip(*table_);
    if (!accurateRip_)
        accurateRip_ = reponse;
}

void EnLigne::nouvelles(const std::shared_ptr<const online::InfosDisque>& infos) {
    if (!infos || discId_.isEmpty() || infos->discId != discId_ || !service_.actif())
        return;
    infos_ = infos;
    // A cover that arrives after "Play" is shown, and the window keeps its height.
    if (!infos_->pochette.isEmpty() && infos_->pochette != pochetteMontree_ &&
        player::PochetteArrivee(main_, infos_->pochette))
        pochetteMontree_ = infos_->pochette;
    rafraichir();
}

void EnLigne::reponseAccurateRip(const disc::IdentifiantsAccurateRip& disque,
                                 const std::shared_ptr<const online::InfosAccurateRip>& reponse) {
    if (!ids_ || !(disque == *ids_) || !service_.actif())
        return;
    accurateRip_ = reponse;
    rafraichir();
}

void EnLigne::pisteVerifiee(int piste, quint32 v1, quint32 v2) {
    // Told by the engine of the disc it plays, which the snapshot may not show yet.
    if (platform::CdEngine* moteur = main_.test->engine())
        suivre(moteur->snapshot());
    if (!table_->piste(piste))
        return;
    sommes_[piste] = {v1, v2};
    rafraichir();
}

QString EnLigne::soumission() const {
    return infos_ && !infos_->soumission.isEmpty() ? infos_->soumission : soumission_;
}

QString EnLigne::pochette() const {
    return infos_ && !infos_->pochette.isEmpty() && QFileInfo::exists(infos_->pochette)
               ? infos_->pochette
               : QString();
}

online::Affichage EnLigne::affichage(const disc::Table& t, int piste) const {
    return online::afficher(t, memeDisque(t) ? infos_.get() : nullptr, piste);
}

QString EnLigne::verdict(const disc::Table& t, int piste) const {
    if (!memeDisque(t) || !accurateRip_)
        return {};
    const auto s = sommes_.find(piste);
    if (s == sommes_.end())
        return {};
    int audio = 0;
    for (const disc::Piste* p : table_->audibles()) {
        if (p->numero == piste)
            break;
        ++audio;
    }
    const online::Verdict v =
        online::juger(*accurateRip_, audio, s->second.first, s->second.second);
    const QString section = QStringLiteral("Brumo - Vorlak - Main");
    switch (v.etat) {
    case online::Verdict::Etat::Identique:
        return settings::TexteLangue(
                   section, QStringLiteral("VerifIdentique"),
                   QStringLiteral("Vérifiée : identique à %1 copies (AccurateRip)"))
            .replace(QLatin1String("%1"), QString::number(v.confiance));
    case online::Verdict::Etat::Differente:
        return settings::TexteLangue(section, QStringLiteral("VerifDifferente"),
                                     QStringLiteral("Différente des copies connues (AccurateRip)"));
    case online::Verdict::Etat::Absent:
        return settings::TexteLangue(section, QStringLiteral("VerifAbsent"),
                                     QStringLiteral("Disque absent d'AccurateRip"));
    default:
        return {};
    }
}

void EnLigne::decrireEntree(const QString& entree, bool connu) {
    const int i = player::TrouverLecteur(main_, entree);
    if (i < 0)
        return;
    QString disque;
    const std::vector<const disc::Piste*> audio = table_->audibles();
    if (connu && !audio.empty()) {
        const online::Affichage a = affichage(*table_, audio.front()->numero);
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
    if (!entree_.isEmpty())
        decrireEntree(entree_, true);
    player::Infobulles(main_);
    emit change();
}

} // namespace app
