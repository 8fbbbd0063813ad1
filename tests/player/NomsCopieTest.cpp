// The names of a copy: what Linux and a FAT or NTFS stick both take, never longer than a
// name may be, and a folder of its own for each copy.
#include "player/NomsCopie.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace player;

namespace {

QString fois(const QString& s, int n) {
    return s.repeated(n);
}

} // namespace

TEST(CopyNames, TrackFiles) {
    const struct {
        int numero;
        QString titre, attendu;
    } cas[] = {
        {1, QStringLiteral("Help!"), QStringLiteral("01 - Help!.flac")},
        {12, QStringLiteral("AC/DC: Live?"), QStringLiteral("12 - AC_DC_ Live_.flac")},
        {5, QStringLiteral("<a|b>*\"c\"\\d"), QStringLiteral("05 - _a_b___c__d.flac")},
        {4, QStringLiteral("a\tb\nc") + QChar(0) + QChar(0x7f) + QChar(0x85) + QStringLiteral("d"),
         QStringLiteral("04 - a_b_c___d.flac")},
        {7, QStringLiteral("Été à Kyōto 東京 🎵"), QStringLiteral("07 - Été à Kyōto 東京 🎵.flac")},
        // Dots at the end of the title are followed by the extension: they stay.
        {6, QStringLiteral("Etc..."), QStringLiteral("06 - Etc....flac")},
        {3, QString(), QStringLiteral("Piste 03.flac")},
        {3, QStringLiteral("  "), QStringLiteral("Piste 03.flac")},
        {0, QStringLiteral("Caché"), QStringLiteral("00 - Caché.flac")},
        {99, QStringLiteral("Fin"), QStringLiteral("99 - Fin.flac")},
        // Cut to 255 bytes with the extension whole, between characters of 2, 3 and 4 bytes.
        {8, fois(QStringLiteral("é"), 300),
         QStringLiteral("08 - ") + fois(QStringLiteral("é"), 122) + QStringLiteral(".flac")},
        {9, fois(QStringLiteral("東"), 100),
         QStringLiteral("09 - ") + fois(QStringLiteral("東"), 81) + QStringLiteral(".flac")},
        {10, fois(QStringLiteral("🎵"), 70),
         QStringLiteral("10 - ") + fois(QStringLiteral("🎵"), 61) + QStringLiteral(".flac")},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.attendu.toStdString());
        const QString nom = nomDePiste(c.numero, c.titre);
        EXPECT_EQ(nom, c.attendu);
        EXPECT_LE(nom.toUtf8().size(), 255);
    }
}

TEST(CopyNames, AnyName) {
    const struct {
        QString nom, attendu;
    } cas[] = {
        {QStringLiteral("AC/DC"), QStringLiteral("AC_DC")},
        {QString(), QStringLiteral("_")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".."), QStringLiteral("_")},
        {QStringLiteral("...And Justice for All"), QStringLiteral("_..And Justice for All")},
        {QStringLiteral("Live. . "), QStringLiteral("Live")},
        {QStringLiteral("CON"), QStringLiteral("CON_")},
        {QStringLiteral("nul"), QStringLiteral("nul_")},
        {QStringLiteral("Com1"), QStringLiteral("Com1_")},
        {QStringLiteral("LPT9.txt"), QStringLiteral("LPT9_.txt")},
        {QStringLiteral("Con Funk Shun"), QStringLiteral("Con Funk Shun")},
        {QStringLiteral("COM10"), QStringLiteral("COM10")},
        {QStringLiteral("A") + QChar(0) + QStringLiteral("B"), QStringLiteral("A_B")},
        // Cut, then the space before the cut dropped.
        {fois(QStringLiteral("a"), 254) + QStringLiteral(" bc"), fois(QStringLiteral("a"), 254)},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom.toStdString());
        EXPECT_EQ(nomDeFichier(c.nom), c.attendu);
    }
}

