#include "online/InfosDisques.h"

#include "online/CacheDisques.h"
#include "online/MusicBrainz.h"
#include "online/Recherche.h"
#include "platform/Adresses.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <span>

namespace online {

namespace {

constexpr qint64 PlafondJson = 256 * 1024;
constexpr qint64 PlafondImage = 4 * 1024 * 1024;
// The largest real answers hold a few chunks of 99 tracks (13 + 99 x 9 bytes each).
constexpr qint64 PlafondAccurateRip = 64 * 1024;
// AccurateRip's drive list, on its server and in the cache among its answers.
const QString FichierDecalages = QStringLiteral("DriveOffsets.bin");

// The picture's format when the bytes decode as a whole picture, else empty.
QByteArray formatImage(const QByteArray& octets) {
    QBuffer tampon;
    tampon.setData(octets);
    tampon.open(QIODevice::ReadOnly);
    QImageReader lecteur(&tampon);
    const QByteArray format = lecteur.format();
    if (format.isEmpty() || lecteur.read().isNull())
        return {};
    return format;
}

bool estDiscId(const QString& s) {
    static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9._-]{28}$"));
    return id.match(s).hasMatch();
}

// AccurateRip's answer read from its bytes: present when they hold the disc's checksums.
std::shared_ptr<InfosAccurateRip> lireAccurateRip(const QByteArray& corps,
                                                  const disc::IdentifiantsAccurateRip& ids) {
    auto reponse = std::make_shared<InfosAccurateRip>();
    reponse->pressages = disc::lireReponseAccurateRip(
        std::span(reinterpret_cast<const uint8_t*>(corps.constData()), corps.size()), ids);
    reponse->etat = reponse->pressages.empty() ? InfosAccurateRip::Etat::Absent
                                               : InfosAccurateRip::Etat::Present;
    return reponse;
}

} // namespace

class InfosDisques::Prive {
  public:
    // MusicBrainz: the releases that hold a disc, by its disc ID, then by its table of
    // contents when the ID is unknown.
    struct SurMusicBrainz {
        using Cle = QString; // the disc ID
        struct Sujet {
            disc::Table table;
            disc::IdentifiantMusicBrainz id;
        };
        using Valeur = std::shared_ptr<const InfosDisque>;
        Prive& p;

        std::optional<Connu<Valeur>> lire(const QString& discId, const Sujet& d) const {
            const auto e = p.cache().reponse(discId);
            if (!e)
                return std::nullopt;
            std::vector<Parution> parutions;
            if (!e->absent) {
                auto lues = lireParutions(e->corps, d.id, e->floue);
                if (!lues)
                    return std::nullopt;
                parutions = std::move(*lues);
            }
            return Connu<Valeur>{p.construire(d, std::move(parutions)), e->vieille};
        }

        Demande demande(const QString& discId, const Sujet& d, bool floue = false) const {
            QString url = platform::ServeurMusicBrainz() + QStringLiteral("/ws/2/discid/") +
                          discId + QLatin1Char('?');
            if (floue)
                url += QStringLiteral("toc=") + QString::fromStdString(d.id.toc) + QLatin1Char('&');
            url +=
                QStringLiteral("inc=artist-credits+recordings+release-groups&cdstubs=no&fmt=json");
            return {QUrl(url), PlafondJson, floue};
        }

        Issue<Valeur> recu(const QString& discId, const Sujet& d, const Demande& q,
                           const Resultat& r) const {
            const bool floue = q.etape == 1;
            std::optional<std::vector<Parution>> parutions;
            if (r.ok()) {
                parutions = lireParutions(r.corps, d.id, floue);
                if (!parutions)
                    return {}; // not the documented answer: as if none came
            } else if (r.statut != 404) {
                return {};
            }
            CacheDisques::Entree e;
            if (!parutions || parutions->empty()) {
                if (!floue)
                    return demande(discId, d, true);
                e.absent = true;
                parutions.emplace();
            } else {
                e.corps = r.corps;
                e.floue = floue;
            }
            p.cache().ecrireReponse(discId, e);
            return p.construire(d, std::move(*parutions));
        }

        void annoncer(const QString&, const Sujet&, const Valeur& infos) const {
            p.nouvelles(infos);
        }
        void sansReponse(const QString&, const Sujet&, const Valeur&) const {}
    };

    // The Cover Art Archive: a release's front cover, by the release's MBID.
    struct SurPochettes {
        using Cle = QString;
        struct Sujet {
            QString pochette; // the cover given with the release, if any
        };
        using Valeur = QString; // the cached picture's file; empty when none
        Prive& p;

