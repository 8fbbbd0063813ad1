#include "online/DisqueOuvert.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"

#include <QFileInfo>

namespace online {

platform::ReadOffset decalageLecteur(const platform::DriveIdentity& lecteur,
                                     std::optional<int> deLaListe) {
    using Origine = platform::ReadOffset::Origin;
    const settings::ReglagesT& r = settings::Reglages;
    const QString cle = lecteur.key();
    if (const auto n = r.DecalagesLecteurs.find(cle); n != r.DecalagesLecteurs.end())
        return {n->second, Origine::User};
    if (r.DecalageLectureDonne)
        return {r.DecalageLecture, Origine::User};
    if (const auto n = r.DecalagesDetectes.find(cle); n != r.DecalagesDetectes.end())
        return {n->second, Origine::Detected};
    if (deLaListe)
        return {*deLaListe, Origine::List};
    return {};
}

DisqueOuvert::DisqueOuvert(InfosDisques& service, platform::CdEngine* moteur, QObject* parent)
    : QObject(parent), service_(service), moteur_(moteur),
      table_(std::make_shared<const disc::Table>()) {
    connect(&service_, &InfosDisques::infos, this, [this](std::shared_ptr<const InfosDisque> i) {
        platform::Gerer(Id::InfosDisque, [&] { nouvelles(i); });
    });
    connect(&service_, &InfosDisques::accurateRip, this,
            [this](disc::IdentifiantsAccurateRip d, std::shared_ptr<const InfosAccurateRip> r) {
                platform::Gerer(Id::PisteVerifiee, [&] { reponseAccurateRip(d, r); });
            });
    connect(&service_, &InfosDisques::decalages, this, [this] {
        if (moteur_)
            platform::Gerer(Id::InfosDisque, [&] { regler(moteur_->snapshot()); });
    });
    if (moteur_) {
        connect(moteur_, &platform::CdEngine::changed, this, [this](const platform::CdSnapshot& s) {
            platform::Gerer(Id::InfosDisque, [&] { suivre(s); });
        });
        connect(moteur_, &platform::CdEngine::trackVerified, this,
                [this](int piste, quint32 v1, quint32 v2, platform::ReadOffset d) {
                    platform::Gerer(Id::PisteVerifiee, [&] { pisteVerifiee(piste, v1, v2, d); });
                });
        connect(moteur_, &platform::CdEngine::offsetFound, this,
                [this](platform::DriveIdentity lecteur, int n) {
                    platform::Gerer(Id::PisteVerifiee, [&] { decalageTrouve(lecteur, n); });
                });
    }
}

void DisqueOuvert::basculer(bool on) {
    settings::Reglages.Internet = on;
    service_.setActif(on);
    infos_.reset();
    accurateRip_.reset();
    if (on)
        demander();
    emit change();
}

bool DisqueOuvert::memeDisque(const disc::Table& t) const {
    return &t == table_.get() || t == *table_;
}

void DisqueOuvert::regler(const platform::CdSnapshot& s) {
    if (!moteur_ || s.image || s.drive.empty() ||
        (s.offset.known() && s.offset.origin != platform::ReadOffset::Origin::List))
        return;
    std::optional<int> deLaListe;
    if (!decalageLecteur(s.drive, std::nullopt).known() && service_.actif()) {
        // AccurateRip's list, once it is here: its arrival comes back here.
        if (const auto liste = service_.demanderDecalages())
            deLaListe = liste->decalage(s.drive.vendor, s.drive.model);
    }
    const platform::ReadOffset d = decalageLecteur(s.drive, deLaListe);
    if (d.known() && !(d == s.offset))
        moteur_->setReadOffset(s.drive, d);
}

void DisqueOuvert::decalageTrouve(const platform::DriveIdentity& lecteur, int n) {
    // Remembered for that drive: its next discs are verified at once.
    settings::Reglages.DecalagesDetectes[lecteur.key()] = n;
}

bool DisqueOuvert::suivre(const platform::CdSnapshot& s) {
    regler(s);
    if (memeDisque(*s.table))
        return false;
    // A drive's disc may change while another entry is open: only an image keeps its text.
    if (!entree_.isEmpty() && !image_)
        emit quitte(entree_);
    table_ = s.table;
    entree_ = s.source;
    image_ = s.image;
    ids_ = s.ids;
    discId_.clear();
    soumission_.clear();
    if (const auto& mb = ids_->musicBrainz) {
        discId_ = QString::fromStdString(mb->id);
        soumission_ = QString::fromStdString(mb->soumission);
    }
    infos_.reset();
    accurateRip_.reset();
    sommes_.clear();
    pochetteMontree_.clear();
    demander();
    emit change();
    return true;
}

void DisqueOuvert::demander() {
    if (!service_.actif() || !table_->aDeLAudio())
        return;
    // What arrives while asking is newer than what the cache gave.
    const auto infos = service_.demander(*table_, *ids_);
    if (!infos_ && infos && infos->discId == discId_)
        infos_ = infos;
    if (!ids_->accurateRip)
        return;
    const auto reponse = service_.demanderAccurateRip(*ids_->accurateRip);
    if (!accurateRip_)
        accurateRip_ = reponse;
    if (moteur_ && accurateRip_ && !accurateRip_->pressages.empty())
        moteur_->setAccurateRip(*ids_->accurateRip, accurateRip_->pressages);
}

void DisqueOuvert::nouvelles(const std::shared_ptr<const InfosDisque>& infos) {
    if (!infos || discId_.isEmpty() || infos->discId != discId_ || !service_.actif())
        return;
    infos_ = infos;
    if (!infos_->pochette.isEmpty() && infos_->pochette != pochetteMontree_)
        emit pochetteArrivee(infos_->pochette);
    emit change();
}

void DisqueOuvert::reponseAccurateRip(const disc::IdentifiantsAccurateRip& disque,
                                      const std::shared_ptr<const InfosAccurateRip>& reponse) {
    if (!ids_->accurateRip || !(disque == *ids_->accurateRip) || !service_.actif())
        return;
    accurateRip_ = reponse;
    // What an unknown offset is found from.
    if (moteur_ && reponse && !reponse->pressages.empty())
        moteur_->setAccurateRip(disque, reponse->pressages);
    emit change();
}

void DisqueOuvert::pisteVerifiee(int piste, quint32 v1, quint32 v2, platform::ReadOffset decalage) {
    // Told by the engine of the disc it plays, which the snapshot may not show yet.
    if (moteur_)
        suivre(moteur_->snapshot());
    if (!table_->piste(piste))
        return;
    sommes_[piste] = {v1, v2, decalage};
    emit change();
}

QString DisqueOuvert::soumission() const {
    return infos_ && !infos_->soumission.isEmpty() ? infos_->soumission : soumission_;
}

QString DisqueOuvert::pochette() const {
    return infos_ && !infos_->pochette.isEmpty() && QFileInfo::exists(infos_->pochette)
               ? infos_->pochette
               : QString();
}

Affichage DisqueOuvert::affichage(const disc::Table& t, int piste) const {
    return afficher(t, memeDisque(t) ? infos_.get() : nullptr, piste);
}

QString DisqueOuvert::verdict(const disc::Table& t, int piste) const {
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
    const QString section = QStringLiteral("Brumo - Vorlak - Main");
    // Sums taken at an unknown offset prove nothing either way.
    if (!s->second.decalage.known())
        return settings::TexteLangue(section, QStringLiteral("VerifDecalageInconnu"),
                                     QStringLiteral("Non vérifiée : décalage du lecteur inconnu"));
    const Verdict v = juger(*accurateRip_, audio, s->second.v1, s->second.v2);
    switch (v.etat) {
    case Verdict::Etat::Identique:
        return settings::TexteLangue(
                   section, QStringLiteral("VerifIdentique"),
                   QStringLiteral("Vérifiée : identique à %1 copies (AccurateRip)"))
            .replace(QLatin1String("%1"), QString::number(v.confiance));
    case Verdict::Etat::Differente:
        return settings::TexteLangue(section, QStringLiteral("VerifDifferente"),
                                     QStringLiteral("Différente des copies connues (AccurateRip)"));
    case Verdict::Etat::Absent:
        return settings::TexteLangue(section, QStringLiteral("VerifAbsent"),
                                     QStringLiteral("Disque absent d'AccurateRip"));
    default:
        return {};
    }
}

} // namespace online
