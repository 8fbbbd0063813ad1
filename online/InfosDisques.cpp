#include "online/InfosDisques.h"

#include "online/CacheDisques.h"
#include "online/MusicBrainz.h"
#include "online/Requetes.h"
#include "platform/Adresses.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <set>

namespace online {

namespace {

constexpr qint64 PlafondJson = 256 * 1024;
constexpr qint64 PlafondImage = 4 * 1024 * 1024;
// The largest real answers hold a few chunks of 99 tracks (13 + 99 x 9 bytes each).
constexpr qint64 PlafondAccurateRip = 64 * 1024;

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

template <class F> void sansErreur(F&& f) {
    // Background work: a failure leaves the disc as it was, and nothing is shown.
    try {
        f();
    } catch (...) {
    }
}

} // namespace

class InfosDisques::Prive {
  public:
    struct Disque {
        disc::Table table;
        disc::IdentifiantMusicBrainz id;
        std::shared_ptr<const InfosDisque> infos;
        bool lu = false;        // the cache was read
        bool vieux = true;      // what is known is to be asked again
        bool recherche = false; // a lookup is under way
    };
    struct Ar {
        disc::IdentifiantsAccurateRip ids;
        std::shared_ptr<const InfosAccurateRip> reponse;
        bool lu = false;
        bool vieux = true;
        bool recherche = false;
    };

    explicit Prive(InfosDisques* q) : q(q) {}

    InfosDisques* q;
    Requetes requetes;
    bool actif = true;
    bool arrete = false;
    std::map<QString, Disque> disques;
    std::map<QString, Ar> ar;
    std::set<QString> pochettesEnCours;

    CacheDisques cache() const { return CacheDisques(dossierCache()); }
    bool peutDemander() const { return actif && !arrete; }
    void annoncer(const std::shared_ptr<const InfosDisque>& i) {
        if (peutDemander())
            emit q->infos(i);
    }

