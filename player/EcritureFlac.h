#pragma once
// One track of a copy written as a FLAC file: CD audio (16-bit stereo, 44100 Hz) encoded as
// `flac -8` does, each frame decoded back and compared by the encoder as it goes, with its
// tags, its front cover and a seek table. The file is written under a hidden temporary name
// beside the final one and takes that name only whole and synced, and never in place of a
// file already there: a failed or abandoned copy leaves nothing behind.
//
// No Qt and nothing shared: one object is used by one thread at a time (a copy's worker).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace player {

// Vorbis comments: NAME=value pairs, values in UTF-8, a name given as often as it has values.
using EtiquettesFlac = std::vector<std::pair<std::string, std::string>>;

class EcritureFlac {
  public:
    EcritureFlac();
    // Abandons a file not finished.
    ~EcritureFlac();
    EcritureFlac(const EcritureFlac&) = delete;
    EcritureFlac& operator=(const EcritureFlac&) = delete;

    // Starts the file that will be `chemin`, of `trames` stereo frames. `pochette`: the bytes
    // of a JPEG or PNG front cover, or none. False with a reason (and nothing left on disk)
    // when the file is there already, cannot be made, or a tag or the cover cannot be written.
    bool ouvrir(const std::string& chemin, const EtiquettesFlac& etiquettes,
                std::span<const uint8_t> pochette, int64_t trames, std::string& raison);
    // The next samples, interleaved, left first: whole frames, in pieces of any size.
    bool ajouter(std::span<const int16_t> echantillons, std::string& raison);
    // Ends the file and gives it its name, once every frame announced came. On failure the
    // file is gone, as after every failure of ajouter().
    bool terminer(std::string& raison);
    // Stops and removes the file; nothing happens when none is open.
    void abandonner();
    bool ouvert() const { return etat_ != nullptr; }

    // The picture's type told by its first bytes: "image/jpeg", "image/png", or empty.
    static std::string typeImage(std::span<const uint8_t> image);

    struct Etat;

  private:
    bool echec(std::string& raison, const std::string& pourquoi);

    std::unique_ptr<Etat> etat_;
};

} // namespace player
