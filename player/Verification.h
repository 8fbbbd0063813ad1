#pragma once
// AccurateRip's checksums of the tracks as the disc is read: each track's sum is fed with the
// raw samples read for it (before de-emphasis), shifted by the drive's read offset, and is
// kept only when every one of them came in one unbroken run of reads.
#include "disc/Identifiants.h"
#include "disc/Table.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace player {

class Verification {
  public:
    struct Resultat {
        int piste;
        uint32_t v1, v2;
    };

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
    struct EnCours {
        const disc::Piste* piste;
        int64_t fin;      // the read frame after its last
        int64_t suivante; // the next read frame it takes
        disc::SommeAccurateRip somme;
    };
    void finir(EnCours& e);

    std::shared_ptr<const disc::Table> table_;
    int decalage_ = 0;
    bool depart_ = false;
    int64_t runDebut_ = -1; // where the current unbroken run of reads began
    int64_t runFin_ = -1;   // and the read frame it expects next
    bool runDepart_ = false;
    std::vector<EnCours> enCours_;
    std::vector<int> commencees_; // tracks whose sum began in this run
    std::vector<Resultat> faits_;
};

} // namespace player
