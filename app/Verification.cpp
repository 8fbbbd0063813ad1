#include "app/Verification.h"
#include "disc/DetectionDecalage.h"
#include "disc/Identifiants.h"
#include "disc/PlanAccurateRip.h"
#include "online/DisqueOuvert.h"
#include "online/InfosDisques.h"
#include "player/Disque.h"
#include "settings/Reglages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace app {

namespace {

constexpr int64_t Trames = disc::TramesParSecteur;
// A drive reads as the engine does; an image in larger pieces, for the decoder's sake.
constexpr int SecteursLecteur = 24;
constexpr int SecteursImage = 150;
// The lookup gives up after 10 s, and the service takes one request a second: past that
// (and a little more) no answer will come.
constexpr int AttenteReponse = 12000;
constexpr int AttenteParDisque = 1000;

// The disc's frames in order from any position before `fin` (a sector's start), read a block
// of sectors at a time.
class Flux {
  public:
    Flux(player::Disque& disque, int64_t fin, int secteurs)
        : disque_(disque), fin_(fin), secteurs_(secteurs),
          tampon_(size_t(secteurs) * disc::OctetsParSecteur) {}

    // n frames from `position` into `sortie` (interleaved stereo); false on a read error.
    bool lire(int64_t position, int64_t n, int16_t* sortie) {
        while (n > 0) {
            int64_t k;
            if (position >= tamponDebut_ && position < tamponFin_) {
                k = std::min(n, tamponFin_ - position);
                std::memcpy(sortie, tampon_.data() + (position - tamponDebut_) * 4, size_t(k) * 4);
            } else {
                const int32_t lsn = int32_t(position / Trames);
                const int voulus = int(std::min<int64_t>(secteurs_, fin_ / Trames - lsn));
                const int lus = disque_.lire(lsn, voulus, tampon_.data());
                if (lus <= 0)
                    return false;
                tamponDebut_ = lsn * Trames;
                tamponFin_ = (lsn + lus) * Trames;
                continue;
            }
            position += k;
            n -= k;
            sortie += 2 * k;
        }
        return true;
    }

  private:
    player::Disque& disque_;
    int64_t fin_;
    int secteurs_;
    std::vector<uint8_t> tampon_;
    int64_t tamponDebut_ = 0, tamponFin_ = 0;
};

QString duree(int32_t secteurs) {
    const int s = secteurs / disc::SecteursParSeconde;
    return QStringLiteral("%1:%2.%3")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg(secteurs % disc::SecteursParSeconde, 2, 10, QLatin1Char('0'));
}

QString hex(uint32_t v) {
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

void ecrire(std::FILE* f, const QString& texte) {
    std::fputs(texte.toLocal8Bit().constData(), f);
    std::fflush(f);
}

} // namespace

void barre(std::FILE* f, const QString& nom, int pour100) {
    constexpr int Largeur = 30;
    const int plein = pour100 * Largeur / 100;
    ecrire(f, QStringLiteral("\r%1 [%2%3] %4%")
                  .arg(nom.left(40), QString(plein, QLatin1Char('#')),
                       QString(Largeur - plein, QLatin1Char('-')))
                  .arg(pour100, 3));
}

void chargerReglagesSansFenetre() {
    try {
        settings::ChargerReglages();
    } catch (...) {
        // The keys after the faulty one keep their defaults (the switch, the read offset).
        std::fputs("vorlak: the settings file holds a value that does not convert; the keys "
                   "after it are taken as their defaults\n",
                   stderr);
    }
}

namespace {

// One disc to check, from its opening to its table.
struct Disque {
    QString entree;
    std::unique_ptr<player::Disque> lecteur = std::make_unique<player::Disque>();
    disc::Table table;
    std::optional<disc::IdentifiantsAccurateRip> ids;
    bool demande = false; // a lookup was asked for
    bool conclu = false;  // and it ended, with an answer or none to be had
    std::shared_ptr<const online::InfosAccurateRip> reponse;
    QDeadlineTimer limite;
    std::vector<SommesPiste> sommes;
    // A drive's: how it names itself, and the offset it is read at.
    platform::DriveIdentity identite;
    platform::ReadOffset decalage{0, platform::ReadOffset::Origin::Image};
    bool detecte = false; // found from this disc

