// The settings file: what the load reads from it, and what the save writes, whatever the file
// and its folder allow.
#include "settings/Reglages.h"
#include "settings/Conversions.h"
#include "tests/settings/Outils.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <random>
#include <sys/resource.h>

using outils::erreur;
using outils::fichierReglages;
using outils::valeursReglages;
using settings::Reglages;
using testing_support::Sandbox;

TEST(Reglages, ValuesRead) {
    struct Case {
        const char* name;
        QByteArray content; // null: no file
        QString langue;
        int flag, volume;
    };
    const Case cases[] = {
        {"no file: the defaults", QByteArray(), QStringLiteral("Francais"), -1, 75},
        {"plain", valeursReglages("Langue=English\r\nUpdateAtStart=False\r\nVolume=20\r\n"),
         QStringLiteral("English"), 0, 20},
        {"volume 150", valeursReglages("Langue=English\r\nUpdateAtStart=True\r\nVolume=150"),
         QStringLiteral("English"), -1, 150},
        {"flag 0", valeursReglages("Langue=English\r\nUpdateAtStart=0\r\nVolume=1"),
         QStringLiteral("English"), 0, 1},
        {"flag true", valeursReglages("Langue=English\r\nUpdateAtStart=true\r\nVolume=1"),
         QStringLiteral("English"), -1, 1},
        {"flag -1, volume 2.5", valeursReglages("Langue=English\r\nUpdateAtStart=-1\r\nVolume=2.5"),
         QStringLiteral("English"), -1, 2},
        {"no language", valeursReglages("UpdateAtStart=False\r\nVolume=-32768"), QString(), 0,
         -32768},
        {"%CRLF% in the name",
         valeursReglages("Langue=a%CRLF%b\r\nUpdateAtStart=FALSE\r\nVolume=3"),
         QStringLiteral("a\r\nb"), 0, 3},
        {"case, blanks, quotes",
         "[brumo - vorlak v2.0 - config]\r\n  langue = \"Deutsch\" \r\nupdateatstart='False'\r\n"
         "VOLUME =  9 ",
         QStringLiteral("Deutsch"), 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox h;
        if (!c.content.isNull())
            outils::ecrire(h.settingsFile(), c.content);
        EXPECT_EQ(erreur([] { settings::ChargerReglages(); }), std::nullopt);
        EXPECT_EQ(Reglages.Langue, c.langue);
        EXPECT_EQ(Reglages.UpdateAtStart, c.flag);
        EXPECT_EQ(Reglages.Volume, c.volume);
        EXPECT_EQ(outils::rapportsReglages(), 0);
        // Reading makes nothing.
        EXPECT_EQ(QFileInfo::exists(h.configFolder() + QStringLiteral("/Brumo Rerezazarada")),
                  !c.content.isNull());
    }
}

// The values stay as far as they were read; the next save writes them.
TEST(Reglages, ValueThatDoesNotConvertRaisesAndTheReadingStopsThere) {
    const int Mismatch = 13, Overflow = 6;
    struct Case {
        const char* name;
        QByteArray content;
        int error;
        int flag;         // the flag it is left with
        QByteArray saved; // the flag the next save writes
    };
    const Case cases[] = {
        {"volume 32768", valeursReglages("Langue=English\r\nUpdateAtStart=True\r\nVolume=32768"),
         Overflow, -1, "True"},
        {"volume -32769", valeursReglages("Langue=English\r\nUpdateAtStart=True\r\nVolume=-32769"),
         Overflow, -1, "True"},
        {"volume abc", valeursReglages("Langue=English\r\nUpdateAtStart=True\r\nVolume=abc"),
         Mismatch, -1, "True"},
        {"volume empty", valeursReglages("Langue=English\r\nUpdateAtStart=True\r\nVolume="),
         Mismatch, -1, "True"},
        {"volume missing", valeursReglages("Langue=English\r\nUpdateAtStart=True"), Mismatch, -1,
         "True"},
        {"flag yes", valeursReglages("Langue=English\r\nUpdateAtStart=yes\r\nVolume=20"), Mismatch,
         0, "False"},
        {"flag missing", valeursReglages("Langue=English\r\nVolume=20"), Mismatch, 0, "False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox h;
        outils::ecrire(h.settingsFile(), c.content);
        EXPECT_EQ(erreur([] { settings::ChargerReglages(); }), c.error);
        EXPECT_EQ(Reglages.Langue, QStringLiteral("English"));
        EXPECT_EQ(Reglages.UpdateAtStart, c.flag);
        EXPECT_EQ(settings::ContenuReglages(QStringLiteral("54")),
                  fichierReglages("English", c.saved, "54"));
    }
}

// Another process holding the file (tail -f, less, a backup tool) stops neither the reading nor
// the save.
TEST(Reglages, FileHeldOpenByAnotherProcessIsReadAndSaved) {
    Sandbox h;
    outils::ecrire(h.settingsFile(),
                   valeursReglages("Langue=English\r\nUpdateAtStart=False\r\nVolume=20"));
    {
        outils::Occupant other(h.settingsFile());
        EXPECT_EQ(erreur([] { settings::ChargerReglages(); }), std::nullopt);
        EXPECT_EQ(Reglages.Langue, QStringLiteral("English"));
        EXPECT_EQ(Reglages.Volume, 20);
        EXPECT_EQ(erreur([] { settings::SauverReglages(QStringLiteral("21")); }), std::nullopt);
    }
    EXPECT_EQ(outils::lire(h.settingsFile()), fichierReglages("English", "False", "21"));
}

TEST(Reglages, SaveMakesItsFoldersAndReplacesWhatIsNoPlainFile) {
    for (const char* kind : {"no configuration folder", "folder", "garbage"}) {
        SCOPED_TRACE(kind);
        Sandbox h;
        const QByteArray k(kind);
        if (k == "folder") {
            QDir().mkpath(h.settingsFile());
        } else if (k == "garbage") {
            std::mt19937 random(7);
            QByteArray noise(200000, Qt::Uninitialized);
            for (char& c : noise)
                c = static_cast<char>(random());
            outils::ecrire(h.settingsFile(), noise);
        } else {
            QDir(h.configFolder()).removeRecursively();
        }
        // No section: the empty flag does not convert; a folder is no file: the defaults.
        EXPECT_EQ(erreur([] { settings::ChargerReglages(); }),
                  k == "garbage" ? std::optional<int>(13) : std::nullopt);
        const auto save = erreur([] { settings::SauverReglages(QStringLiteral("54")); });
        if (k == "folder") {
            EXPECT_NE(save, std::nullopt); // the folder cannot be replaced by the file
            EXPECT_TRUE(QFileInfo(h.settingsFile()).isDir());
        } else {
            EXPECT_EQ(save, std::nullopt);
            EXPECT_EQ(outils::lire(h.settingsFile()),
                      k == "garbage" ? fichierReglages("", "False", "54")
                                     : fichierReglages("Francais", "True", "54"));
        }
    }
}

TEST(Reglages, OtherKeysAreDroppedAtTheNextSave) {
    Sandbox h;
    outils::ecrire(h.settingsFile(), "; mine\r\n[Autre]\r\nX=1\r\n"
                                     "[Brumo - Vorlak v2.0 - Config]\r\nLangue=Espanol\r\n"
                                     "Theme=noir\r\nUpdateAtStart=False\r\nVolume=40\r\n"
                                     "[Plus]\r\nY=2\r\n");
    settings::ChargerReglages();
    settings::SauverReglages(settings::Texte(Reglages.Volume));
    EXPECT_EQ(outils::lire(h.settingsFile()), fichierReglages("Espanol", "False", "40"));
}

// A save that cannot be made leaves the previous file as it was and raises; a writable file
// in a folder the user may not write is saved in place. The checks run as the user "nobody"
// (root passes permission bits), and a full disk is a file size limit that lets only the
// first bytes of the new content through.
TEST(Reglages, SaveThatCannotWriteKeepsTheOldFile) {
    const QByteArray old =
        valeursReglages("Langue=English\r\nUpdateAtStart=False\r\nVolume=20\r\n");
    enum Kind { Writable, ReadOnlyFile, ReadOnlyFolder, DiskFull };
    for (Kind kind : {Writable, ReadOnlyFile, ReadOnlyFolder, DiskFull}) {
        SCOPED_TRACE(kind);
        Sandbox h;
        outils::ecrire(h.settingsFile(), old);
        const QString folder = QFileInfo(h.settingsFile()).absolutePath();
        // The test folders open to every user, so that "nobody" reaches the file.
        for (const QString& d : {h.dir.path(), h.configFolder()})
            QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadOther | QFile::ExeOther);
        const QFileDevice::Permissions readOnly = QFile::ReadOwner | QFile::ReadOther;
        const QFileDevice::Permissions writable = QFile::WriteOwner | QFile::WriteOther;
        const QFileDevice::Permissions enter = QFile::ExeOwner | QFile::ExeOther;
        QFile::setPermissions(folder, kind == ReadOnlyFolder ? readOnly | enter
                                                             : readOnly | enter | writable);
        QFile::setPermissions(h.settingsFile(),
                              kind == ReadOnlyFile ? readOnly : readOnly | writable);
        settings::ChargerReglages();
        std::optional<int> raised;
        {
            std::optional<outils::CommeNobody> nobody;
            if (kind != DiskFull)
                nobody.emplace();
            rlimit saved{};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
            if (kind == DiskFull) {
                // Room for the first bytes of the new content only.
                rlimit small = saved;
                small.rlim_cur = 40;
                ::setrlimit(RLIMIT_FSIZE, &small);
            }
            raised = erreur([] { settings::SauverReglages(QStringLiteral("20")); });
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldSignal);
        }
        QFile::setPermissions(folder, readOnly | enter | writable);
        // The same set-up with every right given saves: the failures come from the rights.
        const bool saved = kind == Writable || kind == ReadOnlyFolder;
        EXPECT_EQ(raised.has_value(), !saved);
        EXPECT_EQ(outils::lire(h.settingsFile()),
                  saved ? fichierReglages("English", "False", "20") : old);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("Vorlak v2.ini")});
    }
}

