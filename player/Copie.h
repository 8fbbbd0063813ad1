#pragma once
// A copy of a disc: each audio track read, checked and written as a FLAC file while the next
// one is read. A drive's track that AccurateRip does not confirm from its first read is read
// a second time, its cache defeated, and compared sector by sector; a sector that differs is
// read again until two reads agree. Samples are those of the disc as read at the drive's
// offset (disc::PlanAccurateRip's read positions), zeros outside the disc's audio.
//
// Knows nothing of the databases: it is given the names, tags and cover of each file and asks
// a function for AccurateRip's word on a track's sums. Reading runs on a thread of its own,
// encoding on workers; one object copies one disc once.
#include "disc/FeuilleCopie.h"
#include "disc/PlanAccurateRip.h"
#include "player/Disque.h"
#include "player/EcritureFlac.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace player {

class Disque;

// One file to write: a file of disc::fichiersDeCopie, whose `nom` is the file's whole path.
struct FichierACopier {
    disc::FichierCopie fichier;
    EtiquettesFlac etiquettes;
};

struct ParametresCopie {
    disc::Table table;
    int decalage = 0; // the drive's read offset, in frames; 0 for an image
    // In the disc's order. The hidden track's (piste 0) is written only when its audio is
    // not silence.
    std::vector<FichierACopier> fichiers;
    std::vector<uint8_t> pochette; // a JPEG or PNG front cover for every file, or none
    // The copies AccurateRip knows identical to a track's sums (`rang` among the audio
    // tracks); 0 when none or nothing is known.
    std::function<int(size_t rang, uint32_t v1, uint32_t v2)> confiance;
    int relecturesMax = 20;          // reads of a sector that differs, past the first two
    int travailleurs = 0;            // encoding threads; 0: one a core (reading mostly waits)
    int vitesseApres = VitesseCalme; // a drive's speed once done: the player's quiet one
};

struct ResultatPiste {
    int piste = 0;      // its number; 0 for the hidden track
    std::string chemin; // the file, when written
    bool ecrite = false;
    uint32_t crc = 0;    // CRC-32 of its samples as written (16-bit little-endian)
    bool sommee = false; // AccurateRip's sums (not for the hidden track)
    uint32_t v1 = 0, v2 = 0;
    int confiance = 0;      // AccurateRip's copies identical to those sums
    bool confirmee = false; // confirmed by AccurateRip from the first read
    bool relue = false;     // read a second time
    bool identique = false; // both reads gave the same samples, or two reads of every
                            // sector that differed agreed
    int relectures = 0;     // reads of sectors past the two passes
    int secteursRelus = 0;  // sectors that differed between the two passes
    // Where sectors never read the same twice start, in frames from the file's start.
    std::vector<int64_t> instables;
    bool suspecte() const { return !instables.empty(); }
};

struct ResultatCopie {
    std::vector<ResultatPiste> pistes; // the files begun, in order
    bool annulee = false;
    std::string erreurEcriture; // set when a file could not be written: the copy stopped
};

// What the copy is at, for a progress bar.
struct ProgresCopie {
    int piste = 0;              // the track being read
    size_t rang = 0, total = 0; // its place among the files, and how many
    int pour100 = 0;            // of the whole copy
    int relectures = 0;         // sector reads past the two passes, so far
};

class Copie {
  public:
    using Progres = std::function<void(const ProgresCopie&)>;

    // `disque` is open and stays so, used by the copy's thread alone, until attendre().
    // `progres` is called on the reading thread.
    Copie(Disque& disque, ParametresCopie parametres, Progres progres = {});
    ~Copie();
    Copie(const Copie&) = delete;
    Copie& operator=(const Copie&) = delete;

    void demarrer();
    // Stops soon: the file being written is removed, those done are kept.
    void annuler();
    bool finie() const { return finie_; }
    // Waits for the end (started or not) and gives what was done.
    ResultatCopie attendre();

    struct Prive;

  private:
    std::unique_ptr<Prive> d;
    std::atomic<bool> finie_{false};
};

// CRC-32 (as zlib's) of bytes, going on from `crc`.
uint32_t crc32(uint32_t crc, const uint8_t* octets, size_t n);

} // namespace player
