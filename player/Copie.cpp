#include "player/Copie.h"
#include "player/Disque.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace player {

namespace {

constexpr int64_t Trames = disc::TramesParSecteur;
constexpr size_t Octets = disc::OctetsParSecteur;
// A drive reads as the engine does; an image in larger pieces.
constexpr int SecteursLecteur = 27;
constexpr int SecteursImage = 150;
// Read far from a sector before reading it again, so that it comes from the disc and not
// from the drive's cache, which holds a few megabytes read ahead at most.
constexpr int SecteursAilleurs = 16;
// Tracks read and waiting for a worker: reading goes on while they wait, within this.
constexpr size_t EnAttenteMax = 2;
// Encoded in pieces, so that a cancel is heard within a second or so.
constexpr size_t MorceauEncodage = size_t(Trames) * 2 * disc::SecteursParSeconde * 10;
constexpr int ConfianceSuffisante = 2;

// The sectors read for one file, and which of them could not be read.
struct Lus {
    int32_t premier = 0;
    std::vector<uint8_t> octets;
    std::vector<bool> echecs;
    int32_t nombre() const { return int32_t(echecs.size()); }
    uint8_t* secteur(int32_t i) { return octets.data() + size_t(i) * Octets; }
};

struct Travail {
    size_t index = 0; // into the files and the results
    std::vector<int16_t> echantillons;
};

} // namespace

