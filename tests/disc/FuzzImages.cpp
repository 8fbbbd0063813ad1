// Opens thousands of mutated images of each layout and reads all their sectors. Built with
// AddressSanitizer and UndefinedBehaviorSanitizer, which end the run at the first fault; an
// image that takes more than a few seconds ends it too. Seeded, so a failure can be replayed:
//   fuzz_images [mutations per seed] [seed]
#include "disc/ImageDisque.h"
#include "tests/disc/Fixtures.h"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <unistd.h>

using namespace fixtures;

namespace {

std::string neroTao(const std::string& a, const std::string& b) {
    std::string t;
    for (uint32_t v : {0u, uint32_t(a.size()), 7u, 0u, 0u, uint32_t(a.size()), uint32_t(b.size()),
                       7u, uint32_t(a.size() / Octets + 150), 0u})
        be32(t, v);
    const std::string data = a + b;
    return data + morceau("CUEX", std::string("\x01\x01\x01\0\0\0\0\0", 8)) + morceau("ETNF", t) +
           morceau("SINF", std::string("\0\0\0\x02", 4)) + finNero(data.size(), false);
}

std::string neroDao(const std::string& a, const std::string& b) {
    // A short first pregap keeps the file small: thousands of copies are written.
    const std::string data = std::string(2 * size_t(Octets), '\0') + a + b;
    std::string t = std::string(4, '\0') + "1234567890123" + std::string(3, '\0') + "\x01\x02";
    const uint32_t i1 = 2 * Octets, f1 = i1 + uint32_t(a.size()), f2 = f1 + uint32_t(b.size());
    for (auto [i0, debut, fin] : {std::tuple{0u, i1, f1}, std::tuple{f1, f1 + 2 * Octets, f2}}) {
        t += "FRXXX0000001";
        t += std::string("\x09\x30\x07\0\0\0", 6);
        be32(t, i0);
        be32(t, debut);
        be32(t, fin);
    }
    return data + morceau("DAOI", t) + finNero(data.size(), false);
}

const char* const nombres[] = {"0",  "1",          "2",          "99",        "100",
                               "-1", "4294967295", "2147483647", "999:59:74", "00:00:75",
                               "",   "99:99:99",   "00:02:00",   "65536",     "#-5"};

// A few random changes, some of them aimed at numbers and sizes.
std::string muter(std::string s, std::mt19937& hasard, bool binaire) {
    auto au = [&](size_t n) { return n ? size_t(hasard() % n) : 0; };
    const int fois = 1 + int(hasard() % 4);
    for (int k = 0; k < fois; ++k) {
        switch (hasard() % (binaire ? 6 : 7)) {
        case 0:
            if (!s.empty())
                s[au(s.size())] = char(hasard());
            break;
        case 1:
            s.insert(au(s.size() + 1), std::string(1 + au(8), char(hasard())));
            break;
        case 2: {
            const size_t a = au(s.size() + 1);
            s.erase(a, au(64));
            break;
        }
        case 3: {
            const size_t a = au(s.size() + 1), n = au(200);
            s.insert(au(s.size() + 1), s.substr(a, n));
            break;
        }
        case 4:
            if (binaire && s.size() >= 4) {
                // A big-endian field: 0, huge, or near the file's size.
                const uint32_t valeurs[] = {0,
                                            0xffffffffu,
                                            0x7fffffffu,
                                            uint32_t(s.size()),
                                            uint32_t(s.size() + 1),
                                            uint32_t(hasard() % 4096)};
                const uint32_t v = valeurs[au(6)];
                const size_t a =
                    s.size() > 256 && hasard() % 4 ? s.size() - 4 - au(256) : au(s.size() - 3);
                for (int b = 0; b < 4; ++b)
                    s[a + size_t(b)] = char(v >> (24 - 8 * b) & 0xff);
                break;
            }
            [[fallthrough]];
        case 6: {
            // A whole line dropped, or repeated somewhere else.
            const size_t a = s.rfind('\n', au(s.size() + 1));
            const size_t debut = a == std::string::npos ? 0 : a + 1;
            const size_t fin = s.find('\n', debut);
            const std::string ligne =
                s.substr(debut, fin == std::string::npos ? fin : fin - debut + 1);
            if (hasard() % 2)
                s.erase(debut, ligne.size());
            else
                s.insert(s.rfind('\n', au(s.size() + 1)) + 1, ligne);
            break;
        }
        default: {
            // A number of the text replaced by another.
            const size_t a = s.find_first_of("0123456789", au(s.size() + 1));
            if (a == std::string::npos)
                break;
            const size_t b = s.find_first_not_of("0123456789:", a);
            s.replace(a, (b == std::string::npos ? s.size() : b) - a,
                      nombres[au(std::size(nombres))]);
        }
        }
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const int mutations = argc > 1 ? std::atoi(argv[1]) : 2000;
    const unsigned graine = argc > 2 ? unsigned(std::atoi(argv[2])) : 11;
    std::mt19937 hasard(graine);
    Dossier d;
    const std::string a = petitBoutiste(sons(1, 12)), b = petitBoutiste(sons(2, 9));
    ecrire(d / "d.bin", a + b);
    ecrire(d / "m.bin", grosBoutiste(sons(3, 6)));
    ecrire(d / "d.raw", grosBoutiste(sons(4, 8)));
    ecrireSon(d / "d.wav", sons(5, 7), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ecrireSon(d / "d.flac", sons(6, 5), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const struct {
        const char* nom;
        std::string graine;
        bool binaire;
    } dispositions[] = {
        {"d.cue",
         "CATALOG 1234567890123\r\nPERFORMER \"Été\"\r\nTITLE \"Disque\"\r\n"
         "FILE \"d.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    FLAGS PRE DCP\r\n"
         "    ISRC FRXXX0000001\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
         "    TITLE \"Deux\"\r\n    INDEX 00 00:00:10\r\n    INDEX 01 00:00:12\r\n"
         "FILE \"m.bin\" MOTOROLA\r\n  TRACK 03 MODE1/2352\r\n    PREGAP 00:00:02\r\n"
         "    INDEX 01 00:00:00\r\nFILE \"d.wav\" WAVE\r\n  TRACK 04 AUDIO\r\n"
         "    INDEX 00 00:00:00\r\n    INDEX 01 00:00:03\r\n    POSTGAP 00:00:01\r\n"
         "FILE \"d.flac\" FLAC\r\n  TRACK 05 AUDIO\r\n    INDEX 01 00:00:00\r\n",
         false},
        {"d.toc",
         "CD_DA\nCATALOG \"1234567890123\"\nCD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n"
         "  LANGUAGE 0 { TITLE \"Disque\" PERFORMER \"Moi\" }\n}\n// comment\n"
         "TRACK AUDIO\nNO COPY\nPRE_EMPHASIS\nISRC \"FRXXX0000001\"\n"
         "CD_TEXT { LANGUAGE 0 { TITLE \"Un\" } }\nFILE \"d.raw\" 0 00:00:05\n"
         "TRACK AUDIO\nPREGAP 00:00:02\nFILE \"d.raw\" 00:00:05\nTRACK AUDIO\n"
         "SILENCE 1176\nSTART\nFILE \"d.wav\" SWAP #0 0 2940\nZERO 00:00:01\n"
         "TRACK MODE1_RAW\nDATAFILE \"d.bin\" #2352 00:00:02\n",
         false},
        {"u.cue",
         versUtf16("TITLE \"和音 ♫ 𝄞\"\r\nFILE \"d.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n"
                   "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:12\r\n",
                   false),
         false},
        {"tao.nrg", neroTao(a, b), true},
        {"dao.nrg", neroDao(a, b), true},
    };
    std::vector<uint8_t> tampon(size_t(64) * Octets);
    for (const auto& k : dispositions) {
        int ouvertes = 0;
        for (int i = 0; i <= mutations; ++i) {
            // The seed itself first: it must open, or the mutations test little.
            const std::string texte = i == 0 ? k.graine : muter(k.graine, hasard, k.binaire);
            ecrire(d / k.nom, texte);
            ::alarm(10); // a hang ends the run
            std::string raison;
            const auto image = disc::ImageDisque::ouvrir(d / k.nom, raison);
            if (i == 0 && !image) {
                std::fprintf(stderr, "%s: the seed does not open: %s\n", k.nom, raison.c_str());
                return 1;
            }
            if (image) {
                ++ouvertes;
                const int32_t fin = std::min(image->table().leadOut, 20000);
                for (int32_t s = 0; s < fin; s += 64)
                    image->lire(s, int(std::min<int32_t>(64, fin - s)), tampon.data());
                image->lire(-5, 10, tampon.data());
                image->lire(image->table().leadOut - 1, 64, tampon.data());
            }
            ::alarm(0);
        }
        std::printf("%s: %d mutations, %d opened\n", k.nom, mutations, ouvertes - 1);
    }
    return 0;
}
