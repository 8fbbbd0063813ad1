#pragma once
// Small disc images written by the tests themselves: files in a private folder, tracks of
// recognisable samples, and audio files written through libsndfile.
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

constexpr int Octets = 2352;
constexpr int Trames = 588;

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
std::vector<int16_t> sons(int piste, int secteurs);
std::vector<int16_t> silence(int secteurs);
void ajouter(std::vector<int16_t>& a, const std::vector<int16_t>& b);
// A part of samples, in sectors.
std::vector<int16_t> partie(const std::vector<int16_t>& s, int debut, int secteurs);

std::string petitBoutiste(const std::vector<int16_t>& s);
std::string grosBoutiste(const std::vector<int16_t>& s);

// The text in Windows-1252, for the few letters the tests' sheets use (É é – € ü ß).
std::string versCp1252(std::string utf8);

// The text (UTF-8) as a Windows program saves it in UTF-16, with its byte-order mark.
std::string versUtf16(const std::string& utf8, bool grosBoutiste);

// Big-endian fields and chunks of a Nero image.
void be32(std::string& o, uint32_t v);
void be64(std::string& o, uint64_t v);
std::string morceau(const char* id, const std::string& contenu);

void ecrire(const std::string& chemin, const std::string& octets);
// An audio file of the given libsndfile format; false when libsndfile refuses.
bool ecrireSon(const std::string& chemin, const std::vector<int16_t>& s, int format,
               int frequence = 44100, int canaux = 2);

} // namespace fixtures
