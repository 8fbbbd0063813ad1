// The disc-image reader on small images written here: each layout's table and every sample
// across the track boundaries, and bad images refused with their reason.
#include "disc/ImageDisque.h"
#include "disc/ImageInterne.h"
#include "tests/disc/Fixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixtures;
using disc::ImageDisque;

namespace {

struct PisteVue {
    int numero, index0, index1, fin;
    bool audio = true;
    bool pre = false;
};

std::string donnees(char motif, int secteurs, int pas) {
    std::string o;
    for (int s = 0; s < secteurs; ++s)
        o += std::string(size_t(pas), char(motif + s % 7));
    return o;
}

// What a drive gives of data sectors shorter than its own: the data, then zeros.
std::string commeLecteur(const std::string& d, int pas) {
    std::string o;
    for (size_t i = 0; i < d.size(); i += size_t(pas))
        o += d.substr(i, size_t(pas)) + std::string(size_t(Octets - pas), '\0');
    return o;
}

// The chunks and footer after the data of a Nero image, old or new.
std::string nero(const std::string& data, const std::string& morceaux, bool v2) {
    return data + morceaux + finNero(data.size(), v2);
}

// Track-at-once: each track's data at its place, its first sector given; gaps are not in it.
std::string neroTao(const std::vector<std::string>& pistes, const std::vector<uint32_t>& lsn,
                    bool v2) {
    std::string data, table;
    for (size_t i = 0; i < pistes.size(); ++i) {
        if (v2) {
            be64(table, data.size());
            be64(table, pistes[i].size());
        } else {
            be32(table, uint32_t(data.size()));
            be32(table, uint32_t(pistes[i].size()));
        }
        be32(table, 7); // audio
        be32(table, lsn[i]);
        v2 ? be64(table, 0) : be32(table, 0);
        data += pistes[i];
    }
    return nero(data, morceau(v2 ? "ETN2" : "ETNF", table), v2);
}

// Disc-at-once: each track's pregap and data in the file, the first one's 150 sectors too.
std::string neroDao(const std::vector<std::pair<std::string, std::string>>& pistes, bool v2,
                    const std::string& cues) {
    std::string data(size_t(150) * Octets, '\0'), table;
    table += std::string(4, '\0') + "0123456789012" + std::string(3, '\0');
    table += char(1);
    table += char(pistes.size());
    for (size_t i = 0; i < pistes.size(); ++i) {
        const uint64_t i0 = i == 0 ? 0 : data.size();
        data += pistes[i].first;
        const uint64_t i1 = data.size();
        data += pistes[i].second;
        table += std::string("FRXXX00000") + char('0' + i / 10) + char('0' + i % 10);
        table += char(Octets >> 8);
        table += char(Octets & 0xff);
        table += std::string("\x07\0\0\0", 4);
        for (uint64_t v : {i0, i1, uint64_t(data.size())})
            v2 ? be64(table, v) : be32(table, uint32_t(v));
    }
    return nero(data,
                (cues.empty() ? "" : morceau(v2 ? "CUEX" : "CUES", cues)) +
                    morceau(v2 ? "DAOX" : "DAOI", table),
                v2);
}

// A FLAC whose header says 0 samples (length unknown), as an encoder that could not go back
// to its header writes it: the 36-bit count at the end of STREAMINFO's fifth field.
void sansLongueur(const std::string& chemin) {
    std::fstream f(chemin, std::ios::in | std::ios::out | std::ios::binary);
    char octets[5];
    f.seekg(21);
    f.read(octets, 5);
    octets[0] = char(octets[0] & 0xf0);
    std::fill(octets + 1, octets + 5, '\0');
    f.seekp(21);
    f.write(octets, 5);
}

struct Disposition {
    const char* nom;
    // Writes the image's files; gives the image's name and what the disc holds, as a drive
    // gives it.
    std::function<std::string(const Dossier&, std::string& attendu)> ecrire;
    std::vector<PisteVue> pistes;
};

const Disposition dispositions[] = {
    {"single BIN with INDEX 00, PREGAP and POSTGAP",
     [](const Dossier& d, std::string& attendu) {
         std::vector<int16_t> s = sons(1, 40);
         ajouter(s, sons(2, 50));
         ajouter(s, sons(3, 30));
         ecrire(d / "disque.bin", petitBoutiste(s));
         ecrire(d / "disque.cue", "FILE \"disque.bin\" BINARY\r\n"
                                  "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                  "  TRACK 02 AUDIO\r\n    INDEX 00 00:00:30\r\n"
                                  "    INDEX 01 00:00:40\r\n"
                                  "  TRACK 03 AUDIO\r\n    PREGAP 00:00:10\r\n"
                                  "    INDEX 01 00:01:15\r\n    POSTGAP 00:00:05\r\n");
         attendu = petitBoutiste(partie(s, 0, 90)) + petitBoutiste(silence(10)) +
                   petitBoutiste(partie(s, 90, 30)) + petitBoutiste(silence(5));
         return "disque.cue";
     },
     {{1, 0, 0, 29}, {2, 30, 40, 89}, {3, 90, 100, 134}}},
    {"big-endian BIN (MOTOROLA)",
     [](const Dossier& d, std::string& attendu) {
         std::vector<int16_t> s = sons(1, 20);
         ajouter(s, sons(2, 25));
         ecrire(d / "disque.bin", grosBoutiste(s));
         ecrire(d / "disque.cue", "FILE \"disque.bin\" MOTOROLA\n TRACK 01 AUDIO\n"
                                  "  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:00:20\n");
         attendu = petitBoutiste(s);
         return "disque.cue";
     },
     {{1, 0, 0, 19}, {2, 20, 20, 44}}},
    {"one BIN per track",
     [](const Dossier& d, std::string& attendu) {
         ecrire(d / "01.bin", petitBoutiste(sons(1, 20)));
         ecrire(d / "02.bin", petitBoutiste(sons(2, 25)));
         ecrire(d / "disque.cue", "FILE \"01.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                  "FILE \"02.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n"
                                  "  INDEX 01 00:00:05\n");
         attendu = petitBoutiste(sons(1, 20)) + petitBoutiste(sons(2, 25));
         return "disque.cue";
     },
     {{1, 0, 0, 19}, {2, 20, 25, 44}}},
    {"one WAVE per track, and AIFF",
     [](const Dossier& d, std::string& attendu) {
         ecrireSon(d / "01.wav", sons(1, 20), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
         ecrireSon(d / "02.aiff", sons(2, 25), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
         ecrire(d / "disque.cue", "FILE \"01.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                  "FILE \"02.aiff\" AIFF\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
         attendu = petitBoutiste(sons(1, 20)) + petitBoutiste(sons(2, 25));
         return "disque.cue";
     },
     {{1, 0, 0, 19}, {2, 20, 20, 44}}},
    {"one FLAC for the whole disc",
     [](const Dossier& d, std::string& attendu) {
         std::vector<int16_t> s = sons(1, 20);
         ajouter(s, sons(2, 25));
         ajouter(s, sons(3, 10));
         ecrireSon(d / "disque.flac", s, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
         ecrire(d / "disque.cue",
                "FILE \"disque.flac\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                " TRACK 02 AUDIO\n  INDEX 00 00:00:18\n  INDEX 01 00:00:20\n"
                " TRACK 03 AUDIO\n  INDEX 01 00:00:45\n");
         attendu = petitBoutiste(s);
         return "disque.cue";
     },
     {{1, 0, 0, 17}, {2, 18, 20, 44}, {3, 45, 45, 54}}},
    {"a FLAC whose header tells no length",
     [](const Dossier& d, std::string& attendu) {
         std::vector<int16_t> s = sons(1, 20);
         ajouter(s, sons(2, 25));
         ecrireSon(d / "disque.flac", s, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
         sansLongueur(d / "disque.flac");
         ecrire(d / "disque.cue",
                "FILE \"disque.flac\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                " TRACK 02 AUDIO\n  INDEX 01 00:00:20\n");
         attendu = petitBoutiste(s);
         return "disque.cue";
     },
     {{1, 0, 0, 19}, {2, 20, 20, 44}}},
    {"gaps kept at the end of the previous file",
     [](const Dossier& d, std::string& attendu) {
         ecrireSon(d / "01.wav", sons(1, 30), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
         ecrireSon(d / "02.wav", sons(2, 20), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
         ecrire(d / "disque.cue", "FILE \"01.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                  " TRACK 02 AUDIO\n  INDEX 00 00:00:22\n"
                                  "FILE \"02.wav\" WAVE\n  INDEX 01 00:00:00\n");
         attendu = petitBoutiste(sons(1, 30)) + petitBoutiste(sons(2, 20));
         return "disque.cue";
     },
     {{1, 0, 0, 21}, {2, 22, 30, 49}}},
    {"data tracks first and last",
     [](const Dossier& d, std::string& attendu) {
         const std::string d1 = donnees('A', 20, 2048), d3 = donnees('a', 10, Octets);
         ecrire(d / "disque.bin", d1 + petitBoutiste(sons(2, 25)) + d3);
         ecrire(d / "disque.cue", "FILE \"disque.bin\" BINARY\n TRACK 01 MODE1/2048\n"
                                  "  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:00:20\n"
                                  " TRACK 03 MODE1/2352\n  INDEX 01 00:00:45\n");
         attendu = commeLecteur(d1, 2048) + petitBoutiste(sons(2, 25)) + d3;
         return "disque.cue";
     },
     {{1, 0, 0, 19, false}, {2, 20, 20, 44}, {3, 45, 45, 54, false}}},
    {"types misnamed: a WAVE called BINARY, a BIN called WAVE",
     [](const Dossier& d, std::string& attendu) {
         ecrireSon(d / "01.wav", sons(1, 20), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
         ecrire(d / "02.bin", petitBoutiste(sons(2, 25)));
         ecrire(d / "disque.cue", "FILE \"01.wav\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                  "FILE \"02.bin\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
         attendu = petitBoutiste(sons(1, 20)) + petitBoutiste(sons(2, 25));
         return "disque.cue";
     },
     {{1, 0, 0, 19}, {2, 20, 20, 44}}},
    {"file named in another case",
     [](const Dossier& d, std::string& attendu) {
         ecrire(d / "disque.bin", petitBoutiste(sons(1, 20)));
         ecrire(d / "Disque.cue", "FILE \"DISQUE.BIN\" BINARY\n TRACK 01 AUDIO\n"
                                  "  INDEX 01 00:00:00\n");
         attendu = petitBoutiste(sons(1, 20));
         return "Disque.cue";
     },
     {{1, 0, 0, 19}}},
    {"renamed rip: the sheet's own name",
     [](const Dossier& d, std::string& attendu) {
         ecrireSon(d / "Album.wav", sons(1, 20), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
         ecrire(d / "Album.cue", "FILE \"CDImage.wav\" WAVE\n TRACK 01 AUDIO\n"
                                 "  INDEX 01 00:00:00\n");
         attendu = petitBoutiste(sons(1, 20));
         return "Album.cue";
     },
     {{1, 0, 0, 19}}},
    {".toc of big-endian raw files, one per track, in a subfolder",
     [](const Dossier& d, std::string& attendu) {
         ::mkdir((d / "sons").c_str(), 0700);
         ecrire(d / "sons/01.raw", grosBoutiste(sons(1, 20)));
         ecrire(d / "sons/02.raw", grosBoutiste(sons(2, 25)));
         ecrire(d / "disque.toc", "CD_DA\n// made by hand\nTRACK AUDIO\nFILE \"sons/01.raw\" 0\n"
                                  "TRACK AUDIO\nPREGAP 00:00:05\nFILE \"sons/02.raw\" 0\n");
         attendu =
             petitBoutiste(sons(1, 20)) + petitBoutiste(silence(5)) + petitBoutiste(sons(2, 25));
         return "disque.toc";
     },
     {{1, 0, 0, 19}, {2, 20, 25, 49}}},
    {".toc of one raw file with SWAP, a byte offset, samples and START",
     [](const Dossier& d, std::string& attendu) {
         std::vector<int16_t> s = sons(1, 20);
         ajouter(s, sons(2, 25));
         ecrire(d / "disque.raw", "0123456789" + petitBoutiste(s));
         ecrire(d / "disque.toc", "TRACK AUDIO\nFILE \"disque.raw\" SWAP #10 0 11760\n"
                                  "TRACK AUDIO\nCOPY\nPRE_EMPHASIS\n"
                                  "FILE \"disque.raw\" SWAP #10 11760\nSTART 00:00:03\n");
         attendu = petitBoutiste(s);
         return "disque.toc";
     },
     {{1, 0, 0, 19}, {2, 20, 23, 44, true, true}}},
    {".toc of WAVE files with SILENCE and a part of a file",
     [](const Dossier& d, std::string& attendu) {
         ecrireSon(d / "01.wav", sons(1, 20), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
         ecrireSon(d / "02.wav", sons(2, 25), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
         ecrire(d / "disque.toc", "CD_DA\nTRACK AUDIO\nFILE \"01.wav\" 0\nTRACK AUDIO\n"
                                  "SILENCE 00:00:04\nSTART\nFILE \"02.wav\" 00:00:05 00:00:10\n");
         attendu = petitBoutiste(sons(1, 20)) + petitBoutiste(silence(4)) +
                   petitBoutiste(partie(sons(2, 25), 5, 10));
         return "disque.toc";
     },
     {{1, 0, 0, 19}, {2, 20, 24, 33}}},
    {".toc of DATAFILE audio: big-endian, little-endian with SWAP",
     [](const Dossier& d, std::string& attendu) {
         ecrire(d / "01.bin", grosBoutiste(sons(1, 20)));
         ecrire(d / "02.bin", petitBoutiste(sons(2, 25)));
         ecrire(d / "disque.toc", "CD_DA\nTRACK AUDIO\nDATAFILE \"01.bin\"\n"
                                  "TRACK AUDIO\nDATAFILE \"02.bin\" SWAP\n");
         attendu = petitBoutiste(sons(1, 20)) + petitBoutiste(sons(2, 25));
         return "disque.toc";
     },
     {{1, 0, 0, 19}, {2, 20, 20, 44}}},
    {".toc saved under a .cue name: its content decides",
     [](const Dossier& d, std::string& attendu) {
         ecrire(d / "disque.raw", grosBoutiste(sons(1, 20)));
         ecrire(d / "disque.cue", "CD_DA\nTRACK AUDIO\nFILE \"disque.raw\" 0\n");
         attendu = petitBoutiste(sons(1, 20));
         return "disque.cue";
     },
     {{1, 0, 0, 19}}},
    {"track-at-once .nrg (old footer): the 2-second gap is silence",
     [](const Dossier& d, std::string& attendu) {
         // Each entry's sector number counts the file's sectors, gaps left out.
         ecrire(d / "disque.nrg",
                neroTao({petitBoutiste(sons(1, 20)), petitBoutiste(sons(2, 25))}, {0, 20}, false));
         attendu =
             petitBoutiste(sons(1, 20)) + petitBoutiste(silence(150)) + petitBoutiste(sons(2, 25));
         return "disque.nrg";
     },
     {{1, 0, 0, 19}, {2, 20, 170, 194}}},
    {"track-at-once .nrg (NER5 footer, ETN2)",
     [](const Dossier& d, std::string& attendu) {
         ecrire(d / "disque.nrg",
                neroTao({petitBoutiste(sons(1, 20)), petitBoutiste(sons(2, 25))}, {0, 20}, true));
         attendu =
             petitBoutiste(sons(1, 20)) + petitBoutiste(silence(150)) + petitBoutiste(sons(2, 25));
         return "disque.nrg";
     },
     {{1, 0, 0, 19}, {2, 20, 170, 194}}},
    {"disc-at-once .nrg (DAOI, CUES flags)",
     [](const Dossier& d, std::string& attendu) {
         // Track 2 pre-emphasised (control 1), track 1 plain audio.
         std::string cues;
         for (const char* e : {"\x01\x01\x01\x00", "\x11\x02\x01\x00"})
             cues += std::string(e, 4) + std::string(4, '\0');
         ecrire(d / "disque.nrg",
                neroDao({{"", petitBoutiste(sons(1, 20))},
                         {petitBoutiste(sons(9, 10)), petitBoutiste(sons(2, 25))}},
                        false, cues));
         attendu =
             petitBoutiste(sons(1, 20)) + petitBoutiste(sons(9, 10)) + petitBoutiste(sons(2, 25));
         return "disque.nrg";
     },
     {{1, 0, 0, 19}, {2, 20, 30, 54, true, true}}},
    {"disc-at-once .nrg (DAOX, NER5 footer)",
     [](const Dossier& d, std::string& attendu) {
         ecrire(d / "disque.nrg", neroDao({{"", petitBoutiste(sons(1, 20))},
                                           {petitBoutiste(sons(9, 3)), petitBoutiste(sons(2, 25))}},
                                          true, ""));
         attendu =
             petitBoutiste(sons(1, 20)) + petitBoutiste(sons(9, 3)) + petitBoutiste(sons(2, 25));
         return "disque.nrg";
     },
     {{1, 0, 0, 19}, {2, 20, 23, 47}}},
};

std::unique_ptr<ImageDisque> ouvrir(const std::string& chemin, std::string& raison) {
    return ImageDisque::ouvrir(chemin, raison);
}

} // namespace

TEST(ImageLayouts, TableAndEverySampleAsADriveGivesThem) {
    // Relative names in images are found beside the image, not in the current folder.
    char ici[4096];
    ASSERT_NE(::getcwd(ici, sizeof ici), nullptr);
    ASSERT_EQ(::chdir("/"), 0);
    for (const Disposition& k : dispositions) {
        SCOPED_TRACE(k.nom);
        Dossier d;
        std::string attendu;
        const std::string nom = k.ecrire(d, attendu);
        std::string raison;
        const auto image = ouvrir(d / nom, raison);
        ASSERT_TRUE(image) << raison;
        const disc::Table& t = image->table();
        ASSERT_EQ(t.pistes.size(), k.pistes.size());
        for (size_t i = 0; i < k.pistes.size(); ++i) {
            const PisteVue& v = k.pistes[i];
            const disc::Piste& p = t.pistes[i];
            SCOPED_TRACE("track " + std::to_string(v.numero));
            EXPECT_EQ(p.numero, v.numero);
            EXPECT_EQ(p.index0, v.index0);
            EXPECT_EQ(p.index1, v.index1);
            EXPECT_EQ(p.fin, v.fin);
            EXPECT_EQ(p.audio, v.audio);
            EXPECT_EQ(p.preaccentuation, v.pre);
        }
        ASSERT_EQ(attendu.size() % Octets, 0u);
        const int secteurs = int(attendu.size() / Octets);
        EXPECT_EQ(t.leadOut, secteurs);
        // Read in odd-sized pieces so that reads cross every boundary.
        std::string lu(attendu.size(), '\x55');
        for (int s = 0; s < secteurs; s += 7) {
            const int n = std::min(7, secteurs - s);
            ASSERT_EQ(image->lire(s, n, reinterpret_cast<uint8_t*>(&lu[size_t(s) * Octets])), n)
                << "at sector " << s;
        }
        for (size_t i = 0; i < attendu.size(); ++i)
            if (lu[i] != attendu[i]) {
                ADD_FAILURE() << "first wrong byte in sector " << i / Octets << ", offset "
                              << i % Octets;
                break;
            }
        uint8_t apres[Octets];
        EXPECT_EQ(image->lire(secteurs, 1, apres), 0);
        EXPECT_EQ(image->lire(-1, 1, apres), 0);
    }
    ASSERT_EQ(::chdir(ici), 0);
}

TEST(ImageText, CdTextIsrcAndCatalogInTheSheetsCharacterSet) {
    const std::string corps = "CATALOG 0123456789012\r\nPERFORMER \"Les Tons\"\r\n"
                              "TITLE \"Été indien\"\r\nFILE \"d.bin\" BINARY\r\n"
                              "  TRACK 01 AUDIO\r\n    TITLE \"Fugue – €\"\r\n"
                              "    SONGWRITER \"Anne Süß\"\r\n    FLAGS DCP\r\n"
                              "    ISRC FRZ039800212\r\n    INDEX 01 00:00:00\r\n";
    const std::string cp1252 = versCp1252(corps);
    const struct {
        const char* nom;
        std::string feuille;
    } cas[] = {{"UTF-8", corps},
               {"UTF-8 with a byte-order mark", "\xef\xbb\xbf" + corps},
               {"Windows-1252", cp1252},
               {"UTF-16 little-endian", versUtf16(corps, false)},
               {"UTF-16 big-endian", versUtf16(corps, true)}};
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        Dossier d;
        ecrire(d / "d.bin", petitBoutiste(sons(1, 5)));
        ecrire(d / "d.cue", k.feuille);
        std::string raison;
        const auto image = ouvrir(d / "d.cue", raison);
        ASSERT_TRUE(image) << raison;
        const disc::Table& t = image->table();
        EXPECT_EQ(t.titre, "Été indien");
        EXPECT_EQ(t.interprete, "Les Tons");
        EXPECT_EQ(t.catalogue, "0123456789012");
        ASSERT_EQ(t.pistes.size(), 1u);
        EXPECT_EQ(t.pistes[0].titre, "Fugue – €");
        EXPECT_EQ(t.pistes[0].auteur, "Anne Süß");
        EXPECT_EQ(t.pistes[0].isrc, "FRZ039800212");
        EXPECT_TRUE(t.pistes[0].copiePermise);
        EXPECT_FALSE(t.pistes[0].preaccentuation);
    }
}

TEST(ImageText, TocCatalogAndIsrcKeptOnlyWhenWhole) {
    const struct {
        const char* nom;
        const char* catalogue;
        const char* isrc;
        bool gardes;
    } cas[] = {
        {"as they must be", "0123456789012", "FRZ039800212", true},
        {"too long", "01234567890123", "FRZ0398002123", false},
        {"too short", "012345678901", "FRZ03980021", false},
        {"control characters as octal escapes", "012345678901\\000", "FRZ03980021\\033", false},
        {"a letter in the number, a sign in the code", "012345678901A", "FRZ-39800212", false},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        Dossier d;
        ecrire(d / "d.raw", grosBoutiste(sons(1, 5)));
        ecrire(d / "d.toc", std::string("CD_DA\nCATALOG \"") + k.catalogue +
                                "\"\nTRACK AUDIO\nISRC \"" + k.isrc + "\"\nFILE \"d.raw\" 0\n");
        std::string raison;
        const auto image = ouvrir(d / "d.toc", raison);
        ASSERT_TRUE(image) << raison;
        const disc::Table& t = image->table();
        ASSERT_EQ(t.pistes.size(), 1u);
        EXPECT_EQ(t.catalogue, k.gardes ? k.catalogue : "");
        EXPECT_EQ(t.pistes[0].isrc, k.gardes ? k.isrc : "");
    }
}

namespace {

const std::string uneFeuille = "FILE \"d.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n";

struct Mauvaise {
    const char* nom;
    std::function<std::string(const Dossier&)> ecrire; // gives the image's name
    const char* raison;
};

std::string deuxWave(const Dossier& d, const std::string& second) {
    ecrireSon(d / "01.wav", sons(1, 5), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ecrire(d / "d.cue", "FILE \"01.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                        "FILE \"" +
                            second + "\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
    return "d.cue";
}

std::string feuille(const Dossier& d, const std::string& texte) {
    ecrire(d / "d.bin", petitBoutiste(sons(1, 20)));
    ecrire(d / "d.cue", texte);
    return "d.cue";
}

// A .toc over a raw big-endian file of 5 sectors.
std::string toc(const Dossier& d, const std::string& texte) {
    ecrire(d / "d.raw", grosBoutiste(sons(1, 5)));
    ecrire(d / "d.toc", texte);
    return "d.toc";
}

std::string nrg(const Dossier& d, const std::string& octets) {
    ecrire(d / "d.nrg", octets);
    return "d.nrg";
}

std::string daoi(uint8_t premiere, uint8_t derniere, size_t entrees, uint32_t fin) {
    std::string t = std::string(4, '\0') + std::string(16, '0');
    t += char(premiere);
    t += char(derniere);
    for (size_t i = 0; i < entrees; ++i) {
        t += std::string(12, '\0') + "\x09\x30\x07" + std::string(3, '\0');
        be32(t, 0);
        be32(t, 0);
        be32(t, fin);
    }
    return morceau("DAOI", t);
}

const Mauvaise mauvaises[] = {
    {"a missing audio file", [](const Dossier& d) { return deuxWave(d, "02.wav"); },
     "file 02.wav is missing"},
    {"a WAVE at 48 kHz",
     [](const Dossier& d) {
         ecrireSon(d / "02.wav", sons(2, 5), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
         return deuxWave(d, "02.wav");
     },
     "02.wav is 48000 Hz, not CD audio"},
    {"a mono WAVE",
     [](const Dossier& d) {
         ecrireSon(d / "02.wav", sons(2, 5), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1);
         return deuxWave(d, "02.wav");
     },
     "02.wav is mono, not CD audio"},
    {"a 24-bit WAVE",
     [](const Dossier& d) {
         ecrireSon(d / "02.wav", sons(2, 5), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
         return deuxWave(d, "02.wav");
     },
     "02.wav is 24-bit, not CD audio"},
    {"a truncated FLAC",
     [](const Dossier& d) {
         ecrireSon(d / "02.flac", sons(2, 200), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
         ::truncate((d / "02.flac").c_str(), 4000);
         return deuxWave(d, "02.flac");
     },
     "02.flac is truncated"},
    {"a file that is no audio at all",
     [](const Dossier& d) {
         ecrire(d / "02.wav", "not a sound");
         return deuxWave(d, "02.wav");
     },
     "02.wav is not an audio file that can be read"},
    {"a sheet naming itself",
     [](const Dossier& d) {
         ecrire(d / "d.cue", "FILE \"d.cue\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
         return std::string("d.cue");
     },
     "the sheet names itself"},
    {"a BIN of odd length",
     [](const Dossier& d) {
         ecrire(d / "d.bin", petitBoutiste(sons(1, 5)) + "x");
         ecrire(d / "d.cue", uneFeuille);
         return std::string("d.cue");
     },
     "d.bin has an odd length"},
    {"a sheet of 100 tracks",
     [](const Dossier& d) {
         std::string s = "FILE \"d.bin\" BINARY\n";
         for (int i = 1; i <= 100; ++i)
             s += " TRACK " + std::to_string(i) +
                  " AUDIO\n  INDEX 01 00:00:" + std::to_string(i % 20) + "\n";
         return feuille(d, s);
     },
     "track numbers do not rise from 1 to 99"},
    {"TRACK 99 then TRACK 02",
     [](const Dossier& d) {
         return feuille(d, "FILE \"d.bin\" BINARY\n TRACK 99 AUDIO\n  INDEX 01 00:00:00\n"
                           " TRACK 02 AUDIO\n  INDEX 01 00:00:10\n");
     },
     "track numbers do not rise from 1 to 99"},
    {"TRACK 02 twice",
     [](const Dossier& d) {
         return feuille(d, "FILE \"d.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                           " TRACK 02 AUDIO\n  INDEX 01 00:00:05\n"
                           " TRACK 02 AUDIO\n  INDEX 01 00:00:10\n");
     },
     "track numbers do not rise from 1 to 99 (line 6 of the sheet)"},
    {"TRACK 00",
     [](const Dossier& d) {
         return feuille(d, "FILE \"d.bin\" BINARY\n TRACK 00 AUDIO\n  INDEX 01 00:00:00\n");
     },
     "track numbers do not rise from 1 to 99"},
    {"a negative INDEX time",
     [](const Dossier& d) {
         return feuille(d, "FILE \"d.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 -1:00:00\n");
     },
     "no valid time"},
    {"an INDEX time with 75 frames",
     [](const Dossier& d) {
         return feuille(d, "FILE \"d.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:75\n");
     },
     "no valid time"},
    {"an INDEX far past the file",
     [](const Dossier& d) {
         return feuille(d, "FILE \"d.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                           " TRACK 02 AUDIO\n  INDEX 01 999:59:74\n");
     },
     "track 2 starts past the end of d.bin"},
    {"INDEX times going backwards",
     [](const Dossier& d) {
         return feuille(d, "FILE \"d.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:10\n"
                           " TRACK 02 AUDIO\n  INDEX 01 00:00:02\n");
     },
     "go backwards"},
    {"a track without INDEX 01",
     [](const Dossier& d) {
         return feuille(d, "FILE \"d.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 00 00:00:00\n");
     },
     "track 1 has no INDEX 01"},
    {"a sheet that is not text",
     [](const Dossier& d) {
         std::string s;
         for (int i = 0; i < 2000; ++i)
             s += char(i * 37 % 256);
         return feuille(d, s);
     },
     "not a cue sheet (not text)"},
    {"an empty sheet", [](const Dossier& d) { return feuille(d, ""); }, "no audio track"},
    {"data tracks only",
     [](const Dossier& d) {
         return feuille(d, "FILE \"d.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n");
     },
     "no audio track"},
    {"a BIN that is a FIFO",
     [](const Dossier& d) {
         ::mkfifo((d / "d.bin").c_str(), 0600);
         ecrire(d / "d.cue", uneFeuille);
         return std::string("d.cue");
     },
     "d.bin is not a plain file"},
    {"a BIN that is a folder",
     [](const Dossier& d) {
         ::mkdir((d / "d.bin").c_str(), 0700);
         ecrire(d / "d.cue", uneFeuille);
         return std::string("d.cue");
     },
     "d.bin is a folder"},
    {"a sheet that is a FIFO",
     [](const Dossier& d) {
         ::mkfifo((d / "d.cue").c_str(), 0600);
         return std::string("d.cue");
     },
     "d.cue is not a plain file"},
    {".toc whose raw file is a FIFO",
     [](const Dossier& d) {
         ::mkfifo((d / "d.raw").c_str(), 0600);
         ecrire(d / "d.toc", "CD_DA\nTRACK AUDIO\nFILE \"d.raw\" 0\n");
         return std::string("d.toc");
     },
     "d.raw is not a plain file"},
    {".toc with a word it does not know",
     [](const Dossier& d) { return toc(d, "CD_DA\nTRACK AUDIO\nFILE \"d.raw\" 0\nBOGUS\n"); },
     "unknown word 'BOGUS' (line 4 of the .toc)"},
    {".toc statement cut short: the line where it starts",
     [](const Dossier& d) {
         return toc(d, "TRACK AUDIO\nFILE \"d.raw\" 0\nINDEX\n\nTRACK AUDIO\n");
     },
     "INDEX without a time (line 3 of the .toc)"},
    {".toc ending inside a statement",
     [](const Dossier& d) { return toc(d, "TRACK AUDIO\nFILE \"d.raw\" 0\nPREGAP\n"); },
     "PREGAP without a length (line 3 of the .toc)"},
    {".toc naming a file with an empty name",
     [](const Dossier& d) {
         ecrire(d / "d.toc", "TRACK AUDIO\nFILE \"\" 0\n");
         return std::string("d.toc");
     },
     "FILE names no file (line 2 of the .toc)"},
    {".toc audio piece of half a frame followed by another",
     [](const Dossier& d) {
         ecrireSon(d / "d.wav", sons(1, 5), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
         return toc(d, "TRACK AUDIO\nDATAFILE \"d.raw\" 6\nFILE \"d.wav\" 0\n");
     },
     "d.raw is not whole stereo frames, and another piece follows it (line 2 of the .toc)"},
    {".toc whose part runs past its file",
     [](const Dossier& d) { return toc(d, "TRACK AUDIO\nFILE \"d.raw\" 0 00:01:00\n"); },
     "runs past the end of d.raw"},
    {".nrg without a footer", [](const Dossier& d) { return nrg(d, std::string(5000, 'x')); },
     "not a Nero image"},
    {".nrg whose footer points past its end",
     [](const Dossier& d) {
         std::string o(3000, '\0');
         o += "NERO";
         be32(o, 0xfffffff0u);
         return nrg(d, o);
     },
     "chunks lie outside the file"},
    {".nrg whose chunk runs past the end",
     [](const Dossier& d) {
         std::string c = "ETNF";
         be32(c, 1000);
         c += std::string(20, '\0');
         return nrg(d, nero(std::string(Octets * 4, '\0'), c, false));
     },
     "a chunk of the Nero image runs past its end"},
    {".nrg claiming a huge chunk",
     [](const Dossier& d) {
         std::string c = "DAOX";
         be32(c, 0xffffffffu);
         return nrg(d, nero(std::string(Octets * 4, '\0'), c, true));
     },
     "a chunk of the Nero image runs past its end"},
    {".nrg claiming 99 tracks in a short list",
     [](const Dossier& d) {
         return nrg(d, nero(std::string(Octets * 4, '\0'), daoi(1, 99, 2, Octets * 4), false));
     },
     "track list is cut short"},
    {".nrg whose track ends past the data",
     [](const Dossier& d) {
         return nrg(d, nero(std::string(Octets * 4, '\0'), daoi(1, 1, 1, 0x7fffffff), false));
     },
     "track 1 lies outside the image's data"},
    {".nrg whose tracks do not rise",
     [](const Dossier& d) {
         return nrg(d, nero(std::string(Octets * 4, '\0'), daoi(5, 2, 0, 0), false));
     },
     "track numbers do not rise"},
    {".nrg track-at-once track with a huge start",
     [](const Dossier& d) {
         std::string t;
         for (uint32_t v : {0u, uint32_t(Octets), 7u, 0x7ffffff0u, 0u})
             be32(t, v);
         return nrg(d, nero(std::string(Octets, '\0'), morceau("ETNF", t), false));
     },
     "track 1 lies outside the image's data"},
    {".nrg with a track list that is not whole",
     [](const Dossier& d) {
         return nrg(d,
                    nero(std::string(Octets, '\0'), morceau("ETNF", std::string(30, '\0')), false));
     },
     "track list is not whole"},
    {"not an image at all",
     [](const Dossier& d) {
         ecrire(d / "d.mp3", "x");
         return std::string("d.mp3");
     },
     "not a disc image"},
};

} // namespace

TEST(ImageRefused, EachBadImageGivesItsReason) {
    for (const Mauvaise& k : mauvaises) {
        SCOPED_TRACE(k.nom);
        Dossier d;
        const std::string nom = k.ecrire(d);
        std::string raison;
        const auto image = ouvrir(d / nom, raison);
        EXPECT_FALSE(image);
        EXPECT_NE(raison.find(k.raison), std::string::npos) << "reason: " << raison;
        EXPECT_EQ(raison.find('\n'), std::string::npos);
    }
}

namespace {

// What the readers ask of libsndfile, counted on the way: the cost of opening an image is
// told by the files opened and the frames decoded, not by a clock.
int ouverturesSon = 0;
int64_t tramesDecodees = 0;

} // namespace

extern "C" SNDFILE* sf_open_fd(int fd, int mode, SF_INFO* info, int fermer) {
    static const auto vraie =
        reinterpret_cast<SNDFILE* (*)(int, int, SF_INFO*, int)>(::dlsym(RTLD_NEXT, "sf_open_fd"));
    ++ouverturesSon;
    return vraie(fd, mode, info, fermer);
}

extern "C" sf_count_t sf_readf_short(SNDFILE* f, short* tampon, sf_count_t trames) {
    static const auto vraie = reinterpret_cast<sf_count_t (*)(SNDFILE*, short*, sf_count_t)>(
        ::dlsym(RTLD_NEXT, "sf_readf_short"));
    const sf_count_t lues = vraie(f, tampon, trames);
    tramesDecodees += std::max<sf_count_t>(lues, 0);
    return lues;
}

// Files whose header tells no length, named once or over and over, in hostile sheets: each
// is opened once and decoded at most once, no further than a disc holds, and a sheet refused
// for a fault of its own decodes nothing.
TEST(ImageRefused, AFileOfUnknownLengthIsOpenedAndDecodedAtMostOnce) {
    constexpr int64_t disque = disc::image::SecteursMax * Trames;
    auto flac = [](const Dossier& d, const std::string& nom) {
        ecrireSon(d / nom, sons(1, 20), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        sansLongueur(d / nom);
    };
    const struct {
        const char* nom;
        std::function<std::string(const Dossier&)> ecrire; // gives the image's name
        int ouvertures;                                    // files opened
        int64_t auPlus;                                    // frames decoded at most
        const char* raison;                                // none: it opens, with this lead-out
        int32_t leadOut = 0;
    } cas[] = {
        {"named once",
         [&](const Dossier& d) {
             flac(d, "z.flac");
             ecrire(d / "d.cue", "FILE \"z.flac\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
             return std::string("d.cue");
         },
         1, 20 * Trames, nullptr, 20},
        {"named in ten FILE lines of a cue sheet",
         [&](const Dossier& d) {
             flac(d, "z.flac");
             std::string s;
             for (int i = 1; i <= 10; ++i)
                 s += "FILE \"z.flac\" WAVE\n TRACK " + std::to_string(i) +
                      " AUDIO\n  INDEX 01 00:00:00\n";
             ecrire(d / "d.cue", s);
             return std::string("d.cue");
         },
         1, 20 * Trames, nullptr, 200},
        {"named with ten offsets in a .toc",
         [&](const Dossier& d) {
             flac(d, "z.wav"); // the .toc reads only .wav names as sound files
             std::string s = "CD_DA\nTRACK AUDIO\n";
             for (int k = 0; k < 10; ++k)
                 s += "AUDIOFILE \"z.wav\" #" + std::to_string(k) + " 0 1\n";
             ecrire(d / "d.toc", s);
             return std::string("d.toc");
         },
         1, 20 * Trames, nullptr, 1},
        {"longer than any disc",
         [](const Dossier& d) {
             flacMuet(d / "z.flac", disque + 75 * Trames);
             ecrire(d / "d.cue", "FILE \"z.flac\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
             return std::string("d.cue");
         },
         1, disque + 75 * Trames, "z.flac is longer than any disc"},
        {"after a BIN that leaves a minute of room: decoded no further than the room",
         [](const Dossier& d) {
             ecrire(d / "d.bin", "");
             ::truncate((d / "d.bin").c_str(), (disque / Trames - 60 * 75) * Octets); // sparse
             flacMuet(d / "z.flac", 60 * 60 * 75 * Trames);
             ecrire(d / "d.cue", "FILE \"d.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                 "FILE \"z.flac\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
             return std::string("d.cue");
         },
         1, 60 * 75 * Trames + 4096, "the image is longer than any disc"},
        {"before a missing file of the sheet",
         [&](const Dossier& d) {
             flac(d, "z.flac");
             ecrire(d / "d.cue", "FILE \"z.flac\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                 "FILE \"02.wav\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
             return std::string("d.cue");
         },
         1, 0, "file 02.wav is missing"},
        {"before a fault of the .toc",
         [&](const Dossier& d) {
             flac(d, "z.wav");
             ecrire(d / "d.toc", "CD_DA\nTRACK AUDIO\nAUDIOFILE \"z.wav\" 0\nBOGUS\n");
             return std::string("d.toc");
         },
         1, 0, "unknown word 'BOGUS' (line 4 of the .toc)"},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        Dossier d;
        const std::string nom = k.ecrire(d);
        ouverturesSon = 0;
        tramesDecodees = 0;
        std::string raison;
        const auto image = ouvrir(d / nom, raison);
        EXPECT_EQ(ouverturesSon, k.ouvertures);
        EXPECT_LE(tramesDecodees, k.auPlus);
        if (k.raison) {
            EXPECT_FALSE(image);
            EXPECT_EQ(raison, k.raison);
        } else {
            ASSERT_TRUE(image) << raison;
            EXPECT_EQ(image->table().leadOut, k.leadOut);
        }
    }
}

TEST(ImageReads, AFileCutShortAfterOpeningFailsTheReadWithSilenceNotOldData) {
    Dossier d;
    ecrire(d / "d.bin", petitBoutiste(sons(1, 20)));
    ecrire(d / "d.cue", uneFeuille);
    std::string raison;
    const auto image = ouvrir(d / "d.cue", raison);
    ASSERT_TRUE(image) << raison;
    ASSERT_EQ(::truncate((d / "d.bin").c_str(), 10 * Octets + 100), 0);
    std::vector<uint8_t> tampon(size_t(20) * Octets, 0x55);
    EXPECT_EQ(image->lire(0, 20, tampon.data()), 10);
    const std::string attendu = petitBoutiste(sons(1, 10));
    EXPECT_EQ(std::string(tampon.begin(), tampon.begin() + long(attendu.size())), attendu);
    EXPECT_TRUE(std::all_of(tampon.begin() + long(attendu.size()), tampon.end(),
                            [](uint8_t o) { return o == 0; }));
    EXPECT_EQ(image->lire(12, 3, tampon.data()), 0);
}

TEST(ImageProbe, TheContentTellsTheLayoutWhateverTheName) {
    using disc::Disposition;
    const std::string toc = "// by hand\nCD_DA\nTRACK AUDIO\nFILE \"d.raw\" 0\n";
    const struct {
        const char* nom;
        std::function<std::string(const Dossier&)> ecrire; // gives the file's name
        Disposition attendue;
    } cas[] = {
        {"a cue sheet", [](const Dossier& d) { return feuille(d, uneFeuille); }, Disposition::Cue},
        {"a cue sheet in UTF-16 named .txt",
         [](const Dossier& d) {
             ecrire(d / "d.txt", versUtf16(uneFeuille, true));
             return std::string("d.txt");
         },
         Disposition::Cue},
        {"a .toc named .cue",
         [&](const Dossier& d) {
             ecrire(d / "d.cue", toc);
             return std::string("d.cue");
         },
         Disposition::Toc},
        {"a Nero image named .iso",
         [](const Dossier& d) {
             ecrire(d / "d.iso", nero(std::string(Octets, '\0'), "", false));
             return std::string("d.iso");
         },
         Disposition::Nrg},
        {"a Nero image with the NER5 footer named .bin",
         [](const Dossier& d) {
             ecrire(d / "d.bin", nero(std::string(Octets, '\0'), "", true));
             return std::string("d.bin");
         },
         Disposition::Nrg},
        {"text with FILE but no TRACK named .cue",
         [](const Dossier& d) { return feuille(d, "FILE \"d.bin\" BINARY\n"); },
         Disposition::Aucune},
        {"an empty file named .toc",
         [](const Dossier& d) {
             ecrire(d / "d.toc", "");
             return std::string("d.toc");
         },
         Disposition::Aucune},
        {"a sound named .nrg",
         [](const Dossier& d) {
             ecrireSon(d / "d.nrg", sons(1, 5), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
             return std::string("d.nrg");
         },
         Disposition::Aucune},
        {"a FIFO named .cue",
         [](const Dossier& d) {
             ::mkfifo((d / "d.cue").c_str(), 0600);
             return std::string("d.cue");
         },
         Disposition::Aucune},
        {"a folder named .toc",
         [](const Dossier& d) {
             ::mkdir((d / "d.toc").c_str(), 0700);
             return std::string("d.toc");
         },
         Disposition::Aucune},
        {"a missing file", [](const Dossier&) { return std::string("d.cue"); },
         Disposition::Aucune},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        Dossier d;
        EXPECT_EQ(disc::sonder(d / k.ecrire(d)), k.attendue);
    }
}
