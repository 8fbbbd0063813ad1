#pragma once
// Disc images (.cue, .toc, .nrg) read by the program itself: libcdio's image readers are not
// safe on files from outside. Plain C++ with no Qt, so that the fake drive of the tests and
// the fuzz test build it on its own.

#include "disc/Table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace disc {

// What a file is, told by its content whatever its name: a cue sheet (text with FILE and
// TRACK lines), a cdrdao .toc (text of TRACK AUDIO, CD_DA...), a Nero image (its NER5 or
// NERO footer), or none. Never blocks: anything but a plain file is none.
enum class Disposition { Aucune, Cue, Toc, Nrg };
Disposition sonder(const std::string& chemin);

// Whether a file is still the one it was: the same file (device and inode), unchanged since
// (size and modification time).
bool memeEtat(const struct stat& avant, const struct stat& maintenant);

class ImageDisque {
  public:
    // Opens and checks an image, of the layout its content shows. Every file it names is a
    // plain file (checked without blocking), every audio track is CD audio. nullptr with a
    // one-line English reason otherwise ("no audio track", "file 02.wav is missing", "02.wav
    // is 48000 Hz, not CD audio").
    static std::unique_ptr<ImageDisque> ouvrir(const std::string& chemin, std::string& raison);

    virtual ~ImageDisque() = default;
    const Table& table() const { return table_; }

    // Reads n sectors from lsn as a drive gives them: 2352 bytes each, audio as 16-bit
    // little-endian stereo whatever the file holds; sectors the layout has but no file holds
    // (gaps) are zeros. Returns how many were read whole from the first on; fewer than n
    // means the next one could not be read.
    virtual int lire(int32_t lsn, int n, uint8_t* tampon) = 0;

  protected:
    Table table_;
};

} // namespace disc