// The switch of the disc databases and the drive's read offset: read whatever else the file
// holds, written back only when not the default, so older versions see the file as before.
TEST(Reglages, InternetSwitchAndReadOffset) {
    struct Case {
        const char* name;
        QByteArray lines;
        bool internet;
        int decalage;
        QByteArray saved; // what follows the volume in the next save
    };
    const Case cases[] = {
        {"absent", "Volume=20\r\n", true, 0, ""},
        {"set", "Volume=20\r\nInternet=False\r\nDecalageLecture=667\r\n", false, 667,
         "Internet=False\r\nDecalageLecture=667\r\n"},
        {"negative, blanks", "Volume=20\r\nInternet=false\r\nDecalageLecture= -1164 \r\n", false,
         -1164, "Internet=False\r\nDecalageLecture=-1164\r\n"},
        {"not numbers", "Volume=20\r\nInternet=no\r\nDecalageLecture=6a\r\n", true, 0, ""},
        {"out of range", "Volume=20\r\nDecalageLecture=100000\r\n", true, 0, ""},
        // A volume that stops the reading does not lose them.
        {"bad volume", "Volume=abc\r\nInternet=False\r\nDecalageLecture=30\r\n", false, 30,
         "Internet=False\r\nDecalageLecture=30\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox h;
        outils::ecrire(h.settingsFile(),
                       valeursReglages("Langue=English\r\nUpdateAtStart=True\r\n" + c.lines));
        erreur([] { settings::ChargerReglages(); });
        EXPECT_EQ(Reglages.Internet, c.internet);
        EXPECT_EQ(Reglages.DecalageLecture, c.decalage);
        settings::SauverReglages(QStringLiteral("54"));
        const QByteArray saved = outils::lire(h.settingsFile());
        const int volume = saved.indexOf("\r\nVolume=54\r\n");
        ASSERT_GE(volume, 0);
        EXPECT_EQ(saved.mid(volume + 13), c.saved);
    }
}
