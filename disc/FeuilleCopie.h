#pragma once
// A copy of a disc as one file per audio track, and its cue sheet. Each track's file runs
// from its INDEX 01 to the next audio track's, so that the pregap of a track is kept at the
// end of the one before, as a drive plays the disc straight through; the sheet gives that
// pregap's INDEX 00 under the file before. Audio before the first track's INDEX 01 (a hidden
// track) may be copied to a file of its own. Data tracks are not copied: the sheet still
// gives their place, as silence no file holds, so that the disc's start, its tracks' starts
// and its lead-out read back as they were.

#include "disc/Table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace disc {

struct FichierCopie {
    int piste = 0;     // the track whose file it is; 0 for the audio before track 1's INDEX 01
    int32_t debut = 0; // the first sector of the disc it holds
    int32_t fin = -1;  // and its last
    std::string nom;   // its name, beside the sheet: given by whoever names the copy
    int64_t trames() const { return int64_t(fin - debut + 1) * TramesParSecteur; }
    bool operator==(const FichierCopie&) const = default;
};

// The files of a copy of the table's audio tracks, in the disc's order, names left empty.
// `cachee`: the audio before the first track's INDEX 01 is copied too, when there is any.
std::vector<FichierCopie> fichiersDeCopie(const Table& t, bool cachee);

// The cue sheet (UTF-8) of a copy whose files are those of fichiersDeCopie, named: the
// disc's catalogue number, texts (a double quote, which no reader can tell from the end of a
// text, written as a typographic one), each track's flags and ISRC, and its indexes. Empty
// with a reason when the files are not those of the table or a name cannot be written in a
// sheet.
std::string feuilleDeCopie(const Table& t, const std::vector<FichierCopie>& fichiers,
                           std::string& raison);

} // namespace disc
