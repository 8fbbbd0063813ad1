#pragma once
// AccurateRip's checksums of the tracks as the disc is read: each track's sum is fed with the
// raw samples read for it (before de-emphasis), as disc::PlanAccurateRip lays them out for the
// drive's read offset, and is kept only when the track was heard from its start in one
// unbroken run of reads.
#include "disc/PlanAccurateRip.h"
#include "disc/Table.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace player {

class Verification {
  public:
    using Resultat = disc::SommePisteAccurateRip;

    // Reading starts anew (a jump, a new disc). `decalage`: the drive's read offset, in
    // frames. `depart`: it starts where a pass through the disc starts (the disc opened,
    // stopped or played to its end), so that the track there counts as heard from its start;
    // a track jumped into does not.
    void recommencer(std::shared_ptr<const disc::Table> table, int decalage, bool depart);
    // `lus` sectors read from `lsn` on, as raw frames; when fewer than asked were read, pass
    // the count read: what follows is not the disc.
    void ajouter(int32_t lsn, int lus, const int16_t* trames);
    // The tracks whose sums were completed since the last call.
    std::vector<Resultat> prendre();

  private:
    std::shared_ptr<const disc::Table> table_;
    std::optional<disc::SommateurAccurateRip> sommes_;
    bool depart_ = false;
    bool premierRun_ = true;
    int64_t runDebut_ = 0;   // the read position where the current unbroken run of reads began
    bool runDepart_ = false; // and whether a pass starts there
    std::vector<Resultat> faits_;
};

} // namespace player
