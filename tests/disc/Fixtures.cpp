#include "tests/disc/Fixtures.h"

#include <sndfile.h>

#include <cstdlib>
#include <fstream>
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

std::vector<int16_t> sons(int piste, int secteurs) {
    std::vector<int16_t> s(size_t(secteurs) * Trames * 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(uint16_t(piste * 4099 + i * 263 + (i & 1) * 0x5a00 + 0x1234));
    return s;
}

std::vector<int16_t> silence(int secteurs) {
    return std::vector<int16_t>(size_t(secteurs) * Trames * 2, 0);
}

void ajouter(std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
}

std::vector<int16_t> partie(const std::vector<int16_t>& s, int debut, int secteurs) {
    const size_t d = size_t(debut) * Trames * 2, n = size_t(secteurs) * Trames * 2;
    return {s.begin() + long(d), s.begin() + long(d + n)};
}

std::string petitBoutiste(const std::vector<int16_t>& s) {
    std::string o(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        o[2 * i] = char(uint16_t(s[i]) & 0xff);
        o[2 * i + 1] = char(uint16_t(s[i]) >> 8);
    }
    return o;
}

std::string grosBoutiste(const std::vector<int16_t>& s) {
    std::string o = petitBoutiste(s);
    for (size_t i = 0; i + 1 < o.size(); i += 2)
        std::swap(o[i], o[i + 1]);
    return o;
}

std::string versCp1252(std::string s) {
    const std::pair<const char*, char> lettres[] = {{"É", '\xc9'}, {"é", '\xe9'}, {"–", '\x96'},
                                                    {"€", '\x80'}, {"ü", '\xfc'}, {"ß", '\xdf'}};
    for (const auto& [utf8, octet] : lettres)
        for (size_t at; (at = s.find(utf8)) != std::string::npos;)
            s.replace(at, std::string(utf8).size(), 1, octet);
    return s;
}

std::string versUtf16(const std::string& utf8, bool grosBoutiste) {
    std::string o;
    auto unite = [&](uint32_t u) {
        o += char(grosBoutiste ? u >> 8 : u & 0xff);
        o += char(grosBoutiste ? u & 0xff : u >> 8);
    };
    unite(0xfeff);
    for (size_t i = 0; i < utf8.size();) {
        const auto c = uint8_t(utf8[i]);
        const int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        uint32_t v = n == 1 ? c : c & (0x7f >> n);
        for (int k = 1; k < n; ++k)
            v = v << 6 | (uint8_t(utf8[i + size_t(k)]) & 0x3f);
        i += size_t(n);
        if (v >= 0x10000) {
            unite(0xd800 + ((v - 0x10000) >> 10));
            unite(0xdc00 + ((v - 0x10000) & 0x3ff));
        } else
            unite(v);
    }
    return o;
}

void be32(std::string& o, uint32_t v) {
    for (int k = 3; k >= 0; --k)
        o += char(v >> (8 * k) & 0xff);
}

void be64(std::string& o, uint64_t v) {
    be32(o, uint32_t(v >> 32));
    be32(o, uint32_t(v));
}

std::string morceau(const char* id, const std::string& contenu) {
    std::string o(id, 4);
    be32(o, uint32_t(contenu.size()));
    return o + contenu;
}

void ecrire(const std::string& chemin, const std::string& octets) {
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    f << octets;
    if (!f)
        throw std::runtime_error("cannot write " + chemin);
}

bool ecrireSon(const std::string& chemin, const std::vector<int16_t>& s, int format, int frequence,
               int canaux) {
    SF_INFO info{};
    info.samplerate = frequence;
    info.channels = canaux;
    info.format = format;
    SNDFILE* f = sf_open(chemin.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t trames = sf_count_t(s.size()) / canaux;
    const bool ok = sf_writef_short(f, s.data(), trames) == trames;
    return sf_close(f) == 0 && ok;
}

} // namespace fixtures
