#include "player/Verification.h"

#include <algorithm>
#include <utility>

namespace player {

namespace {

// Frames at the disc's very start and end that AccurateRip leaves out: an offset may push a
// track's sum over them, where nothing can be read, without changing it.
constexpr int64_t Ecartees = 5 * disc::TramesParSecteur;

} // namespace

void Verification::recommencer(std::shared_ptr<const disc::Table> table, int decalage,
                               bool depart) {
    table_ = std::move(table);
    decalage_ = decalage;
    depart_ = depart;
    runDebut_ = runFin_ = -1;
    enCours_.clear();
    commencees_.clear();
}

void Verification::finir(EnCours& e) {
    // The last track's sum may reach past what the disc holds: AccurateRip leaves that out.
    if (e.suivante < e.fin && e.fin - e.suivante < Ecartees &&
        e.piste == table_->audibles().back() &&
        e.suivante == int64_t(table_->finEntendue(*e.piste) + 1) * disc::TramesParSecteur) {
        const std::vector<int16_t> rien(size_t(e.fin - e.suivante) * 2, 0);
        e.somme.ajouter(rien);
        e.suivante = e.fin;
    }
    if (e.suivante == e.fin)
        faits_.push_back({e.piste->numero, e.somme.v1(), e.somme.v2()});
}

void Verification::ajouter(int32_t lsn, int lus, const int16_t* trames) {
    if (!table_ || table_->pistes.empty())
        return;
    const int64_t a = int64_t(lsn) * disc::TramesParSecteur;
    const int64_t b = a + int64_t(lus) * disc::TramesParSecteur;
    if (a != runFin_) {
        // Not where the last read ended: whatever was being summed is broken.
        runDepart_ = runFin_ < 0 && depart_;
        depart_ = false;
        runDebut_ = a;
        enCours_.clear();
        commencees_.clear();
    }
    runFin_ = b;
    const std::vector<const disc::Piste*> audibles = table_->audibles();
    for (const disc::Piste* p : audibles) {
        const int64_t debutPiste = int64_t(p->index1) * disc::TramesParSecteur;
        const int64_t debut = debutPiste + decalage_;
        const int64_t fin =
            int64_t(table_->finEntendue(*p) + 1) * disc::TramesParSecteur + decalage_;
        if (debut >= b || fin <= a ||
            std::find(commencees_.begin(), commencees_.end(), p->numero) != commencees_.end())
            continue;
        // Heard from its first sample: reached by playing on, or where a pass starts.
        if (runDebut_ > debutPiste || (runDebut_ == debutPiste && !runDepart_))
            continue;
        const bool premiere = p == audibles.front();
        EnCours e{
            p, fin, debut,
            disc::SommeAccurateRip(premiere, p == audibles.back(),
                                   int64_t(table_->longueurEntendue(*p)) * disc::TramesParSecteur)};
        if (runDebut_ > debut) {
            // Before the disc's first track's start nothing is read.
            if (!premiere || runDebut_ - debut >= Ecartees)
                continue;
            const std::vector<int16_t> rien(size_t(runDebut_ - debut) * 2, 0);
            e.somme.ajouter(rien);
            e.suivante = runDebut_;
        }
        commencees_.push_back(p->numero);
        enCours_.push_back(std::move(e));
    }
    for (auto e = enCours_.begin(); e != enCours_.end();) {
        const int64_t de = std::max(a, e->suivante), a2 = std::min(b, e->fin);
        if (de == e->suivante && a2 > de) {
            e->somme.ajouter({trames + (de - a) * 2, size_t(a2 - de) * 2});
            e->suivante = a2;
        }
        if (e->suivante == e->fin || e->suivante == b) {
            finir(*e);
            if (e->suivante == e->fin) {
                e = enCours_.erase(e);
                continue;
            }
        }
        ++e;
    }
}

std::vector<Verification::Resultat> Verification::prendre() {
    return std::exchange(faits_, {});
}

} // namespace player
