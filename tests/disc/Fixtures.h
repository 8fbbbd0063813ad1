#pragma once
// Small disc images written by the tests themselves: files in a private folder, tracks of
// recognisable samples, and audio files written through libsndfile. The pieces come from
// tools/DisqueTest, which writes whole images too.
#include "tools/DisqueTest.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

constexpr int Octets = testdisc::SectorBytes;
constexpr int Trames = testdisc::FramesPerSector;

// A private folder, removed with everything in it.
class Dossier {
  public:
    Dossier();
    ~Dossier();
    Dossier(const Dossier&) = delete;
    Dossier& operator=(const Dossier&) = delete;
    const std::string& chemin() const { return chemin_; }
    std::string operator/(const std::string& nom) const { return chemin_ + "/" + nom; }

  private:
    std::string chemin_;
};

// Interleaved stereo samples of a track, different for every track, frame and channel, with
// high and low bytes that differ so that swapped bytes show.
inline std::vector<int16_t> sons(int piste, int secteurs) {
    return testdisc::pattern(piste, secteurs);
}
inline std::vector<int16_t> silence(int secteurs) {
    return testdisc::silence(secteurs);
}
void ajouter(std::vector<int16_t>& a, const std::vector<int16_t>& b);
// A part of samples, in sectors.
std::vector<int16_t> partie(const std::vector<int16_t>& s, int debut, int secteurs);

inline std::string petitBoutiste(const std::vector<int16_t>& s) {
    return testdisc::littleEndian(s);
}
inline std::string grosBoutiste(const std::vector<int16_t>& s) {
    return testdisc::bigEndian(s);
}

// The text in Windows-1252, for the few letters the tests' sheets use (É é – € ü ß).
std::string versCp1252(std::string utf8);

// The text (UTF-8) as a Windows program saves it in UTF-16, with its byte-order mark.
inline std::string versUtf16(const std::string& utf8, bool grosBoutiste) {
    return testdisc::utf16(utf8, grosBoutiste);
}

// Big-endian fields and chunks of a Nero image.
using testdisc::be32;
using testdisc::be64;
inline std::string morceau(const char* id, const std::string& contenu) {
    return testdisc::chunk(id, contenu);
}
// The END! chunk and the footer after a Nero image's chunks, old or new.
inline std::string finNero(uint64_t octetsDonnees, bool v2) {
    return testdisc::neroEnd(octetsDonnees, v2);
}

void ecrire(const std::string& chemin, const std::string& octets);
// An audio file of the given libsndfile format; false when libsndfile refuses.
inline bool ecrireSon(const std::string& chemin, const std::vector<int16_t>& s, int format,
                      int frequence = 44100, int canaux = 2) {
    return testdisc::writeSound(chemin, s, format, frequence, canaux);
}

// A FLAC of so many frames of silence whose header tells no length, as an encoder that
// could not go back to its header writes it. Its blocks of 65535 frames hold a few bytes
// each: a file longer than any disc stays under 100 KB.
void flacMuet(const std::string& chemin, int64_t trames);

} // namespace fixtures