        std::optional<Connu<QString>> lire(const QString& mbid, const Sujet& d) const {
            // The cover given is asked again once old; none is asked for while the archive's
            // "none" is recent.
            const QFileInfo donnee(d.pochette);
            if (!d.pochette.isEmpty() && donnee.exists())
                return Connu<QString>{d.pochette, plusVieux(donnee, AgeMax)};
            return Connu<QString>{{}, !p.cache().pochetteAbsente(mbid)};
        }

        Demande demande(const QString& mbid, const Sujet&) const {
            return {QUrl(platform::ServeurPochettes() + QStringLiteral("/release/") + mbid +
                         QStringLiteral("/front-500")),
                    PlafondImage};
        }

        Issue<QString> recu(const QString& mbid, const Sujet&, const Demande&,
                            const Resultat& r) const {
            if (r.statut == 404) {
                p.cache().ecrirePochetteAbsente(mbid);
                return QString();
            }
            const QByteArray format = r.ok() ? formatImage(r.corps) : QByteArray();
            if (format.isEmpty())
                return {};
            const QString chemin = p.cache().ecrirePochette(mbid, r.corps, format);
            if (chemin.isEmpty())
                return {};
            return chemin;
        }

        // Every disc whose chosen release it is shows it.
        void annoncer(const QString& mbid, const Sujet&, const QString& chemin) const {
            if (chemin.isEmpty())
                return;
            for (auto& [id, e] : p.musicBrainz.entrees()) {
                const Parution* parution = e.valeur ? e.valeur->parution() : nullptr;
                if (!parution || parution->mbid != mbid)
                    continue;
                auto i = std::make_shared<InfosDisque>(*e.valeur);
                i->pochette = chemin;
                e.valeur = i;
                p.annoncer(e.valeur);
            }
        }
        void sansReponse(const QString&, const Sujet&, const QString&) const {}
    };

    // AccurateRip: the checksums of a disc's pressings, by the name of the database's file.
    struct SurAccurateRip {
        using Cle = QString;
        using Sujet = disc::IdentifiantsAccurateRip;
        using Valeur = std::shared_ptr<const InfosAccurateRip>;
        Prive& p;

        std::optional<Connu<Valeur>> lire(const QString& nom, const Sujet& ids) const {
            const auto e = p.cache().accurateRip(nom);
            if (!e)
                return std::nullopt;
            auto reponse = lireAccurateRip(e->corps, ids);
            // Only whole answers are kept: one that reads as nothing is damaged.
            if (!e->absent && reponse->etat == InfosAccurateRip::Etat::Absent)
                return std::nullopt;
            return Connu<Valeur>{std::move(reponse), e->vieille};
        }

        Demande demande(const QString&, const Sujet& ids) const {
            return {QUrl(platform::ServeurAccurateRip() +
                         QString::fromStdString(disc::cheminAccurateRip(ids))),
                    PlafondAccurateRip};
        }

        Issue<Valeur> recu(const QString& nom, const Sujet& ids, const Demande&,
                           const Resultat& r) const {
            // A 404, a malformed or an over-long answer: the disc is not in the database.
            if (!r.ok() && r.statut != 404 && !(r.statut == 200 && r.tropLong))
                return {};
            auto reponse = lireAccurateRip(r.ok() ? r.corps : QByteArray(), ids);
            CacheDisques::Entree e;
            e.absent = reponse->etat == InfosAccurateRip::Etat::Absent;
            if (!e.absent)
                e.corps = r.corps;
            p.cache().ecrireAccurateRip(nom, e);
            return Valeur(std::move(reponse));
        }

        void annoncer(const QString&, const Sujet& ids, const Valeur& reponse) const {
            emit p.q->accurateRip(ids, reponse);
        }
        // No answer to be had now: told only when nothing was known.
        void sansReponse(const QString&, const Sujet& ids, const Valeur& connu) const {
            if (!connu)
                emit p.q->accurateRip(ids, std::make_shared<InfosAccurateRip>());
        }
    };

    // AccurateRip's list of drive offsets: one file for every drive.
    struct SurDecalages {
        using Cle = QString; // the file's name
        struct Sujet {};
        using Valeur = std::shared_ptr<const ListeDecalages>;
        Prive& p;

        std::optional<Connu<Valeur>> lire(const QString& nom, const Sujet&) const {
            const auto e = p.cache().accurateRip(nom);
            if (!e || e->absent)
                return std::nullopt;
            auto liste = std::make_shared<const ListeDecalages>(lireDecalages(e->corps));
            if (liste->empty())
                return std::nullopt; // damaged
            return Connu<Valeur>{std::move(liste), e->vieille};
        }