uint32_t crc32(uint32_t crc, const uint8_t* octets, size_t n) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ octets[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

struct Copie::Prive {
    Prive(Disque& disque, ParametresCopie parametres, Progres progres)
        : disque(disque), p(std::move(parametres)), progres(std::move(progres)),
          plan(p.table, p.decalage), sommateur(plan) {}

    Disque& disque;
    ParametresCopie p;
    Progres progres;
    disc::PlanAccurateRip plan;
    disc::SommateurAccurateRip sommateur;

    std::thread lecture;
    std::vector<std::thread> ouvriers;
    std::atomic<bool> arret{false}; // cancelled, or a file could not be written

    std::mutex m;
    std::condition_variable cv;
    std::deque<Travail> file;
    size_t enCours = 0;    // tracks taken by a worker
    bool plusRien = false; // reading ended: the workers leave once the queue is empty
    ResultatCopie resultat;
    bool annulee = false;

    int64_t total = 0, faites = 0;
    int relectures = 0;
    ProgresCopie etat;

    bool lecteur() const { return disque.lecteur(); }

    void dire(int64_t plus = 0) {
        faites += plus;
        etat.pour100 = total > 0 ? int(std::min<int64_t>(100, faites * 100 / total)) : 100;
        etat.relectures = relectures;
        if (progres)
            progres(etat);
    }

    // Reads sectors [lsn, lsn + n) into `dans`; a sector that will not read is left silent
    // and marked. False once stopped.
    bool lireSecteurs(int32_t lsn, int n, uint8_t* dans, std::vector<bool>::iterator echecs,
                      bool compter) {
        const int bloc = lecteur() ? SecteursLecteur : SecteursImage;
        for (int i = 0; i < n;) {
            if (arret)
                return false;
            const int voulus = std::min(bloc, n - i);
            const int lus = std::max(0, disque.lire(lsn + i, voulus, dans + size_t(i) * Octets));
            for (int k = 0; k < lus; ++k)
                echecs[i + k] = false;
            if (lus < voulus) {
                std::memset(dans + size_t(i + lus) * Octets, 0, Octets);
                echecs[i + lus] = true;
            }
            const int avance = lus < voulus ? lus + 1 : lus;
            i += avance;
            if (compter)
                dire(avance * Trames);
        }
        return true;
    }

    // Reads far from `lsn`: what the drive keeps of that sector is gone after it.
    void ailleurs(int32_t lsn) {
        const int32_t debut = int32_t(plan.lisible().debut / Trames);
        const int32_t fin = int32_t(plan.lisible().fin / Trames);
        if (fin - debut < 2 * SecteursAilleurs)
            return;
        const int32_t loin = lsn - debut < (fin - debut) / 2 ? fin - SecteursAilleurs : debut;
        std::vector<uint8_t> tampon(Octets * SecteursAilleurs);
        disque.lire(loin, SecteursAilleurs, tampon.data());
    }

    // The file's samples from the sectors read: read positions shifted by the offset, zeros
    // outside the disc's audio.
    std::vector<int16_t> echantillons(const disc::FichierCopie& f, Lus& lus) const {
        const int64_t a = f.debut * Trames + p.decalage;
        std::vector<int16_t> s(size_t(f.trames()) * 2, 0);
        const int64_t de = std::max(a, std::max(plan.lisible().debut, lus.premier * Trames));
        const int64_t jusqua = std::min(
            {a + f.trames(), plan.lisible().fin, (lus.premier + int64_t(lus.nombre())) * Trames});
        if (jusqua > de)
            std::memcpy(s.data() + (de - a) * 2,
                        lus.octets.data() + (de - lus.premier * Trames) * 4,
                        size_t(jusqua - de) * 4);
        return s;
    }

    // The sectors a file needs: those of its read positions inside the disc's audio.
    Lus aLire(const disc::FichierCopie& f) const {
        const int64_t a = std::max(f.debut * Trames + p.decalage, plan.lisible().debut);
        const int64_t b = std::min((f.fin + 1) * Trames + p.decalage, plan.lisible().fin);
        Lus l;
        if (b <= a)
            return l;
        l.premier = int32_t(a / Trames);
        const int32_t n = int32_t((b + Trames - 1) / Trames) - l.premier;
        l.octets.assign(size_t(n) * Octets, 0);
        l.echecs.assign(size_t(n), false);
        return l;
    }

    // The track's AccurateRip sums, with its rank among the audio tracks.
    bool sommer(const disc::FichierCopie& f, const std::vector<int16_t>& s, ResultatPiste& r,
                size_t& rang) {
        for (const disc::PlanAccurateRip::Piste& piste : plan.pistes()) {
            if (piste.numero != f.piste)
                continue;
            sommateur.rompre();
            sommateur.ajouter(f.debut * Trames + p.decalage, s);
            for (const disc::SommePisteAccurateRip& somme : sommateur.prendre())
                if (somme.piste == f.piste) {
                    r.sommee = true;
                    r.v1 = somme.v1;
                    r.v2 = somme.v2;
                    rang = piste.rang;
                    r.confiance = p.confiance ? p.confiance(rang, r.v1, r.v2) : 0;
                    return true;
                }
        }
        return false;
    }

    // The second pass: every sector again, and those that differ until two reads agree.
    bool relire(Lus& lus, ResultatPiste& r) {
        Lus deux = lus;
        ailleurs(lus.premier);
        if (!lireSecteurs(lus.premier, lus.nombre(), deux.octets.data(), deux.echecs.begin(),
                          false))
            return false;
        r.relue = true;
        r.identique = true;
        for (int32_t i = 0; i < lus.nombre(); ++i) {
            const bool pareil = !lus.echecs[i] && !deux.echecs[i] &&
                                std::memcmp(lus.secteur(i), deux.secteur(i), Octets) == 0;
            if (pareil)
                continue;
            ++r.secteursRelus;
            // Each value read, with how many reads gave it; a failed read gives none.
            std::vector<std::pair<std::vector<uint8_t>, int>> valeurs;
            auto compter = [&](const uint8_t* o) {
                for (auto& [v, n] : valeurs)
                    if (std::memcmp(v.data(), o, Octets) == 0)
                        return ++n;
                valeurs.emplace_back(std::vector<uint8_t>(o, o + Octets), 1);
                return 1;
            };
            if (!lus.echecs[i])
                compter(lus.secteur(i));
            if (!deux.echecs[i])
                compter(deux.secteur(i));
            bool accord = false;
            std::vector<uint8_t> tampon(Octets);
            for (int essai = 0; essai < p.relecturesMax && !accord; ++essai) {
                if (arret)
                    return false;
                ailleurs(lus.premier + i);
                ++relectures;
                ++r.relectures;
                if (disque.lire(lus.premier + i, 1, tampon.data()) == 1)
                    accord = compter(tampon.data()) >= 2;
                dire();
            }
            // The value most reads gave; silence when none read at all.
            const auto plus =
                std::max_element(valeurs.begin(), valeurs.end(),
                                 [](const auto& x, const auto& y) { return x.second < y.second; });
            if (plus != valeurs.end())
                std::memcpy(lus.secteur(i), plus->first.data(), Octets);
            else
                std::memset(lus.secteur(i), 0, Octets);
            lus.echecs[i] = plus == valeurs.end();
            if (!accord) {
                r.identique = false;
                // The disc's frame read there; made relative to the file by the caller.
                r.instables.push_back((lus.premier + i) * Trames - p.decalage);
            }
        }
        return true;
    }

    void lire() {
        if (lecteur())
            disque.vitesse(0);
        for (const FichierACopier& f : p.fichiers)
            total += f.fichier.trames();
        etat.total = p.fichiers.size();
        {
            std::lock_guard verrou(m);
            resultat.pistes.reserve(p.fichiers.size());
        }
        const int n = p.travailleurs > 0 ? p.travailleurs
                                         : std::max(1, int(std::thread::hardware_concurrency()));
        for (int i = 0; i < n; ++i)
            ouvriers.emplace_back([this] { encoder(); });

        for (size_t i = 0; i < p.fichiers.size() && !arret; ++i) {
            const disc::FichierCopie& f = p.fichiers[i].fichier;
            etat.piste = f.piste;
            etat.rang = i;
            dire();
            Lus lus = aLire(f);
            if (!lireSecteurs(lus.premier, lus.nombre(), lus.octets.data(), lus.echecs.begin(),
                              true))
                break;
            std::vector<int16_t> s = echantillons(f, lus);
            // A pregap of silence is no hidden track.
            if (f.piste == 0 && std::all_of(s.begin(), s.end(), [](int16_t x) { return x == 0; }))
                continue;
            ResultatPiste r;
            r.piste = f.piste;
            size_t rang = 0;
            const bool sommee = sommer(f, s, r, rang);
            r.confirmee =
                sommee && r.confiance >= ConfianceSuffisante &&
                std::none_of(lus.echecs.begin(), lus.echecs.end(), [](bool e) { return e; });
            if (!lecteur()) {
                // An image reads the same every time.
                r.identique =
                    std::none_of(lus.echecs.begin(), lus.echecs.end(), [](bool e) { return e; });
            } else if (!r.confirmee) {
                if (!relire(lus, r))
                    break;
                for (int64_t& t : r.instables)
                    t = std::clamp<int64_t>(t - f.debut * Trames, 0, f.trames() - 1);
                s = echantillons(f, lus);
                if (sommee)
                    sommer(f, s, r, rang);
            }
            r.crc = crc32(0, reinterpret_cast<const uint8_t*>(s.data()), s.size() * 2);
            r.chemin = f.nom;
            std::unique_lock verrou(m);
            resultat.pistes.push_back(std::move(r));
            file.push_back({i, std::move(s)});
            cv.notify_all();
            cv.wait(verrou, [&] { return arret || file.size() < EnAttenteMax; });
        }
        {
            std::lock_guard verrou(m);
            plusRien = true;
            cv.notify_all();
        }
        for (std::thread& t : ouvriers)
            t.join();
        if (lecteur())
            disque.vitesse(p.vitesseApres);
    }

    ResultatPiste* resultatDe(size_t index) {
        const std::string& nom = p.fichiers[index].fichier.nom;
        for (ResultatPiste& r : resultat.pistes)
            if (r.chemin == nom)
                return &r;
        return nullptr;
    }

    void encoder() {
        for (;;) {
            Travail t;
            {
                std::unique_lock verrou(m);
                cv.wait(verrou, [&] { return !file.empty() || plusRien || arret; });
                if (arret || file.empty())
                    return;
                t = std::move(file.front());
                file.pop_front();
                cv.notify_all();
            }
            const FichierACopier& f = p.fichiers[t.index];
            EcritureFlac flac;
            std::string raison;
            bool ok =
                flac.ouvrir(f.fichier.nom, f.etiquettes, p.pochette, f.fichier.trames(), raison);
            for (size_t de = 0; ok && de < t.echantillons.size(); de += MorceauEncodage) {
                if (arret) {
                    flac.abandonner();
                    return;
                }
                const size_t n = std::min(MorceauEncodage, t.echantillons.size() - de);
                ok = flac.ajouter(std::span<const int16_t>(t.echantillons.data() + de, n), raison);
            }
            if (ok && arret) {
                flac.abandonner();
                return;
            }
            ok = ok && flac.terminer(raison);
            std::lock_guard verrou(m);
            if (ok) {
                if (ResultatPiste* r = resultatDe(t.index))
                    r->ecrite = true;
            } else {
                if (resultat.erreurEcriture.empty())
                    resultat.erreurEcriture = raison;
                arret = true;
                cv.notify_all();
                return;
            }
        }
    }
};

Copie::Copie(Disque& disque, ParametresCopie parametres, Progres progres)
    : d(std::make_unique<Prive>(disque, std::move(parametres), std::move(progres))) {}

Copie::~Copie() {
    annuler();
    attendre();
}

void Copie::demarrer() {
    if (d->lecture.joinable() || finie_)
        return;
    d->lecture = std::thread([this] {
        d->lire();
        finie_ = true;
    });
}

void Copie::annuler() {
    std::lock_guard verrou(d->m);
    if (!finie_ && !d->arret) {
        d->annulee = true;
        d->arret = true;
    }
    d->cv.notify_all();
}

ResultatCopie Copie::attendre() {
    if (d->lecture.joinable())
        d->lecture.join();
    finie_ = true;
    std::lock_guard verrou(d->m);
    ResultatCopie r = d->resultat;
    r.annulee = d->annulee;
    return r;
}

} // namespace player
