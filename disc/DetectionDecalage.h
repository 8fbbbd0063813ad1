#pragma once
// A drive's read offset found from the disc itself, as it is played: AccurateRip's answer
// tells, for each track, a checksum of its sector 450 (counted from its INDEX 01) besides the
// whole track's. The frames the player reads anyway, at offset 0, are looked at around each
// track's sector 450 for every offset within reach; each track votes for the offsets whose
// checksum there is one a pressing gives. An offset is taken only once a whole track's v1 at
// that offset is one a pressing gives too, as a sector's checksum can match at a wrong one.
//
// It reads nothing of its own. Read positions and zeros are those of PlanAccurateRip (at
// offset 0): a piece that does not start where the last one ended starts a new run, and what
// was half-seen in the last is forgotten.
#include "disc/Identifiants.h"
#include "disc/PlanAccurateRip.h"
#include "disc/Table.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace disc {

class DetectionDecalage {
  public:
    // The offsets looked at: from -portee to +portee frames.
    static constexpr int PorteeParDefaut = 5880;

    struct Candidat {
        int decalage = 0;
        int voix = 0; // tracks whose sector 450 matches a pressing's at that offset
        bool operator==(const Candidat&) const = default;
    };

    // `pressages`: AccurateRip's answer for the disc, one entry per audio track each; it may
    // be given later (see pressages()), what was seen meanwhile is kept.
    DetectionDecalage(const Table& table, std::vector<PressageAccurateRip> pressages = {},
                      int portee = PorteeParDefaut);

    // AccurateRip's answer, when it comes after the reading began.
    void pressages(std::vector<PressageAccurateRip> pressages);
    // Frames read from read position `position` on, as the drive returns them, interleaved
    // stereo (before any de-emphasis). Once an offset is settled, nothing is done.
    void ajouter(int64_t position, std::span<const int16_t> echantillons);
    // Ends the run: the next piece starts another, wherever it starts.
    void rompre() { enCours_ = false; }
    // The caller found it right otherwise, e.g. a whole track summed at that offset matched
    // a pressing's v2.
    void confirmer(int decalage) { decalage_ = decalage; }

    // The offset, once a whole track confirmed it.
    std::optional<int> decalage() const { return decalage_; }
    // The offsets some track voted for: most votes first, then the nearest to 0.
    std::vector<Candidat> candidats() const;
    // For each audio track, whether the frames around its sector 450 were seen.
    std::vector<bool> fenetresVues() const;
    int portee() const { return portee_; }

  private:
    // Read positions where frames are kept as they come: the frames themselves (around
    // sector 450), or the running sums before each position (where a track's counted frames
    // may start or end).
    struct Zone {
        enum class Type { Trames, Debuts, Fins } type;
        size_t rang;                            // of its track
        Plage plage;                            // inside the readable stretch
        uint64_t run = 0;                       // of its values
        int64_t suite = 0;                      // the next position it takes in that run
        bool faite = false;                     // its values are all in
        std::vector<uint32_t> p0 = {}, p1 = {}; // the frames, or the running sums
    };
    struct Piste {
        PlanAccurateRip::Piste plan;
        std::vector<uint32_t> s450;              // for each offset, once seen
        std::vector<uint32_t> v1;                // for each offset, once seen
        size_t trames = 0, debuts = 0, fins = 0; // its zones
    };

    void commencerRun(int64_t position);
    void noter(Zone& z, int64_t position, uint32_t trame);
    void finir(Zone& z);
    void voter();
    void chercherConfirmation();

    int portee_;
    Plage lisible_;
    std::vector<Piste> pistes_;
    std::vector<PressageAccurateRip> pressages_;
    std::vector<Zone> zones_;
    // Where the zones start and end, sorted, and the zones between each two.
    std::vector<int64_t> bornes_;
    std::vector<std::vector<size_t>> actives_;
    std::vector<int> voix_; // for each offset
    std::optional<int> decalage_;

    bool enCours_ = false;
    uint64_t run_ = 0;
    int64_t suite_ = 0;
    uint32_t p0_ = 0, p1_ = 0; // sums of F and of position x F, from the run's start
};

} // namespace disc