        Demande demande(const QString& nom, const Sujet&) const {
            return {QUrl(platform::ServeurAccurateRip() + QStringLiteral("/accuraterip/") + nom),
                    TailleMaxDecalages};
        }

        // Only a whole list is kept; anything else leaves the one known, if any, in use.
        Issue<Valeur> recu(const QString& nom, const Sujet&, const Demande&,
                           const Resultat& r) const {
            if (!r.ok())
                return {};
            auto liste = std::make_shared<const ListeDecalages>(lireDecalages(r.corps));
            if (liste->empty())
                return {};
            CacheDisques::Entree e;
            e.corps = r.corps;
            p.cache().ecrireAccurateRip(nom, e);
            return Valeur(std::move(liste));
        }

        void annoncer(const QString&, const Sujet&, const Valeur& liste) const {
            emit p.q->decalages(liste);
        }
        void sansReponse(const QString&, const Sujet&, const Valeur& connu) const {
            if (!connu)
                p.sansDecalages();
        }
    };

    explicit Prive(InfosDisques* q) : q(q) {}

    InfosDisques* q;
    Interrupteur interrupteur;
    Recherche<SurMusicBrainz> musicBrainz{{*this}, interrupteur};
    Recherche<SurPochettes> pochettes{{*this}, interrupteur};
    Recherche<SurAccurateRip> accurateRip{{*this}, interrupteur};
    Recherche<SurDecalages> decalages{{*this}, interrupteur};

    CacheDisques cache() const { return CacheDisques(dossierCache()); }
    void annoncer(const std::shared_ptr<const InfosDisque>& i) {
        if (interrupteur.peutDemander())
            emit q->infos(i);
    }
    void chercherPochette(const std::shared_ptr<const InfosDisque>& i) {
        const Parution* p = i ? i->parution() : nullptr;
        if (p && p->pochette)
            pochettes.demander(p->mbid, {i->pochette});
    }
    // News of a disc, and its release's cover asked for when due.
    void nouvelles(const std::shared_ptr<const InfosDisque>& i) {
        annoncer(i);
        chercherPochette(i);
    }

    // What is known from these releases: the user's choice, else the rule's, and its cover.
    std::shared_ptr<const InfosDisque> construire(const SurMusicBrainz::Sujet& d,
                                                  std::vector<Parution> parutions) const {
        auto i = std::make_shared<InfosDisque>();
        i->discId = QString::fromStdString(d.id.id);
        i->soumission = QString::fromStdString(d.id.soumission);
        i->parutions = std::move(parutions);
        const QString choix = cache().choix(i->discId);
        i->choisie = parutionPreferee(i->parutions);
        for (int n = 0; n < int(i->parutions.size()); ++n)
            if (i->parutions[n].mbid == choix)
                i->choisie = n;
        if (const Parution* p = i->parution())
            i->pochette = cache().pochette(p->mbid);
        return i;
    }

    // Forgets the lookups under way (their answers will not come).
    void abandonner() {
        musicBrainz.abandonner();
        pochettes.abandonner();
        accurateRip.abandonner();
        decalages.abandonner();
    }

    // No drive list to be had: whoever waits for one goes without.
    void sansDecalages() { emit q->decalages(std::make_shared<const ListeDecalages>()); }
    // Whether the drive list is being asked while none is known.
    bool decalagesAttendus() {
        const auto* e = decalages.trouver(FichierDecalages);
        return e && e->enCours && !e->valeur;
    }
};

Verdict juger(const InfosAccurateRip& reponse, int audio, uint32_t v1, uint32_t v2) {
    Verdict v;
    switch (reponse.etat) {
    case InfosAccurateRip::Etat::Attendu:
        return v;
    case InfosAccurateRip::Etat::Absent:
        v.etat = Verdict::Etat::Absent;
        return v;
    case InfosAccurateRip::Etat::Present:
        break;
    }
    bool trouve = false;
    for (const disc::PressageAccurateRip& p : reponse.pressages) {
        if (audio < 0 || audio >= int(p.size()))
            return {};
        if (p[audio].somme == v1 || p[audio].somme == v2) {
            trouve = true;
            v.confiance += p[audio].confiance;
        }
    }
    v.etat = trouve ? Verdict::Etat::Identique : Verdict::Etat::Differente;
    return v;
}

