#pragma once
// Disc images (.cue, .toc, .nrg) read by the program itself: libcdio's image readers are not
// safe on files from outside. Plain C++ with no Qt, so that the fake drive of the tests and
// the fuzz test build it on its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace player {

// One track of an image's table of contents. Sector numbers are LSNs (0 is 00:02:00).
struct PisteImage {
    int numero = 0;               // 1 to 99, rising
    int32_t index0 = 0;           // start of its pregap (INDEX 00 or PREGAP); index1 when none
    int32_t index1 = 0;           // where the track starts (INDEX 01)
    int32_t fin = -1;             // its last sector, before the next track's pregap
    bool audio = true;            // false for a data track
    bool preaccentuation = false; // FLAGS PRE
    bool copiePermise = false;    // FLAGS DCP
    std::string isrc;
    std::string titre, interprete, auteur; // CD-Text, UTF-8
};

// What a drive would tell of the disc.
struct TableImage {
    std::vector<PisteImage> pistes;
    int32_t leadOut = 0; // first sector after the last track
    std::string catalogue;
    std::string titre, interprete, auteur; // the disc's CD-Text, UTF-8
};

class ImageDisque {
  public:
    static constexpr int OctetsParSecteur = 2352;

    // Opens and checks an image. Every file it names is a plain file (checked without
    // blocking), every audio track is CD audio. nullptr with a one-line English reason
    // otherwise ("no audio track", "file 02.wav is missing", "02.wav is 48000 Hz, not CD
    // audio").
    static std::unique_ptr<ImageDisque> ouvrir(const std::string& chemin, std::string& raison);

    virtual ~ImageDisque() = default;
    const TableImage& table() const { return table_; }

    // Reads n sectors from lsn as a drive gives them: 2352 bytes each, audio as 16-bit
    // little-endian stereo whatever the file holds; sectors the layout has but no file holds
    // (gaps) are zeros. Returns how many were read whole from the first on; fewer than n
    // means the next one could not be read.
    virtual int lire(int32_t lsn, int n, uint8_t* tampon) = 0;

  protected:
    TableImage table_;
};

} // namespace player
