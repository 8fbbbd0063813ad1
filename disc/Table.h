#pragma once
// A disc's table of contents, as its image's sheet or a drive tells it, and the one place
// where its track arithmetic lives: which track a sector is heard in, where each ends, which
// flags apply. The reader of each image layout and the drive reader fill it; the engine, the
// display and the media controls only read it.
//
// Sectors are LSNs (0 is 00:02:00). A track's own sectors run from its INDEX 00 (its pregap)
// to `fin`; it is heard from its INDEX 01. Between two audio tracks the next one's pregap is
// heard as the end of the one before, as a drive plays a disc straight through, while its
// flags stay those of the track it belongs to (a burner writes them so).

#include <cstdint>
#include <string>
#include <vector>

namespace disc {

constexpr int OctetsParSecteur = 2352;
constexpr int TramesParSecteur = 588;
constexpr int SecteursParSeconde = 75;
// Lead-out, lead-in and pregap between the audio session of an enhanced disc and its data
// session: the audio ends that many sectors before the data track's start.
constexpr int32_t EcartDeSession = 11400;

struct Piste {
    int numero = 0;               // 1 to 99, rising
    int32_t index0 = 0;           // start of its pregap (INDEX 00 or PREGAP); index1 when none
    int32_t index1 = 0;           // where the track starts (INDEX 01)
    int32_t fin = -1;             // its last sector, before the next track's pregap
    bool audio = true;            // false for a data track
    bool preaccentuation = false; // PRE
    bool copiePermise = false;    // DCP
    std::string isrc;
    std::string titre, interprete, auteur; // CD-Text, UTF-8
    bool operator==(const Piste&) const = default;
};

struct Table {
    std::vector<Piste> pistes;
    int32_t leadOut = 0;   // first sector after the last track
    std::string catalogue; // the disc's MCN (13 digits), when it tells one
    // Where each session after the first starts (an enhanced CD's data session).
    std::vector<int32_t> sessions;
    std::string titre, interprete, auteur; // the disc's CD-Text, UTF-8
    bool operator==(const Table&) const = default;

    // A track that plays: audio, with at least one sector heard.
    bool audible(const Piste& p) const;
    bool aDeLAudio() const;
    // The last sector heard as part of the track: up to the next audio track's INDEX 01.
    int32_t finEntendue(const Piste& p) const;
    // Sectors heard as part of the track.
    int32_t longueurEntendue(const Piste& p) const { return finEntendue(p) - p.index1 + 1; }
    // The audio track heard at a sector: the one it lies in, else the last one starting
    // before it, else the first; null without audio.
    const Piste* pisteEntendue(int32_t lsn) const;
    // The track a sector belongs to for its flags: its pregap is its own.
    const Piste* pisteDesDrapeaux(int32_t lsn) const;
    // The last sector from lsn on that is heard in the same track with the same flags.
    int32_t finDeZone(int32_t lsn) const;
    // The first audio sector at or after lsn, or -1 past the last audio track.
    int32_t premierAudio(int32_t lsn) const;
    const Piste* piste(int numero) const;
    // The audio tracks before and after one, or null.
    const Piste* precedente(const Piste& p) const;
    const Piste* suivante(const Piste& p) const;
    // Where the audio tracks' sectors end: the lead-out, or for an enhanced CD the audio
    // session's own lead-out before the data session.
    int32_t finAudio() const;
    // The audio tracks in order.
    std::vector<const Piste*> audibles() const;
};

} // namespace disc
