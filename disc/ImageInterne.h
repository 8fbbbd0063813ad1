#pragma once
// What the readers of each image layout share: the files an image names and the map of the
// disc's sectors onto them.

#include "disc/ImageDisque.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace disc::image {

// One file an image names, seen as a stream of CD bytes (audio as 16-bit little-endian stereo).
class Source {
  public:
    virtual ~Source() = default;
    // n bytes from a position of the stream. What lies past the end is zeros; false when any
    // byte before it could not be read.
    virtual bool lire(int64_t position, size_t n, uint8_t* dst) = 0;
    // The bytes known to be there: the whole stream, or for an audio file whose header does
    // not tell its length, what mesurer() has decoded of it so far.
    int64_t taille() const { return taille_; }
    bool entiere() const { return entiere_; }
    // Decodes on until more than `jusqua` bytes are known or the end is met, and no further:
    // what an image needs of a file, each frame decoded once however often it is asked. False
    // with a reason when the file cannot be read, or is longer than any disc.
    virtual bool mesurer(int64_t jusqua, std::string& raison) {
        (void)jusqua, (void)raison;
        return true;
    }

  protected:
    int64_t taille_ = 0;
    bool entiere_ = true;
};

// The file's name without its folder, as reasons show it.
std::string nomSeul(const std::string& chemin);
// The folder of a path ("." when none).
std::string dossierDe(const std::string& chemin);

// Opens a file that an image names, refusing anything but a plain file without blocking.
// -1 with a reason otherwise; taille receives its size.
int ouvrirFichier(const std::string& chemin, int64_t& taille, std::string& raison);

// Raw sectors: from byte debut to the file's end (or longueur bytes when not negative);
// audio samples big-endian when grosBoutiste.
std::unique_ptr<Source> ouvrirBrut(const std::string& chemin, int64_t debut, int64_t longueur,
                                   bool grosBoutiste, std::string& raison);
// An audio file (WAVE, AIFF, FLAC...) decoded to its exact 16-bit samples; refused when it
// is not CD audio. Nothing is decoded yet when its header does not tell its length.
std::unique_ptr<Source> ouvrirAudio(const std::string& chemin, std::string& raison);

// Sectors of the disc from debut on, read from a source (or zeros when none): sector k of the
// segment is the pas bytes at position + k * pas (a data track's sectors may be shorter).
struct Segment {
    int32_t debut = 0;
    int32_t longueur = 0;
    Source* source = nullptr;
    int64_t position = 0;
    int pas = OctetsParSecteur;
};

// An image as the readers build it.
class Image final : public ImageDisque {
  public:
    Table& tableAEcrire() { return table_; }
    Source* garder(std::unique_ptr<Source> s);
    // An audio file of the image, opened once however many times and by whatever path the
    // image names it: a small sheet must not have one file decoded over and over.
    Source* audio(const std::string& chemin, std::string& raison);
    // The table and the map dropped, the files kept open: for a second reading of the sheet.
    void effacer();
    // Appends sectors after what the disc already has; returns the first one's sector.
    int32_t ajouter(int64_t longueur, Source* source = nullptr, int64_t position = 0,
                    int pas = OctetsParSecteur);
    int32_t taille() const { return fin_; }
    // Checks the table against the map (rising tracks, indexes inside the disc, at least one
    // audio track) and sets the lead-out.
    bool terminer(std::string& raison);

    int lire(int32_t lsn, int n, uint8_t* tampon) override;

  private:
    int lireSuite(int32_t s, int n, uint8_t* dst);

    std::vector<std::unique_ptr<Source>> sources_;
    std::map<std::pair<uint64_t, uint64_t>, Source*> audios_; // by device and inode
    std::vector<Segment> segments_;
    int32_t fin_ = 0;
    bool trop_ = false;
};

std::unique_ptr<ImageDisque> ouvrirCue(const std::string& chemin, std::string& raison);
std::unique_ptr<ImageDisque> ouvrirToc(const std::string& chemin, std::string& raison);
std::unique_ptr<ImageDisque> ouvrirNrg(const std::string& chemin, std::string& raison);

// The largest sheet (.cue or .toc) read.
constexpr size_t TailleMaxFeuille = 1 << 20;

// Reads a whole small text file (a sheet) that must be a plain file; false with a reason.
bool lireTexte(const std::string& chemin, size_t maximum, std::string& texte, std::string& raison);
// A sheet saved as UTF-16 (told by its byte-order mark) as UTF-8; other text as it is.
std::string sansUtf16(const std::string& texte);
// Text as UTF-8: kept when it is that (a byte-order mark dropped), else read as Windows-1252.
std::string versUtf8(const std::string& texte);
// Text with no control character but those a text file holds (tab, line ends, and for a
// cue sheet the DOS end-of-file mark).
bool estTexte(const std::string& texte, bool finDos);

// A disc's catalogue number (13 digits) and a track's ISRC (12 letters or digits) as they
// must be; anything else is left out of the table.
bool catalogueValide(const std::string& s);
bool isrcValide(const std::string& s);

// What each reader recognises as its own, without reading further: a sheet's text (as
// UTF-8), a Nero image's last bytes.
bool estCue(const std::string& texte);
bool estToc(const std::string& texte);
bool estNrg(const uint8_t* pied, size_t n);

// The longest disc there can be, with room for overburnt ones.
constexpr int64_t SecteursMax = 100LL * 60 * 75;

} // namespace disc::image