    bool repondu() const {
        return reponse && reponse->etat != online::InfosAccurateRip::Etat::Attendu;
    }
};

QString signe(int n) {
    return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n);
}

// The offset a drive was read at, and where it comes from.
QString origine(const Disque& d) {
    using O = platform::ReadOffset::Origin;
    const QString n = signe(d.decalage.samples);
    switch (d.decalage.origin) {
    case O::User:
        return n + QStringLiteral(" (your setting)");
    case O::Detected:
        return n + (d.detecte ? QStringLiteral(" (detected on this disc)")
                              : QStringLiteral(" (detected on an earlier disc)"));
    case O::List:
        return n + QStringLiteral(" (AccurateRip's drive list)");
    case O::Image:
        return n;
    case O::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The table of one disc read; returns its status.
int imprimer(const Disque& d, std::FILE* sortie) {
    using online::Verdict;
    QString texte = d.entree + QLatin1Char('\n');
    if (d.lecteur && d.lecteur->lecteur())
        texte += QStringLiteral("Drive: %1\nRead offset: %2\n")
                     .arg(d.identite.empty() ? QStringLiteral("(does not tell its name)")
                                             : d.identite.key(),
                          origine(d));
    texte += QStringLiteral("Track  Length    v1        v2        Verdict\n");
    int statut = 0;
    size_t audio = 0;
    for (const disc::Piste& p : d.table.pistes) {
        if (!d.table.audible(p)) {
            texte += QStringLiteral("%1  data track\n").arg(p.numero, 5);
            continue;
        }
        const SommesPiste& s = d.sommes[audio];
        QString verdict;
        int etat = 2;
        if (!d.decalage.known()) {
            verdict = QStringLiteral("not checked: drive offset unknown");
        } else if (!s.lue) {
            verdict = QStringLiteral("not checked: read error");
        } else if (!d.demande) {
            verdict = QStringLiteral("not checked: online disc information is switched off");
        } else if (!d.repondu()) {
            verdict = QStringLiteral("not checked: no answer from AccurateRip");
        } else {
            const Verdict v = online::juger(*d.reponse, int(audio), s.v1, s.v2);
            switch (v.etat) {
            case Verdict::Etat::Identique:
                verdict = QStringLiteral("accurate (confidence %1)").arg(v.confiance);
                etat = 0;
                break;
            case Verdict::Etat::Differente:
                verdict = QStringLiteral("differs from the known copies");
                etat = 1;
                break;
            case Verdict::Etat::Absent:
                verdict = QStringLiteral("not in AccurateRip");
                break;
            case Verdict::Etat::Inconnu:
                verdict = QStringLiteral("not checked: no answer from AccurateRip");
                break;
            }
        }
        statut = std::max(statut, etat);
        texte += QStringLiteral("%1  %2  %3  %4  %5\n")
                     .arg(p.numero, 5)
                     .arg(duree(s.secteurs), -8)
                     .arg(s.lue ? hex(s.v1) : QStringLiteral("--------"),
                          s.lue ? hex(s.v2) : QStringLiteral("--------"), verdict);
        ++audio;
    }
    ecrire(sortie, texte);
    return statut;
}

} // namespace

std::vector<SommesPiste> sommerPistes(player::Disque& disque, const disc::Table& table,
                                      int decalage, std::atomic<int64_t>* faites,
                                      const std::vector<int>& seules) {
    const disc::PlanAccurateRip plan(table, decalage);
    std::vector<SommesPiste> sommes;
    if (plan.pistes().empty())
        return sommes;
    disc::SommateurAccurateRip sommateur(plan);
    Flux flux(disque, plan.lisible().fin, disque.lecteur() ? SecteursLecteur : SecteursImage);
    const int64_t morceau = int64_t(SecteursImage) * Trames;
    std::vector<int16_t> tampon(size_t(morceau) * 2);
    for (const disc::PlanAccurateRip::Piste& p : plan.pistes()) {
        SommesPiste& s = sommes.emplace_back();
        s.numero = p.numero;
        s.secteurs = int32_t(p.trames() / Trames);
        if (!seules.empty() && std::find(seules.begin(), seules.end(), p.numero) == seules.end()) {
            sommateur.rompre(); // the next track read starts a run of its own
            continue;
        }
        // Only the readable stretch is read: the sums take the rest as zeros.
        const int64_t de = std::max(p.lecture.debut, plan.lisible().debut);
        const int64_t a = std::min(p.lecture.fin, plan.lisible().fin);
        int64_t lues = 0;
        for (int64_t position = de; position < a;) {
            const int64_t n = std::min(a - position, morceau);
            if (!flux.lire(position, n, tampon.data()))
                break;
            sommateur.ajouter(position, std::span<const int16_t>(tampon.data(), size_t(n) * 2));
            position += n;
            lues += n;
            if (faites)
                *faites += n;
        }
        if (faites)
            *faites += p.trames() - lues;
        // With a positive offset a track is whole once the next one's first frames are read.
        for (const disc::SommePisteAccurateRip& r : sommateur.prendre())
            for (SommesPiste& faite : sommes)
                if (faite.numero == r.piste) {
                    faite.lue = true;
                    faite.v1 = r.v1;
                    faite.v2 = r.v2;
                }
    }
    return sommes;
}

RechercheDecalage chercherDecalage(player::Disque& disque, const disc::Table& table,
                                   const std::vector<disc::PressageAccurateRip>& pressages,
                                   std::atomic<int64_t>* faites) {
    RechercheDecalage r;
    const disc::PlanAccurateRip plan0(table, 0);
    if (plan0.pistes().empty())
        return r;
    disc::DetectionDecalage detection(table, pressages);
    // The sums at each offset voted for, from where it was first voted for on.
    constexpr size_t CandidatsSommes = 3;
    struct AuCandidat {
        int decalage;
        disc::SommateurAccurateRip sommateur;
        std::map<int, disc::SommePisteAccurateRip> faites;
    };
    std::vector<AuCandidat> candidats;
    const auto accorde = [&](const disc::SommePisteAccurateRip& s, size_t rang) {
        return std::any_of(pressages.begin(), pressages.end(), [&](const auto& p) {
            return rang < p.size() && p[rang].somme != 0 &&
                   (p[rang].somme == s.v1 || p[rang].somme == s.v2);
        });
    };
    const auto rangDe = [&](int numero) {
        for (const auto& p : plan0.pistes())
            if (p.numero == numero)
                return p.rang;
        return size_t(0);
    };
    std::optional<int> trouve;
    Flux flux(disque, plan0.lisible().fin, disque.lecteur() ? SecteursLecteur : SecteursImage);
    const int64_t morceau = int64_t(SecteursImage) * Trames;
    std::vector<int16_t> tampon(size_t(morceau) * 2);
    // The disc's readable stretch once, in order: every offset's samples lie in it.
    for (int64_t position = plan0.lisible().debut; position < plan0.lisible().fin;) {
        const int64_t n = std::min(plan0.lisible().fin - position, morceau);
        if (!flux.lire(position, n, tampon.data())) {
            detection.rompre();
            for (AuCandidat& c : candidats)
                c.sommateur.rompre();
            position += n; // what does not read counts for no offset
            if (faites)
                *faites += n;
            continue;
        }
        const std::span<const int16_t> lu(tampon.data(), size_t(n) * 2);
        if (!trouve)
            detection.ajouter(position, lu);
        for (AuCandidat& c : candidats) {
            c.sommateur.ajouter(position, lu);
            for (const disc::SommePisteAccurateRip& s : c.sommateur.prendre()) {
                c.faites[s.piste] = s;
                if (!trouve && accorde(s, rangDe(s.piste)))
                    trouve = c.decalage;
            }
        }
        if (!trouve)
            trouve = detection.decalage();
        if (!trouve)
            for (const disc::DetectionDecalage::Candidat& c : detection.candidats()) {
                if (candidats.size() >= CandidatsSommes)
                    break;
                if (std::none_of(candidats.begin(), candidats.end(),
                                 [&](const AuCandidat& a) { return a.decalage == c.decalage; }))
                    candidats.push_back(
                        {c.decalage, disc::SommateurAccurateRip({table, c.decalage}), {}});
            }
        position += n;
        if (faites)
            *faites += n;
    }
    if (!trouve)
        return r;
    r.decalage = trouve;
    // The tracks begun before their offset was voted for are read again, alone.
    std::map<int, disc::SommePisteAccurateRip> sommees;
    for (const AuCandidat& c : candidats)
        if (c.decalage == *trouve)
            sommees = c.faites;
    std::vector<int> manquantes;
    for (const auto& p : plan0.pistes())
        if (!sommees.count(p.numero))
            manquantes.push_back(p.numero);
    std::vector<SommesPiste> relues;
    if (!manquantes.empty())
        relues = sommerPistes(disque, table, *trouve, nullptr, manquantes);
    const disc::PlanAccurateRip plan(table, *trouve);
    for (const auto& p : plan.pistes()) {
        SommesPiste& s = r.sommes.emplace_back();
        s.numero = p.numero;
        s.secteurs = int32_t(p.trames() / Trames);
        if (const auto f = sommees.find(p.numero); f != sommees.end()) {
            s.lue = true;
            s.v1 = f->second.v1;
            s.v2 = f->second.v2;
        } else {
            for (const SommesPiste& l : relues)
                if (l.numero == p.numero)
                    s = l;
        }
    }
    r.relues = int(manquantes.size());
    return r;
}

int verifier(const QStringList& entrees, std::FILE* sortie, std::FILE* progres,
             std::optional<int> decalageDonne) {
    // Read only: this run never writes the settings file.
    chargerReglagesSansFenetre();
    online::InfosDisques infos;
    infos.setActif(settings::Reglages.Internet);
    std::vector<Disque> disques(size_t(entrees.size()));
    QObject::connect(&infos, &online::InfosDisques::accurateRip,
                     [&](disc::IdentifiantsAccurateRip ids,
                         std::shared_ptr<const online::InfosAccurateRip> reponse) {
                         for (Disque& d : disques)
                             if (d.demande && d.ids == ids) {
                                 d.reponse = reponse;
                                 d.conclu = true;
                             }
                     });
    // Every lookup at once, so that the answers come while the discs are read.
    int statut = 0;
    int demandes = 0;
    for (int i = 0; i < entrees.size(); ++i) {
        Disque& d = disques[size_t(i)];
        d.entree = entrees[i];
        const auto image = player::imageVerifiee(d.entree);
        if (!(image ? d.lecteur->ouvrir(image) : d.lecteur->ouvrir(d.entree))) {
            d.lecteur.reset();
            continue;
        }
        d.table = d.lecteur->table();
        d.ids = disc::identifiantsAccurateRip(d.table);
        if (d.lecteur->lecteur()) {
            d.identite = d.lecteur->identite();
            d.decalage = decalageDonne ? platform::ReadOffset{*decalageDonne,
                                                              platform::ReadOffset::Origin::User}
                                       : online::decalageLecteur(d.identite, std::nullopt);
        }
        if (!d.ids || !infos.actif())
            continue;
        d.demande = true;
        d.reponse = infos.demanderAccurateRip(d.table);
        d.limite = QDeadlineTimer(AttenteReponse + AttenteParDisque * demandes++);
    }
    // AccurateRip's drive list, for the drives nobody has told the offset of.
    if (infos.actif() && std::any_of(disques.begin(), disques.end(), [](const Disque& d) {
            return d.lecteur && d.lecteur->lecteur() && !d.decalage.known();
        })) {
        std::shared_ptr<const online::ListeDecalages> liste = infos.demanderDecalages();
        if (!liste) {
            QEventLoop boucle;
            QObject::connect(&infos, &online::InfosDisques::decalages, &boucle,
                             [&](std::shared_ptr<const online::ListeDecalages> l) {
                                 liste = std::move(l);
                                 boucle.quit();
                             });
            QTimer::singleShot(AttenteReponse, &boucle, &QEventLoop::quit);
            boucle.exec();
        }
        for (Disque& d : disques)
            if (liste && d.lecteur && d.lecteur->lecteur() && !d.decalage.known())
                d.decalage = online::decalageLecteur(
                    d.identite, liste->decalage(d.identite.vendor, d.identite.model));
    }
    bool premier = true;
    for (Disque& d : disques) {
        if (!premier)
            ecrire(sortie, QStringLiteral("\n"));
        premier = false;
        if (!d.lecteur || !d.ids) {
            ecrire(stderr, QStringLiteral("vorlak: '%1': %2\n")
                               .arg(d.entree, d.lecteur ? QStringLiteral("no audio disc to read")
                                                        : QStringLiteral("cannot be opened")));
            statut = 2;
            continue;
        }
        const int64_t total = [&] {
            int64_t n = 0;
            for (const disc::Piste* p : d.table.audibles())
                n += d.table.longueurEntendue(*p) * Trames;
            return n;
        }();
        std::atomic<int64_t> faites{0};
        std::atomic<bool> lu{false};
        // A drive left slow by the player reads at its full speed again.
        if (d.lecteur->lecteur())
            d.lecteur->vitesse(0);
        const QString nom = QFileInfo(d.entree).fileName();
        // An unknown offset is found from the disc: AccurateRip's answer is needed first.
        const bool chercher = !d.decalage.known();
        if (chercher && d.demande) {
            if (progres)
                ecrire(progres,
                       QStringLiteral("\r\033[K%1: waiting for AccurateRip's answer").arg(nom));
            QEventLoop boucle;
            QTimer tic;
            QObject::connect(&tic, &QTimer::timeout, &boucle, [&] {
                if (d.conclu || d.repondu() || d.limite.hasExpired())
                    boucle.quit();
            });
            tic.start(50);
            boucle.exec();
        }
        std::vector<disc::PressageAccurateRip> pressages;
        if (chercher && d.reponse)
            pressages = d.reponse->pressages;
        const int decalage = d.decalage.samples;
        std::thread lecture([&] {
            if (!chercher) {
                d.sommes = sommerPistes(*d.lecteur, d.table, decalage, &faites);
            } else if (!pressages.empty()) {
                RechercheDecalage r = chercherDecalage(*d.lecteur, d.table, pressages, &faites);
                if (r.decalage) {
                    d.decalage = {*r.decalage, platform::ReadOffset::Origin::Detected};
                    d.detecte = true;
                    d.sommes = std::move(r.sommes);
                }
            }
            if (d.sommes.empty()) // nothing summed at a known offset
                for (const disc::Piste* p : d.table.audibles())
                    d.sommes.push_back({p->numero, d.table.longueurEntendue(*p), false, 0, 0});
            lu = true;
        });
        QEventLoop boucle;
        QTimer tic;
        int affiche = -1; // what the bar shows: a percentage, 101 once read
        QObject::connect(&tic, &QTimer::timeout, &boucle, [&] {
            if (lu && (!d.demande || d.conclu || d.repondu() || d.limite.hasExpired())) {
                boucle.quit();
                return;
            }
            const int pour100 = lu ? 101 : total > 0 ? int(faites * 100 / total) : 0;
            if (!progres || pour100 == affiche)
                return;
            affiche = pour100;
            if (lu)
                ecrire(progres,
                       QStringLiteral("\r\033[K%1: waiting for AccurateRip's answer").arg(nom));
            else
                barre(progres, nom, pour100);
        });
        tic.start(50);
        boucle.exec();
        lecture.join();
        if (progres)
            ecrire(progres, QStringLiteral("\r\033[K"));
        statut = std::max(statut, imprimer(d, sortie));
        d.lecteur.reset();
    }
    infos.arreter();
    return statut;
}

} // namespace app
