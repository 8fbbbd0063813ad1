#include "player/Verification.h"

#include <algorithm>
#include <span>
#include <utility>

namespace player {

void Verification::recommencer(std::shared_ptr<const disc::Table> table, int decalage,
                               bool depart) {
    table_ = std::move(table);
    sommes_.reset();
    if (table_)
        sommes_.emplace(disc::PlanAccurateRip(*table_, decalage));
    depart_ = depart;
    premierRun_ = true;
}

void Verification::ajouter(int32_t lsn, int lus, const int16_t* trames) {
    if (!sommes_)
        return;
    const int64_t position = int64_t(lsn) * disc::TramesParSecteur;
    if (!sommes_->suit(position)) {
        // Not where the last read ended: whatever was being summed is broken.
        runDepart_ = premierRun_ && depart_;
        premierRun_ = false;
        runDebut_ = position;
    }
    sommes_->ajouter(position,
                     std::span(trames, size_t(std::max(lus, 0)) * disc::TramesParSecteur * 2));
    for (const Resultat& r : sommes_->prendre()) {
        // Heard from its first sample: reached by playing on, or where a pass starts.
        const disc::Piste* p = table_->piste(r.piste);
        const int64_t debut = int64_t(p->index1) * disc::TramesParSecteur;
        if (runDebut_ < debut || (runDebut_ == debut && runDepart_))
            faits_.push_back(r);
    }
}

std::vector<Verification::Resultat> Verification::prendre() {
    return std::exchange(faits_, {});
}

} // namespace player
