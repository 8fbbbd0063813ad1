#include "tests/disc/Fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <unistd.h>

namespace fixtures {

Dossier::Dossier() {
    const char* tmp = std::getenv("TMPDIR");
    std::string modele = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorlak-image-XXXXXX";
    if (!::mkdtemp(modele.data()))
        throw std::runtime_error("mkdtemp");
    chemin_ = modele;
}

Dossier::~Dossier() {
    ::nftw(
        chemin_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void ajouter(std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
}

std::vector<int16_t> partie(const std::vector<int16_t>& s, int debut, int secteurs) {
    const size_t d = size_t(debut) * Trames * 2, n = size_t(secteurs) * Trames * 2;
    return {s.begin() + long(d), s.begin() + long(d + n)};
}

std::string versCp1252(std::string s) {
    const std::pair<const char*, char> lettres[] = {{"É", '\xc9'}, {"é", '\xe9'}, {"–", '\x96'},
                                                    {"€", '\x80'}, {"ü", '\xfc'}, {"ß", '\xdf'}};
    for (const auto& [utf8, octet] : lettres)
        for (size_t at; (at = s.find(utf8)) != std::string::npos;)
            s.replace(at, std::string(utf8).size(), 1, octet);
    return s;
}

void ecrire(const std::string& chemin, const std::string& octets) {
    if (!testdisc::writeFile(chemin, octets))
        throw std::runtime_error("cannot write " + chemin);
}

namespace {

uint8_t crc8(const std::string& octets) {
    uint8_t c = 0;
    for (const char o : octets) {
        c ^= uint8_t(o);
        for (int i = 0; i < 8; ++i)
            c = uint8_t(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
    }
    return c;
}

uint16_t crc16(const std::string& octets) {
    uint16_t c = 0;
    for (const char o : octets) {
        c ^= uint16_t(uint8_t(o) << 8);
        for (int i = 0; i < 8; ++i)
            c = uint16_t(c & 0x8000 ? (c << 1) ^ 0x8005 : c << 1);
    }
    return c;
}

void be16(std::string& o, uint32_t v) {
    o += char(v >> 8 & 0xff);
    o += char(v & 0xff);
}

} // namespace

void flacMuet(const std::string& chemin, int64_t trames) {
    constexpr int64_t Bloc = 65535;
    if ((trames + Bloc - 1) / Bloc > 0xffff)
        throw std::runtime_error("too long a FLAC");
    // STREAMINFO: block sizes, frame sizes unknown, 44100 Hz, 2 channels, 16 bits, 0 samples.
    std::string o = "fLaC";
    o += std::string("\x80\0\0\x22", 4);
    be16(o, Bloc);
    be16(o, Bloc);
    o += std::string(6, '\0');
    const uint64_t format = uint64_t(44100) << 44 | uint64_t(1) << 41 | uint64_t(15) << 36;
    for (int i = 7; i >= 0; --i)
        o += char(format >> (8 * i) & 0xff);
    o += std::string(16, '\0'); // no MD5
    for (int64_t n = 0; n * Bloc < trames; ++n) {
        // Frame header: fixed blocks, size in 16 bits at its end, 44.1 kHz, left and right,
        // 16 bits; the frame's number in UTF-8's coding.
        std::string f = "\xff\xf8\x79\x18";
        const auto numero = uint32_t(n);
        if (numero < 0x80)
            f += char(numero);
        else if (numero < 0x800) {
            f += char(0xc0 | numero >> 6);
            f += char(0x80 | (numero & 0x3f));
        } else {
            f += char(0xe0 | numero >> 12);
            f += char(0x80 | (numero >> 6 & 0x3f));
            f += char(0x80 | (numero & 0x3f));
        }
        be16(f, uint32_t(std::min(Bloc, trames - n * Bloc) - 1));
        f += char(crc8(f));
        f += std::string(6, '\0'); // each channel a constant subframe of value 0
        be16(f, crc16(f));
        o += f;
    }
    ecrire(chemin, o);
}

} // namespace fixtures
