// What finding a drive's read offset costs the player: a generated 10-track disc fed in
// pieces of 24 sectors, as the engine reads it, through the detection with an answer that
// never matches (it then looks at the whole disc), and, for scale, through the reading alone
// and through AccurateRip's sums of the tracks. Prints nanoseconds per frame and the share of
// one core while playing at 1x, and the slowest piece (where a window is done with).
//
//   detection-decalage [MINUTES_PER_TRACK [ROUNDS]]
#include "disc/DetectionDecalage.h"
#include "disc/PlanAccurateRip.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int Pistes = 10;
constexpr int Morceau = 24; // sectors, as the engine reads

// Noise that the compiler cannot see through, a piece at a time.
void remplir(std::vector<int16_t>& e, uint32_t& graine) {
    for (int16_t& s : e) {
        graine = graine * 1664525u + 1013904223u;
        s = int16_t(graine >> 16);
    }
}

// The best round's seconds, and the slowest piece's in `pire`.
double mesurer(const disc::Table& t, int tours,
               const std::function<void(int64_t, std::span<const int16_t>)>& f, double& pire) {
    double meilleur = 1e30;
    pire = 0;
    std::vector<int16_t> e(size_t(Morceau) * disc::TramesParSecteur * 2);
    for (int tour = 0; tour < tours; ++tour) {
        uint32_t graine = 1;
        double passe = 0;
        for (int32_t lsn = 0; lsn < t.leadOut; lsn += Morceau) {
            const int n = std::min(Morceau, t.leadOut - lsn);
            remplir(e, graine);
            // Only the work under test is timed, not the making of the samples.
            const auto debut = std::chrono::steady_clock::now();
            f(int64_t(lsn) * disc::TramesParSecteur,
              std::span<const int16_t>(e.data(), size_t(n) * disc::TramesParSecteur * 2));
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
            passe += s;
            pire = std::max(pire, s);
        }
        meilleur = std::min(meilleur, passe);
    }
    return meilleur;
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 4.0;
    const int tours = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    disc::Table t;
    const int32_t longueur = int32_t(minutes * 60 * disc::SecteursParSeconde);
    for (int i = 0; i < Pistes; ++i) {
        disc::Piste p;
        p.numero = i + 1;
        p.index0 = p.index1 = i * longueur;
        p.fin = (i + 1) * longueur - 1;
        t.pistes.push_back(p);
    }
    t.leadOut = Pistes * longueur;
    const double trames = double(t.leadOut) * disc::TramesParSecteur;
    const double secondes = double(t.leadOut) / disc::SecteursParSeconde;
    disc::PressageAccurateRip rien;
    for (int i = 0; i < Pistes; ++i)
        rien.push_back({1, 0x12345678u + uint32_t(i), 0x9abcdef0u + uint32_t(i)});

    std::printf("%d tracks of %.1f min (%.0f frames), best of %d rounds\n", Pistes, minutes, trames,
                tours);
    const auto afficher = [&](const char* nom, double s, double pire) {
        std::printf("%-36s %7.3f s  %5.2f ns/frame  %6.3f %% of a core at 1x  slowest piece "
                    "%6.3f ms\n",
                    nom, s, s * 1e9 / trames, s * 100 / secondes, pire * 1e3);
    };
    volatile uint32_t puits = 0;
    double pire = 0;
    double s = mesurer(
        t, tours,
        [&](int64_t, std::span<const int16_t> e) {
            uint32_t somme = 0;
            for (int16_t x : e)
                somme += uint16_t(x);
            puits = puits + somme;
        },
        pire);
    afficher("reading alone (touching each frame)", s, pire);
    {
        disc::SommateurAccurateRip sommes(disc::PlanAccurateRip(t, 0));
        s = mesurer(
            t, tours,
            [&](int64_t p, auto e) {
                sommes.ajouter(p, e);
                puits = puits + uint32_t(sommes.prendre().size());
            },
            pire);
        afficher("AccurateRip sums of the tracks", s, pire);
    }
    for (int portee :
         {disc::DetectionDecalage::PorteeParDefaut, 2 * disc::DetectionDecalage::PorteeParDefaut}) {
        double meilleur = 1e30, plusLent = 0;
        for (int tour = 0; tour < tours; ++tour) {
            disc::DetectionDecalage d(t, {rien}, portee);
            meilleur =
                std::min(meilleur, mesurer(
                                       t, 1, [&](int64_t p, auto e) { d.ajouter(p, e); }, pire));
            plusLent = std::max(plusLent, pire);
            puits = puits + uint32_t(d.candidats().size());
        }
        char nom[64];
        std::snprintf(nom, sizeof nom, "offset detection, range %d", portee);
        afficher(nom, meilleur, plusLent);
    }
    return 0;
}