TEST(CopyNames, AlbumFolders) {
    const struct {
        const char* nom;
        AlbumCopie album;
        QString attendu;
    } cas[] = {
        {"known",
         {QStringLiteral("Pink Floyd"), QStringLiteral("The Wall"), 1979, 0, 0, {}},
         QStringLiteral("Pink Floyd/1979 - The Wall")},
        {"second of two",
         {QStringLiteral("Pink Floyd"), QStringLiteral("The Wall"), 1979, 2, 2, {}},
         QStringLiteral("Pink Floyd/1979 - The Wall (CD 2)")},
        {"one of one",
         {QStringLiteral("Björk"), QStringLiteral("Homogenic"), 1997, 1, 1, {}},
         QStringLiteral("Björk/1997 - Homogenic")},
        {"number without a set",
         {QStringLiteral("X"), QStringLiteral("Y"), 2001, 3, 0, {}},
         QStringLiteral("X/2001 - Y")},
        {"no year",
         {QStringLiteral("AC/DC"), QStringLiteral("Live: 1992?"), 0, 0, 0, {}},
         QStringLiteral("AC_DC/Live_ 1992_")},
        {"no artist",
         {{}, QStringLiteral("Bande originale"), 2010, 0, 0, {}},
         QStringLiteral("Artiste inconnu/2010 - Bande originale")},
        {"unknown disc",
         {{}, {}, 0, 0, 0, QStringLiteral("49HHV7Eb8UKF3aQiNmu1GR8vKTY-")},
         QStringLiteral("Disque inconnu 49HHV7Eb8UKF3aQiNmu1GR8vKTY-")},
        {"unknown disc, artist alone",
         {QStringLiteral("Someone"), {}, 1990, 0, 0, QStringLiteral("abc.")},
         QStringLiteral("Disque inconnu abc")},
        // The set's number kept when the title is cut.
        {"long title of a set",
         {QStringLiteral("A"), fois(QStringLiteral("t"), 300), 1999, 2, 3, {}},
         QStringLiteral("A/1999 - ") + fois(QStringLiteral("t"), 255 - 7 - 7) +
             QStringLiteral(" (CD 2)")},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(dossierDAlbum(c.album), c.attendu);
    }
}

TEST(CopyNames, EachCopyInAFolderOfItsOwn) {
    QTemporaryDir dossier;
    const QString racine = dossier.path() + QStringLiteral("/Musique/Copies");
    const AlbumCopie wall{QStringLiteral("Pink Floyd"), QStringLiteral("The Wall"), 1979, 2, 2, {}};
    const AlbumCopie inconnu{{}, {}, 0, 0, 0, QStringLiteral("XyZ-")};
    const AlbumCopie long_{QStringLiteral("A"), fois(QStringLiteral("t"), 300), 0, 0, 0, {}};
    QString raison;
    const struct {
        const AlbumCopie& album;
        QString attendu;
    } suite[] = {
        {wall, racine + QStringLiteral("/Pink Floyd/1979 - The Wall (CD 2)")},
        {wall, racine + QStringLiteral("/Pink Floyd/1979 - The Wall (CD 2) (2)")},
        {wall, racine + QStringLiteral("/Pink Floyd/1979 - The Wall (CD 2) (3)")},
        {inconnu, racine + QStringLiteral("/Disque inconnu XyZ-")},
        {inconnu, racine + QStringLiteral("/Disque inconnu XyZ- (2)")},
        {long_, racine + QStringLiteral("/A/") + fois(QStringLiteral("t"), 255)},
        {long_,
         racine + QStringLiteral("/A/") + fois(QStringLiteral("t"), 251) + QStringLiteral(" (2)")},
    };
    for (const auto& s : suite) {
        SCOPED_TRACE(s.attendu.toStdString());
        EXPECT_EQ(creerDossierDAlbum(racine, s.album, raison), s.attendu);
        EXPECT_EQ(raison, QString());
        EXPECT_TRUE(QFileInfo(s.attendu).isDir());
    }
    // A file where the folder would be is left as it is.
    QFile fichier(racine + QStringLiteral("/Disque inconnu ABC"));
    ASSERT_TRUE(fichier.open(QIODevice::WriteOnly));
    fichier.close();
    EXPECT_EQ(creerDossierDAlbum(racine, {{}, {}, 0, 0, 0, QStringLiteral("ABC")}, raison),
              racine + QStringLiteral("/Disque inconnu ABC (2)"));
    EXPECT_TRUE(QFileInfo(fichier.fileName()).isFile());
    // A file where the artist's folder should be: no copy.
    QFile artiste(racine + QStringLiteral("/Nobody"));
    ASSERT_TRUE(artiste.open(QIODevice::WriteOnly));
    artiste.close();
    EXPECT_EQ(creerDossierDAlbum(
                  racine, {QStringLiteral("Nobody"), QStringLiteral("T"), 0, 0, 0, {}}, raison),
              QString());
    EXPECT_EQ(raison, QStringLiteral("cannot create the folder ") + racine +
                          QStringLiteral("/Nobody: Not a directory"));
}
