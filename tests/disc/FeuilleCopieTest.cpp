// The cue sheet of a copy, one FLAC per audio track, opened back by the image reader: the
// same table (tracks, flags, texts, lead-out), the same identifiers and every sample where it
// was on the disc.
#include "disc/FeuilleCopie.h"
#include "disc/Identifiants.h"
#include "disc/ImageDisque.h"
#include "tests/disc/Fixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <functional>
#include <sstream>

using namespace fixtures;
using namespace disc;

namespace {

Piste piste(int numero, int32_t index0, int32_t index1, int32_t fin, bool audio = true) {
    Piste p;
    p.numero = numero;
    p.index0 = index0;
    p.index1 = index1;
    p.fin = fin;
    p.audio = audio;
    return p;
}

Table table(std::vector<Piste> pistes, int32_t leadOut) {
    Table t;
    t.pistes = std::move(pistes);
    t.leadOut = leadOut;
    return t;
}

// One line a track, so that a difference shows where it is.
std::string decrire(const Table& t) {
    std::ostringstream o;
    o << "lead-out " << t.leadOut << " catalogue " << t.catalogue << " sessions "
      << t.sessions.size() << " [" << t.titre << "] [" << t.interprete << "] [" << t.auteur
      << "]\n";
    for (const Piste& p : t.pistes)
        o << p.numero << (p.audio ? " audio " : " data ") << p.index0 << ' ' << p.index1 << ' '
          << p.fin << (p.preaccentuation ? " PRE" : "") << (p.copiePermise ? " DCP" : "") << ' '
          << p.isrc << " [" << p.titre << "] [" << p.interprete << "] [" << p.auteur << "]\n";
    return o.str();
}

struct Cas {
    const char* nom;
    Table table;
    bool cachee; // the audio before track 1's INDEX 01 copied
    // What the sheet cannot tell, as the table read back has it instead.
    std::function<void(Table&)> relue;
};

std::vector<Cas> cas() {
    std::vector<Cas> c;
    c.push_back({"plain",
                 table({piste(1, 0, 0, 29), piste(2, 30, 30, 54), piste(3, 55, 55, 74)}, 75), false,
                 nullptr});
    // Track 2's pregap lies at the end of track 1's file, track 3's at the end of track 2's.
    c.push_back({"pregaps",
                 table({piste(1, 0, 0, 29), piste(2, 30, 40, 59), piste(3, 60, 65, 84)}, 85), false,
                 nullptr});
    // Track 1 starts 30 sectors in: that audio is a file of its own.
    c.push_back(
        {"hidden track", table({piste(1, 0, 30, 49), piste(2, 50, 55, 79)}, 80), true, nullptr});
    // The same, its audio not copied: silence the sheet gives, in no file.
    c.push_back({"first pregap not copied", table({piste(1, 0, 30, 49), piste(2, 50, 50, 69)}, 70),
                 false, nullptr});
    {
        Table t = table({piste(1, 0, 0, 19), piste(2, 20, 25, 44), piste(3, 45, 45, 64)}, 65);
        t.pistes[0].preaccentuation = true;
        t.pistes[1].preaccentuation = t.pistes[1].copiePermise = true;
        t.pistes[2].copiePermise = true;
        c.push_back({"pre-emphasis and copy permitted", t, false, nullptr});
    }
    {
        Table t = table({piste(1, 0, 0, 19), piste(2, 20, 20, 39)}, 40);
        t.catalogue = "0724384960650";
        t.pistes[0].isrc = "GBAYE9200070";
        t.pistes[1].isrc = "USRC17607839";
        c.push_back({"catalogue and ISRC", t, false, nullptr});
    }
    {
        Table t = table({piste(1, 0, 0, 19), piste(2, 20, 22, 39), piste(3, 40, 40, 59)}, 60);
        t.titre = "L'\"Été\" à Kyōto — 東京";
        t.interprete = "Ensemble \"Ψ\"";
        t.auteur = "Björk";
        t.pistes[0].titre = "\"Quoted\" from the start";
        t.pistes[0].interprete = "Mötley \"Crüe\"";
        t.pistes[1].titre = "Ünïcödé 🎵 (\"live\")";
        t.pistes[1].auteur = "Ли \"Бо\"";
        t.pistes[2].titre = "12\" single, line\nbreak\tand tab";
        c.push_back({"texts with quotes and beyond Latin-1", t, false, [](Table& r) {
                         r.titre = "L'“Été” à Kyōto — 東京";
                         r.interprete = "Ensemble “Ψ”";
                         r.pistes[0].titre = "“Quoted” from the start";
                         r.pistes[0].interprete = "Mötley “Crüe”";
                         r.pistes[1].titre = "Ünïcödé 🎵 (“live”)";
                         r.pistes[1].auteur = "Ли “Бо”";
                         r.pistes[2].titre = "12” single, line break and tab";
                     }});
    }
    // Data first (mixed mode): no file holds it.
    {
        Table t =
            table({piste(1, 0, 0, 39, false), piste(2, 40, 40, 59), piste(3, 60, 63, 79)}, 80);
        t.pistes[0].titre = "Data";
        c.push_back({"data track first", t, false, nullptr});
    }
    // An enhanced disc: its data session after the audio session's lead-out, lead-in and gap.
    {
        const int32_t donnees = 50 + EcartDeSession;
        Table t = table({piste(1, 0, 0, 24), piste(2, 25, 27, 49),
                         piste(3, donnees, donnees, donnees + 29, false)},
                        donnees + 30);
        t.sessions = {donnees};
        // The gap before the data is the data track's pregap in the sheet; and no sheet tells
        // where a session starts.
        c.push_back({"data session after the audio", t, false, [](Table& r) {
                         r.pistes[2].index0 = 50;
                         r.sessions.clear();
                     }});
    }
    return c;
}

// Writes the copy's files (FLAC through libsndfile) and its sheet; gives the sheet's path
// and what the image should read, sector after sector.
std::string copier(const Dossier& d, const Table& t, bool cachee, std::string& attendu) {
    const std::vector<int16_t> disque = sons(7, t.leadOut);
    attendu.assign(size_t(t.leadOut) * Octets, '\0');
    std::vector<FichierCopie> fichiers = fichiersDeCopie(t, cachee);
    for (FichierCopie& f : fichiers) {
        f.nom = (f.piste < 10 ? "0" : "") + std::to_string(f.piste) + " - Été à l'aube.flac";
        const std::vector<int16_t> s = partie(disque, f.debut, f.fin - f.debut + 1);
        EXPECT_TRUE(ecrireSon(d / f.nom, s, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
        attendu.replace(size_t(f.debut) * Octets, s.size() * 2, petitBoutiste(s));
    }
    std::string raison;
    const std::string feuille = feuilleDeCopie(t, fichiers, raison);
    EXPECT_EQ(raison, "");
    ecrire(d / "copie.cue", feuille);
    return d / "copie.cue";
}

} // namespace

TEST(CopySheet, ReadBackAsTheSameDisc) {
    for (const Cas& c : cas()) {
        SCOPED_TRACE(c.nom);
        Dossier d;
        std::string attendu;
        const std::string feuille = copier(d, c.table, c.cachee, attendu);
        std::string raison;
        const std::unique_ptr<ImageDisque> image = ImageDisque::ouvrir(feuille, raison);
        ASSERT_TRUE(image) << raison;
        Table relue = image->table();
        Table voulue = c.table;
        if (c.relue)
            c.relue(voulue);
        EXPECT_EQ(decrire(relue), decrire(voulue));
        EXPECT_EQ(relue, voulue);

        relue.sessions = c.table.sessions;
        const IdentifiantsDisque ids = identifier(c.table);
        ASSERT_TRUE(ids.musicBrainz && ids.accurateRip);
        EXPECT_EQ(identifier(relue), ids);

        std::string lu(attendu.size(), '\x55');
        ASSERT_EQ(image->lire(0, c.table.leadOut, reinterpret_cast<uint8_t*>(lu.data())),
                  c.table.leadOut);
        for (int32_t s = 0; s < c.table.leadOut; ++s)
            ASSERT_EQ(lu.compare(size_t(s) * Octets, Octets, attendu, size_t(s) * Octets, Octets),
                      0)
                << "sector " << s;
    }
}

TEST(CopySheet, HiddenTrackFileOnlyWhenTrackOneStartsLater) {
    const Table tard = table({piste(1, 0, 30, 49), piste(2, 50, 55, 79)}, 80);
    EXPECT_EQ(fichiersDeCopie(tard, true),
              (std::vector<FichierCopie>{{0, 0, 29, ""}, {1, 30, 54, ""}, {2, 55, 79, ""}}));
    EXPECT_EQ(fichiersDeCopie(tard, false),
              (std::vector<FichierCopie>{{1, 30, 54, ""}, {2, 55, 79, ""}}));
    const Table tot = table({piste(1, 0, 0, 49)}, 50);
    EXPECT_EQ(fichiersDeCopie(tot, true), (std::vector<FichierCopie>{{1, 0, 49, ""}}));
}

TEST(CopySheet, RefusedWithItsReason) {
    const Table t = table({piste(1, 0, 0, 29), piste(2, 30, 35, 54)}, 55);
    auto nommes = [](std::vector<FichierCopie> f) {
        for (FichierCopie& x : f)
            x.nom = "piste " + std::to_string(x.piste) + ".flac";
        return f;
    };
    auto avecNom = [&](const std::string& nom) {
        std::vector<FichierCopie> f = nommes(fichiersDeCopie(t, false));
        f[1].nom = nom;
        return f;
    };
    const struct {
        const char* nom;
        Table table;
        std::vector<FichierCopie> fichiers;
        const char* raison;
    } refus[] = {
        {"no audio",
         table({piste(1, 0, 0, 29, false)}, 30),
         {},
         "the disc has no audio track to copy"},
        {"a file missing", t, nommes({fichiersDeCopie(t, false)[0]}),
         "the files are not those of the disc's audio tracks"},
        {"the pregap in the track's own file", t, nommes({{1, 0, 29, ""}, {2, 30, 54, ""}}),
         "the files are not those of the disc's audio tracks"},
        {"a hidden track where there is none", t,
         nommes({{0, 0, 0, ""}, {1, 0, 29, ""}, {2, 30, 54, ""}}),
         "the files are not those of the disc's audio tracks"},
        {"a quote in a name", t, avecNom("a \"b\".flac"),
         "the file name \"a \"b\".flac\" cannot be written in a cue sheet"},
        {"a backslash", t, avecNom("a\\b.flac"),
         "the file name \"a\\b.flac\" cannot be written in a cue sheet"},
        {"a folder", t, avecNom("a/b.flac"),
         "the file name \"a/b.flac\" cannot be written in a cue sheet"},
        {"a line break", t, avecNom("a\nb.flac"),
         "the file name \"a\nb.flac\" cannot be written in a cue sheet"},
        {"no name", t, avecNom(""), "the file name \"\" cannot be written in a cue sheet"},
    };
    for (const auto& r : refus) {
        SCOPED_TRACE(r.nom);
        std::string raison;
        EXPECT_EQ(feuilleDeCopie(r.table, r.fichiers, raison), "");
        EXPECT_EQ(raison, r.raison);
    }
}