Affichage afficher(const disc::Table& disque, const InfosDisque* infos, int piste) {
    Affichage a;
    a.numero = piste;
    const Parution* p = infos ? infos->parution() : nullptr;
    const disc::Piste* cdText = disque.piste(piste);
    auto premier = [](const std::string& texte, const QString& sinon) {
        return texte.empty() ? sinon : QString::fromStdString(texte);
    };
    auto deLaParution = [p](const std::map<int, QString>& m, int n) {
        const auto i = m.find(n);
        return i == m.end() ? QString() : i->second;
    };
    a.titre = premier(cdText ? cdText->titre : std::string(),
                      p ? deLaParution(p->titres, piste) : QString());
    a.artiste = premier(cdText ? cdText->interprete : std::string(),
                        p ? deLaParution(p->artistes, piste) : QString());
    a.album = premier(disque.titre, p ? p->titre : QString());
    a.artisteAlbum = premier(disque.interprete, p ? p->artiste : QString());
    // A track without an artist of its own is the album's.
    if (a.artiste.isEmpty())
        a.artiste = a.artisteAlbum;
    if (p) {
        a.annee = p->annee();
        a.disque = p->disques > 1 ? p->disque : 0;
    }
    if (infos)
        a.pochette = infos->pochette;
    return a;
}

InfosDisques::InfosDisques(QObject* parent) : QObject(parent), d(std::make_unique<Prive>(this)) {
    qRegisterMetaType<std::shared_ptr<const online::InfosDisque>>(
        "std::shared_ptr<const online::InfosDisque>");
    qRegisterMetaType<std::shared_ptr<const online::InfosAccurateRip>>(
        "std::shared_ptr<const online::InfosAccurateRip>");
    qRegisterMetaType<disc::IdentifiantsAccurateRip>("disc::IdentifiantsAccurateRip");
    qRegisterMetaType<std::shared_ptr<const online::ListeDecalages>>(
        "std::shared_ptr<const online::ListeDecalages>");
}

InfosDisques::~InfosDisques() {
    arreter();
}

bool InfosDisques::actif() const {
    return d->interrupteur.actif;
}

void InfosDisques::setActif(bool on) {
    if (d->interrupteur.actif == on)
        return;
    d->interrupteur.actif = on;
    if (on)
        return;
    const bool attendus = d->decalagesAttendus();
    d->abandonner();
    if (attendus)
        d->sansDecalages();
}

std::shared_ptr<const InfosDisque> InfosDisques::demander(const disc::Table& disque,
                                                          const disc::IdentifiantsDisque& ids) {
    if (!d->interrupteur.actif)
        return nullptr;
    std::shared_ptr<const InfosDisque> infos;
    sansErreur([&] {
        const auto& id = ids.musicBrainz;
        if (!id)
            return;
        const QString discId = QString::fromStdString(id->id);
        infos = d->musicBrainz.demander(discId, {disque, *id});
        // The release's cover, once its titles are not being asked again.
        if (!d->musicBrainz.trouver(discId)->enCours)
            d->chercherPochette(infos);
    });
    return infos;
}

std::shared_ptr<const InfosAccurateRip>
InfosDisques::demanderAccurateRip(const disc::IdentifiantsAccurateRip& ids) {
    std::shared_ptr<const InfosAccurateRip> reponse;
    sansErreur([&] {
        const std::string chemin = disc::cheminAccurateRip(ids);
        reponse = d->accurateRip.demander(
            QString::fromStdString(chemin.substr(chemin.rfind('/') + 1)), ids);
    });
    return reponse;
}

std::shared_ptr<const InfosAccurateRip>
InfosDisques::demanderAccurateRip(const disc::Table& disque) {
    const auto ids = disc::identifiantsAccurateRip(disque);
    return ids ? demanderAccurateRip(*ids) : nullptr;
}

std::shared_ptr<const ListeDecalages> InfosDisques::demanderDecalages() {
    if (!d->interrupteur.actif)
        return std::make_shared<const ListeDecalages>();
    std::shared_ptr<const ListeDecalages> liste;
    sansErreur([&] { liste = d->decalages.demander(FichierDecalages, {}); });
    return liste;
}

void InfosDisques::choisir(const QString& discId, const QString& mbid) {
    sansErreur([&] {
        // Both name files of the cache.
        if (!estMbid(mbid) || !estDiscId(discId))
            return;
        d->cache().ecrireChoix(discId, mbid);
        auto* e = d->musicBrainz.trouver(discId);
        if (!e || !e->valeur)
            return;
        e->valeur = d->construire(e->sujet, e->valeur->parutions);
        d->nouvelles(e->valeur);
    });
}

void InfosDisques::arreter() {
    d->interrupteur.arrete = true;
    d->abandonner();
}

QString InfosDisques::dossierCache() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/vorlak");
}

} // namespace online
