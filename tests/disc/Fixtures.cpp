#include "tests/disc/Fixtures.h"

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

} // namespace fixtures