    // What is known from these releases: the user's choice, else the rule's, and its cover.
    std::shared_ptr<const InfosDisque> construire(const Disque& d,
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

    void lireCache(Disque& d) {
        d.lu = true;
        const QString discId = QString::fromStdString(d.id.id);
        const auto e = cache().reponse(discId);
        if (!e)
            return;
        std::vector<Parution> parutions;
        if (!e->absent) {
            auto lues = lireParutions(e->corps, d.table, discId, e->floue);
            if (!lues)
                return;
            parutions = std::move(*lues);
        }
        d.infos = construire(d, std::move(parutions));
        d.vieux = e->vieille;
    }

    void chercher(const QString& discId, bool floue) {
        Disque& d = disques[discId];
        d.recherche = true;
        QString url = platform::ServeurMusicBrainz() + QStringLiteral("/ws/2/discid/") + discId +
                      QLatin1Char('?');
        if (floue)
            url += QStringLiteral("toc=") + QString::fromStdString(d.id.toc) + QLatin1Char('&');
        url += QStringLiteral("inc=artist-credits+recordings+release-groups&cdstubs=no&fmt=json");
        requetes.envoyer(Service::MusicBrainz, QUrl(url), PlafondJson,
                         [this, discId, floue](const Resultat& r) {
                             sansErreur([&] { recu(discId, floue, r); });
                         });
    }

    void recu(const QString& discId, bool floue, const Resultat& r) {
        Disque& d = disques[discId];
        d.recherche = false;
        std::optional<std::vector<Parution>> parutions;
        if (r.ok()) {
            parutions = lireParutions(r.corps, d.table, discId, floue);
            if (!parutions)
                return; // not the documented answer: as if none came
        } else if (r.statut != 404) {
            return;
        }
        if (!parutions || parutions->empty()) {
            if (!floue)
                return chercher(discId, true);
            cache().ecrireReponse(discId, {{}, true});
            parutions.emplace();
        } else {
            CacheDisques::Entree e;
            e.corps = r.corps;
            e.floue = floue;
            cache().ecrireReponse(discId, e);
        }
        d.infos = construire(d, std::move(*parutions));
        d.vieux = false;
        annoncer(d.infos);
        chercherPochette(d);
    }

    void chercherPochette(const Disque& d) {
        const Parution* p = d.infos ? d.infos->parution() : nullptr;
        if (!p || !p->pochette || !peutDemander() || pochettesEnCours.count(p->mbid))
            return;
        // The cover given is asked again once old; none is asked for while the archive's
        // "none" is recent.
        const QFileInfo donnee(d.infos->pochette);
        if (!d.infos->pochette.isEmpty() && donnee.exists() ? !plusVieux(donnee, AgeMax)
                                                            : cache().pochetteAbsente(p->mbid))
            return;
        const QString mbid = p->mbid;
        pochettesEnCours.insert(mbid);
        requetes.envoyer(Service::Pochettes,
                         QUrl(platform::ServeurPochettes() + QStringLiteral("/release/") + mbid +
                              QStringLiteral("/front-500")),
                         PlafondImage, [this, mbid](const Resultat& r) {
                             sansErreur([&] { pochetteRecue(mbid, r); });
                         });
    }

    void pochetteRecue(const QString& mbid, const Resultat& r) {
        pochettesEnCours.erase(mbid);
        if (r.statut == 404)
            return cache().ecrirePochetteAbsente(mbid);
        const QByteArray format = r.ok() ? formatImage(r.corps) : QByteArray();
        if (format.isEmpty())
            return;
        const QString chemin = cache().ecrirePochette(mbid, r.corps, format);
        if (chemin.isEmpty())
            return;
        for (auto& [id, d] : disques) {
            const Parution* p = d.infos ? d.infos->parution() : nullptr;
            if (!p || p->mbid != mbid)
                continue;
            auto i = std::make_shared<InfosDisque>(*d.infos);
            i->pochette = chemin;
            d.infos = i;
            annoncer(d.infos);
        }
    }

    void chercherAccurateRip(const QString& nom) {
        Ar& a = ar[nom];
        a.recherche = true;
        requetes.envoyer(Service::AccurateRip,
                         QUrl(platform::ServeurAccurateRip() +
                              QString::fromStdString(disc::cheminAccurateRip(a.ids))),
                         PlafondAccurateRip, [this, nom](const Resultat& r) {
                             sansErreur([&] { accurateRipRecu(nom, r); });
                         });
    }

    void accurateRipRecu(const QString& nom, const Resultat& r) {
        Ar& a = ar[nom];
        a.recherche = false;
        auto reponse = std::make_shared<InfosAccurateRip>();
        if (r.ok()) {
            reponse->pressages = disc::lireReponseAccurateRip(
                std::span(reinterpret_cast<const uint8_t*>(r.corps.constData()), r.corps.size()),
                a.ids);
        } else if (r.statut != 404 && !(r.statut == 200 && r.tropLong)) {
            // No answer to be had now: told only when nothing was known.
            if (!a.reponse)
                emettreAccurateRip(a, reponse);
            return;
        }
        // A 404, a malformed or an over-long answer: the disc is not in the database.
        reponse->etat = reponse->pressages.empty() ? InfosAccurateRip::Etat::Absent
                                                   : InfosAccurateRip::Etat::Present;
        CacheDisques::Entree e;
        e.absent = reponse->etat == InfosAccurateRip::Etat::Absent;
        if (!e.absent)
            e.corps = r.corps;
        cache().ecrireAccurateRip(nom, e);
        a.reponse = reponse;
        a.vieux = false;
        emettreAccurateRip(a, reponse);
    }

    void emettreAccurateRip(const Ar& a, std::shared_ptr<const InfosAccurateRip> r) {
        if (peutDemander())
            emit q->accurateRip(a.ids, std::move(r));
    }

    void lireCacheAccurateRip(const QString& nom, Ar& a) {
        a.lu = true;
        const auto e = cache().accurateRip(nom);
        if (!e)
            return;
        auto reponse = std::make_shared<InfosAccurateRip>();
        if (!e->absent) {
            reponse->pressages = disc::lireReponseAccurateRip(
                std::span(reinterpret_cast<const uint8_t*>(e->corps.constData()), e->corps.size()),
                a.ids);
            // Only whole answers are kept: one that reads as nothing is damaged.
            if (reponse->pressages.empty())
                return;
        }
        reponse->etat =
            e->absent ? InfosAccurateRip::Etat::Absent : InfosAccurateRip::Etat::Present;
        a.reponse = reponse;
        a.vieux = e->vieille;
    }

    // Forgets the lookups under way (their answers will not come).
    void abandonner() {
        requetes.arreter();
        for (auto& [id, d] : disques)
            d.recherche = false;
        for (auto& [nom, a] : ar)
            a.recherche = false;
        pochettesEnCours.clear();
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
}

InfosDisques::~InfosDisques() {
    d->arrete = true;
    d->abandonner();
}

bool InfosDisques::actif() const {
    return d->actif;
}

void InfosDisques::setActif(bool on) {
    if (d->actif == on)
        return;
    d->actif = on;
    if (!on)
        d->abandonner();
}

std::shared_ptr<const InfosDisque> InfosDisques::demander(const disc::Table& disque) {
    if (!d->actif)
        return nullptr;
    std::shared_ptr<const InfosDisque> infos;
    sansErreur([&] {
        const auto id = disc::identifiantMusicBrainz(disque);
        if (!id)
            return;
        const QString discId = QString::fromStdString(id->id);
        Prive::Disque& e = d->disques[discId];
        e.table = disque;
        e.id = *id;
        if (!e.lu)
            d->lireCache(e);
        infos = e.infos;
        if (!d->peutDemander() || e.recherche)
            return;
        if (e.vieux)
            d->chercher(discId, false);
        else
            d->chercherPochette(e);
    });
    return infos;
}

std::shared_ptr<const InfosAccurateRip>
InfosDisques::demanderAccurateRip(const disc::Table& disque) {
    if (!d->actif)
        return nullptr;
    std::shared_ptr<const InfosAccurateRip> reponse;
    sansErreur([&] {
        const auto ids = disc::identifiantsAccurateRip(disque);
        if (!ids)
            return;
        const std::string chemin = disc::cheminAccurateRip(*ids);
        const QString nom = QString::fromStdString(chemin.substr(chemin.rfind('/') + 1));
        Prive::Ar& a = d->ar[nom];
        a.ids = *ids;
        if (!a.lu)
            d->lireCacheAccurateRip(nom, a);
        reponse = a.reponse;
        if (d->peutDemander() && a.vieux && !a.recherche)
            d->chercherAccurateRip(nom);
    });
    return reponse;
}

void InfosDisques::choisir(const QString& discId, const QString& mbid) {
    sansErreur([&] {
        // Both name files of the cache.
        if (!estMbid(mbid) || !estDiscId(discId))
            return;
        d->cache().ecrireChoix(discId, mbid);
        const auto e = d->disques.find(discId);
        if (e == d->disques.end() || !e->second.infos)
            return;
        Prive::Disque& disque = e->second;
        disque.infos = d->construire(disque, disque.infos->parutions);
        d->annoncer(disque.infos);
        d->chercherPochette(disque);
    });
}

void InfosDisques::arreter() {
    d->arrete = true;
    d->abandonner();
}

QString InfosDisques::dossierCache() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/vorlak");
}

} // namespace online
