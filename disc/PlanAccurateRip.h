#pragma once
// How a disc is read for AccurateRip's checksums: the one place that decides which samples
// belong to each track, which count as zeros, and how a drive's read offset shifts them. The
// player, as it plays, and --verify, reading the disc through, both sum with it.
//
// Read positions. A read position p is the p-th stereo frame as the drive returns it: frame
// p % 588 of the data read for sector p / 588 (so position 0 is LSN 0's first frame; images
// read at offset 0). A drive with read offset +N returns the disc's frame f at read position
// f + N, so a reader corrects it by taking each track's samples N frames later: a track whose
// INDEX 01 is sector s takes the read positions from s * 588 + N to the same point of the next
// audio track, or, for the last one, past the end of the audio as the table tells it.
//
// Zeros. Only the disc's audio can be read: from read position 0, or after a leading data
// track from the first audio track's INDEX 00, up to the end of the last audio track as the
// table tells it (for an enhanced CD, the end of the audio session). An offset
// pushes the first or last track's sums past it; the samples there count as zeros and are
// never read. The frames AccurateRip leaves out of the first and last tracks (see
// tramesComptees) need not be read either: a track's sums are whole once the read positions
// it counts, inside the readable stretch, have come in one unbroken run.
#include "disc/Identifiants.h"
#include "disc/Table.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace disc {

// Read positions [debut, fin).
struct Plage {
    int64_t debut = 0, fin = 0;
    int64_t longueur() const { return fin - debut; }
    bool contient(int64_t position) const { return debut <= position && position < fin; }
    bool operator==(const Plage&) const = default;
};

class PlanAccurateRip {
  public:
    struct Piste {
        int numero = 0;
        size_t rang = 0; // among the audio tracks
        bool premiere = false, derniere = false;
        Plage lecture;  // the read positions its sums take, in order
        Plage comptees; // those its sums count
        Plage aLire;    // those that must be read: counted, and in the readable stretch
        int64_t trames() const { return lecture.longueur(); }
        bool operator==(const Piste&) const = default;
    };

    PlanAccurateRip() = default;
    // `decalage`: the drive's read offset, in frames.
    PlanAccurateRip(const Table& table, int decalage);

    int decalage() const { return decalage_; }
    // The audio tracks in order; none without audio.
    const std::vector<Piste>& pistes() const { return pistes_; }
    // The read positions that hold the disc's audio; outside them, zeros.
    const Plage& lisible() const { return lisible_; }

  private:
    int decalage_ = 0;
    std::vector<Piste> pistes_;
    Plage lisible_;
};

// The sums of one track.
struct SommePisteAccurateRip {
    int piste = 0; // its number
    uint32_t v1 = 0, v2 = 0;
    bool operator==(const SommePisteAccurateRip&) const = default;
};

// Sums the tracks of a plan from the read positions it is fed in order, whatever the size
// of the pieces. A piece that does not start where the last one ended starts a new run:
// the tracks begun in the last are dropped. A track is summed in a run that reaches the
// first read position it must read (see Piste::aLire) and completed when it reaches the
// last; samples fed outside those positions are not looked at.
class SommateurAccurateRip {
  public:
    explicit SommateurAccurateRip(PlanAccurateRip plan);

    const PlanAccurateRip& plan() const { return plan_; }
    // Frames from read position `position` on, interleaved stereo; an odd last sample is
    // ignored.
    void ajouter(int64_t position, std::span<const int16_t> echantillons);
    // Whether a piece from `position` goes on with the current run.
    bool suit(int64_t position) const { return enCours_ && position == suite_; }
    // Ends the run: the next piece starts another, wherever it starts.
    void rompre() { enCours_ = false; }
    // The tracks completed since the last call, in the order they were.
    std::vector<SommePisteAccurateRip> prendre();

  private:
    struct Somme {
        size_t rang;
        SommeAccurateRip somme;
        int64_t suivante; // the next read position it takes
    };

    PlanAccurateRip plan_;
    bool enCours_ = false;
    int64_t debutRun_ = 0, suite_ = 0;
    std::vector<bool> commencees_; // in this run
    std::vector<Somme> sommes_;
    std::vector<SommePisteAccurateRip> faites_;
};

} // namespace disc
