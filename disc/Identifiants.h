#pragma once
// The identifiers the online databases know a disc by, from its table of contents alone,
// and AccurateRip's checksums of a track's samples and the reading of its answers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/Table.h"

namespace disc {

struct IdentifiantMusicBrainz {
    std::string id;         // 28 characters
    std::string soumission; // the page that ties the ID to a release
    std::string toc;        // `toc=` of the web service: first+last+lead-out+offsets
    bool operator==(const IdentifiantMusicBrainz&) const = default;
};

// None without audio tracks or when libdiscid refuses the table.
std::optional<IdentifiantMusicBrainz> identifiantMusicBrainz(const Table& t);

struct IdentifiantsAccurateRip {
    uint32_t id1 = 0;  // sum of the audio tracks' starts and the lead-out
    uint32_t id2 = 0;  // the same, each times its track number
    uint32_t cddb = 0; // freedb's, over every track
    int pistesAudio = 0;
    bool operator==(const IdentifiantsAccurateRip&) const = default;
};

// None without audio tracks.
std::optional<IdentifiantsAccurateRip> identifiantsAccurateRip(const Table& t);
// What the databases know a disc by, computed once for each table (by the engine as it
// takes the disc) and carried with it. Each is missing without audio.
struct IdentifiantsDisque {
    std::optional<IdentifiantMusicBrainz> musicBrainz;
    std::optional<IdentifiantsAccurateRip> accurateRip; // with freedb's
    bool operator==(const IdentifiantsDisque&) const = default;
};
IdentifiantsDisque identifier(const Table& t);

// Path of the disc's answer in the database, from /accuraterip/.
std::string cheminAccurateRip(const IdentifiantsAccurateRip& ids);

// The frames of a track that AccurateRip's checksums count, from 0, end excluded: the first
// track's first 5 x 588 - 1 and the last track's last 5 x 588 are left out, as a drive's
// offset makes them unreliable.
struct TramesComptees {
    int64_t debut = 0, fin = 0;
    bool operator==(const TramesComptees&) const = default;
};
TramesComptees tramesComptees(bool premiere, bool derniere, int64_t trames);

// AccurateRip's checksums of one track, fed with its samples in order.
class SommeAccurateRip {
  public:
    // Frames count from 1; those left out are the ones tramesComptees() leaves out.
    SommeAccurateRip(bool premiere, bool derniere, int64_t trames);
    // Interleaved 16-bit stereo samples, left first; an odd last sample is ignored.
    void ajouter(std::span<const int16_t> echantillons);
    // Frames that add nothing: zeros, or frames that are left out.
    void sauter(int64_t trames) { position_ += trames; }
    uint32_t v1() const { return v1_; }
    uint32_t v2() const { return v2_; }

  private:
    int64_t debut_, fin_;  // counted positions, from 1
    int64_t position_ = 0; // of the last frame fed
    uint32_t v1_ = 0, v2_ = 0;
};

struct PisteAccurateRip {
    int confiance = 0;
    uint32_t somme = 0;    // v1 or v2, as the submitting program computed it
    uint32_t somme450 = 0; // over sector 450 of the track, for finding a drive's offset
    bool operator==(const PisteAccurateRip&) const = default;
};
using PressageAccurateRip = std::vector<PisteAccurateRip>;

// The chunks of an answer that are the disc's, one entry per audio track each; empty when
// the answer is malformed, which is taken as the disc not being in the database.
std::vector<PressageAccurateRip> lireReponseAccurateRip(std::span<const uint8_t> reponse,
                                                        const IdentifiantsAccurateRip& disque);

} // namespace disc
