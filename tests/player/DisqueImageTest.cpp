// A disc image seen through Disque, as the device sees it: its tracks, its CD-Text and,
// for the command line, why an image that cannot play is left out.
#include "player/Disque.h"
#include "tests/disc/Fixtures.h"

#include <QFile>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using namespace fixtures;

TEST(DisqueImage, TracksAndCdTextOfASheetInEachCharacterSet) {
    const std::string texte = "TITLE \"Été indien\"\r\nPERFORMER \"Les Tons\"\r\n"
                              "FILE \"d.bin\" BINARY\r\n  TRACK 03 AUDIO\r\n"
                              "    TITLE \"Fugue – €\"\r\n    FLAGS PRE\r\n"
                              "    INDEX 01 00:00:00\r\n  TRACK 04 MODE1/2352\r\n"
                              "    INDEX 01 00:00:10\r\n  TRACK 05 AUDIO\r\n"
                              "    PERFORMER \"Anne Süß\"\r\n    INDEX 01 00:00:15\r\n";
    const std::string cp1252 = versCp1252(texte);
    for (const std::string& feuille : {"\xef\xbb\xbf" + texte, cp1252}) {
        SCOPED_TRACE(feuille == cp1252 ? "Windows-1252" : "UTF-8 with a byte-order mark");
        Dossier d;
        ecrire(d / "d.bin", petitBoutiste(sons(1, 20)));
        ecrire(d / "d.cue", feuille);
        player::Disque disque;
        ASSERT_TRUE(disque.ouvrir(QString::fromStdString(d / "d.cue")));
        EXPECT_FALSE(disque.lecteur());
        const disc::Table table = disque.table();
        struct Entendue {
            int numero;
            int32_t debut, fin;
            bool audio, preaccentuation;
            bool operator==(const Entendue&) const = default;
        };
        std::vector<Entendue> pistes;
        for (const disc::Piste& p : table.pistes)
            pistes.push_back(
                {p.numero, p.index1, table.finEntendue(p), table.audible(p), p.preaccentuation});
        const std::vector<Entendue> attendues{
            {3, 0, 9, true, true}, {4, 10, 14, false, false}, {5, 15, 19, true, false}};
        EXPECT_EQ(pistes, attendues);
        EXPECT_EQ(QString::fromStdString(table.titre), QStringLiteral("Été indien"));
        EXPECT_EQ(QString::fromStdString(table.interprete), QStringLiteral("Les Tons"));
        ASSERT_EQ(table.pistes.size(), 3u);
        EXPECT_EQ(QString::fromStdString(table.pistes[0].titre), QStringLiteral("Fugue – €"));
        EXPECT_EQ(QString::fromStdString(table.pistes[2].interprete), QStringLiteral("Anne Süß"));
    }
}

TEST(DisqueImage, AnImageThatCannotPlayIsNotListedAndSaysWhy) {
    Dossier d;
    ecrire(d / "bon.bin", petitBoutiste(sons(1, 5)));
    ecrire(d / "bon.cue", "FILE \"bon.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    ecrire(d / "manque.cue", "FILE \"01.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    ecrire(d / "donnees.cue",
           "FILE \"bon.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n");
    const struct {
        const char* nom;
        bool lisible;
        const char* raison;
    } cas[] = {{"bon.cue", true, ""},
               {"manque.cue", false, "file 01.wav is missing"},
               {"donnees.cue", false, "no audio track"},
               {"absent.toc", false, "file absent.toc is missing"},
               {"bon.bin", false, "not a disc image"}};
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        QString raison = QStringLiteral("old");
        EXPECT_EQ(player::imageLisible(QString::fromStdString(d / k.nom), &raison), k.lisible);
        EXPECT_TRUE(raison.startsWith(QLatin1String(k.raison))) << raison.toStdString();
        if (k.lisible) {
            EXPECT_TRUE(raison.isEmpty());
        }
    }
}

// The image read to check a disc is the one the device plays, once; a sheet changed since
// the check is read again.
TEST(DisqueImage, TheCheckedImageIsPlayedFromTheSameReadingUnlessTheSheetChanged) {
    Dossier d;
    ecrire(d / "un.bin", petitBoutiste(sons(1, 5)));
    const std::string feuille = "FILE \"un.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n";
    ecrire(d / "un.cue", feuille);
    const QString chemin = QString::fromStdString(d / "un.cue");
    const struct {
        const char* quoi;
        std::function<void()> entre;
        bool gardee;
    } cas[] = {
        {"unchanged", [] {}, true},
        {"the sheet rewritten", [&] { ecrire(d / "un.cue", feuille + "REM autre\n"); }, false},
        {"the sheet removed", [&] { std::remove((d / "un.cue").c_str()); }, false},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.quoi);
        ecrire(d / "un.cue", feuille);
        ASSERT_TRUE(player::imageLisible(chemin));
        k.entre();
        EXPECT_EQ(player::imageVerifiee(chemin) != nullptr, k.gardee);
        EXPECT_EQ(player::imageVerifiee(chemin), nullptr); // given once
    }
}
