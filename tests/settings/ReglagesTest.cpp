// The settings file: read at start-up, written at shutdown, through the real main window.
#include "settings/Reglages.h"
#include "BuildConfig.h"
#include "settings/Conversions.h"
#include "settings/Langue.h"
#include "tests/settings/Outils.h"
#include "tests/support/Harness.h"

#include <QDir>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <random>
#include <sys/resource.h>

using settings::Reglages;
using testing_support::Harness;

namespace {

QByteArray fichier(const QByteArray& langue, const QByteArray& flag, const QByteArray& volume) {
    return "# Vorlak v2. Configuration\r\n# " VORLAK_COPYRIGHT "\r\n# " VORLAK_SITE
           "\r\n#\r\n# please do not edit.\r\n\r\n[Brumo - Vorlak v2.0 - Config]\r\n\r\n"
           "Langue=" +
           langue + "\r\nUpdateAtStart=" + flag + "\r\nVolume=" + volume + "\r\n";
}

QByteArray valeurs(const QByteArray& lines) {
    return "[Brumo - Vorlak v2.0 - Config]\r\n" + lines;
}

} // namespace

TEST(Reglages, FirstStartTakesTheDefaultsAndShutdownWritesTheFile) {
    Harness h;
    app::Main& m = h.start();
    EXPECT_EQ(Reglages.Langue, QStringLiteral("Francais"));
    EXPECT_EQ(Reglages.UpdateAtStart, -1);
    EXPECT_EQ(Reglages.Volume, 75);
    EXPECT_EQ(outils::rapportsReglages(h.box), 0);
    EXPECT_FALSE(QFileInfo::exists(h.configFolder() + QStringLiteral("/Brumo Rerezazarada")));
    // The folder is made too when the configuration folder itself is missing.
    QDir(h.configFolder()).removeRecursively();
    const QString volume = m.txtvolume->text();
    h.close();
    EXPECT_EQ(outils::lire(h.settingsFile()),
              fichier("Francais", "True", settings::VersAnsi(volume)));
    EXPECT_EQ(outils::rapportsReglages(h.box), 0);
}

TEST(Reglages, ValuesReadAtStart) {
    struct Case {
        const char* name;
        QByteArray content;
        QString langue;
        int flag, volume;
    };
    const Case cases[] = {
        {"plain", valeurs("Langue=English\r\nUpdateAtStart=False\r\nVolume=20\r\n"),
         QStringLiteral("English"), 0, 20},
        {"volume 150", valeurs("Langue=English\r\nUpdateAtStart=True\r\nVolume=150"),
         QStringLiteral("English"), -1, 150},
        {"flag 0", valeurs("Langue=English\r\nUpdateAtStart=0\r\nVolume=1"),
         QStringLiteral("English"), 0, 1},
        {"flag true", valeurs("Langue=English\r\nUpdateAtStart=true\r\nVolume=1"),
         QStringLiteral("English"), -1, 1},
        {"flag -1, volume 2.5", valeurs("Langue=English\r\nUpdateAtStart=-1\r\nVolume=2.5"),
         QStringLiteral("English"), -1, 2},
        {"no language", valeurs("UpdateAtStart=False\r\nVolume=-32768"), QString(), 0, -32768},
        {"%CRLF% in the name", valeurs("Langue=a%CRLF%b\r\nUpdateAtStart=FALSE\r\nVolume=3"),
         QStringLiteral("a\r\nb"), 0, 3},
        {"case, blanks, quotes",
         "[brumo - vorlak v2.0 - config]\r\n  langue = \"Deutsch\" \r\nupdateatstart='False'\r\n"
         "VOLUME =  9 ",
         QStringLiteral("Deutsch"), 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        outils::ecrire(h.settingsFile(), c.content);
        h.start();
        EXPECT_EQ(Reglages.Langue, c.langue);
        EXPECT_EQ(Reglages.UpdateAtStart, c.flag);
        EXPECT_EQ(Reglages.Volume, c.volume);
        EXPECT_EQ(settings::FichierLangue, settings::CheminLangue(c.langue));
        EXPECT_EQ(outils::rapportsReglages(h.box), 0);
    }
}

TEST(Reglages, ValueThatDoesNotConvertEndsTheLoad) {
    struct Case {
        const char* name;
        QByteArray content;
        int flag;         // the flag it is left with
        QByteArray saved; // the flag the next save writes
    };
    const Case cases[] = {
        {"volume 32768", valeurs("Langue=English\r\nUpdateAtStart=True\r\nVolume=32768"), -1,
         "True"},
        {"volume -32769", valeurs("Langue=English\r\nUpdateAtStart=True\r\nVolume=-32769"), -1,
         "True"},
        {"volume abc", valeurs("Langue=English\r\nUpdateAtStart=True\r\nVolume=abc"), -1, "True"},
        {"volume empty", valeurs("Langue=English\r\nUpdateAtStart=True\r\nVolume="), -1, "True"},
        {"volume missing", valeurs("Langue=English\r\nUpdateAtStart=True"), -1, "True"},
        {"flag yes", valeurs("Langue=English\r\nUpdateAtStart=yes\r\nVolume=20"), 0, "False"},
        {"flag missing", valeurs("Langue=English\r\nVolume=20"), 0, "False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.installLanguages();
        outils::ecrire(h.settingsFile(), c.content);
        app::Main& m = h.start();
        EXPECT_EQ(outils::rapports(h.box, 8), 1);
        EXPECT_EQ(h.box.shown.size(), 1u);
        EXPECT_EQ(Reglages.Langue, QStringLiteral("English"));
        EXPECT_EQ(Reglages.UpdateAtStart, c.flag);
        // Nothing after the settings stage ran: no language file, the initial texts.
        EXPECT_TRUE(settings::FichierLangue.isEmpty());
        EXPECT_EQ(m.Command1->text(), QStringLiteral("&Lecture"));
        EXPECT_EQ(m.cbchoix->currentText(), QStringLiteral("Selectionnez votre lecteur"));
        EXPECT_EQ(m.txtvolume->text(), QStringLiteral("54"));
        EXPECT_FALSE(m.mnuOptUpd->isChecked());
        h.close();
        EXPECT_EQ(outils::lire(h.settingsFile()), fichier("English", c.saved, "54"));
    }
}

TEST(Reglages, UnreadableVolumeIsSavedAsItIsThenMendedByTheNextRun) {
    Harness h;
    Reglages = {QStringLiteral("Francais"), 0, 0};
    settings::SauverReglages(QStringLiteral("abc"));
    EXPECT_EQ(outils::lire(h.settingsFile()), fichier("Francais", "False", "abc"));
    {
        h.start();
        EXPECT_EQ(outils::rapports(h.box, 8), 1);
        h.close();
        h.main.reset();
    }
    EXPECT_EQ(outils::lire(h.settingsFile()), fichier("Francais", "False", "54"));
    h.box.shown.clear();
    h.start();
    EXPECT_EQ(outils::rapportsReglages(h.box), 0);
    EXPECT_EQ(Reglages.Volume, 54);
}

TEST(Reglages, FileHeldOpenByAnotherProcessIsReadAndKeptAfterQuit) {
    Harness h;
    const QByteArray mine = valeurs("Langue=English\r\nUpdateAtStart=False\r\nVolume=20");
    outils::ecrire(h.settingsFile(), mine);
    {
        outils::Occupant other(h.settingsFile()); // as tail -f, less or a backup tool would
        app::Main& m = h.start();
        EXPECT_EQ(Reglages.Langue, QStringLiteral("English"));
        EXPECT_EQ(Reglages.UpdateAtStart, 0);
        EXPECT_EQ(Reglages.Volume, 20);
        EXPECT_EQ(m.txtvolume->text(), QStringLiteral("20"));
        m.mnuQuitter->trigger();
    }
    EXPECT_EQ(outils::rapportsReglages(h.box), 0);
    EXPECT_EQ(outils::lire(h.settingsFile()), fichier("English", "False", "20"));
}

TEST(Reglages, SettingsPathThatIsNoPlainFileGivesTheDefaults) {
    for (const char* kind : {"folder", "garbage"}) {
        SCOPED_TRACE(kind);
        Harness h;
        if (QByteArray(kind) == "folder") {
            QDir().mkpath(h.settingsFile());
        } else {
            std::mt19937 random(7);
            QByteArray noise(200000, Qt::Uninitialized);
            for (char& c : noise)
                c = static_cast<char>(random());
            outils::ecrire(h.settingsFile(), noise);
        }
        h.start();
        if (QByteArray(kind) == "folder") {
            EXPECT_EQ(Reglages.Langue, QStringLiteral("Francais"));
            EXPECT_EQ(outils::rapportsReglages(h.box), 0);
            h.close(); // the folder cannot be replaced by the file
            EXPECT_EQ(outils::rapports(h.box, 10), 1);
            EXPECT_TRUE(QFileInfo(h.settingsFile()).isDir());
        } else {
            // No section: the flag's empty value does not convert.
            EXPECT_EQ(outils::rapports(h.box, 8), 1);
            h.close();
            EXPECT_EQ(outils::lire(h.settingsFile()), fichier("", "False", "54"));
        }
    }
}

TEST(Reglages, OtherKeysAreDroppedAtTheNextSave) {
    Harness h;
    outils::ecrire(h.settingsFile(), "; mine\r\n[Autre]\r\nX=1\r\n"
                                     "[Brumo - Vorlak v2.0 - Config]\r\nLangue=Espanol\r\n"
                                     "Theme=noir\r\nUpdateAtStart=False\r\nVolume=40\r\n"
                                     "[Plus]\r\nY=2\r\n");
    app::Main& m = h.start();
    const QByteArray volume = settings::VersAnsi(m.txtvolume->text());
    h.close();
    EXPECT_EQ(outils::lire(h.settingsFile()), fichier("Espanol", "False", volume));
}

// A save that cannot be made leaves the previous file as it was and reports under 10; a
// writable file in a folder the user may not write is saved in place. The checks run as the
// user "nobody" (root passes permission bits), and a full disk is a file size limit that
// lets only the first bytes of the new content through.
TEST(Reglages, SaveThatCannotWriteKeepsTheOldFile) {
    const QByteArray old = valeurs("Langue=English\r\nUpdateAtStart=False\r\nVolume=20\r\n");
    enum Kind { Writable, ReadOnlyFile, ReadOnlyFolder, DiskFull };
    for (Kind kind : {Writable, ReadOnlyFile, ReadOnlyFolder, DiskFull}) {
        SCOPED_TRACE(kind);
        Harness h;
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
        app::Main& m = h.start();
        const QByteArray volume = settings::VersAnsi(m.txtvolume->text());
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
            h.close();
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldSignal);
        }
        QFile::setPermissions(folder, readOnly | enter | writable);
        // The same set-up with every right given saves: the failures come from the rights.
        const bool saved = kind == Writable || kind == ReadOnlyFolder;
        EXPECT_EQ(outils::rapports(h.box, 10), saved ? 0 : 1);
        EXPECT_EQ(outils::lire(h.settingsFile()),
                  saved ? fichier("English", "False", volume) : old);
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
        // A volume that ends the load does not lose them.
        {"bad volume", "Volume=abc\r\nInternet=False\r\nDecalageLecture=30\r\n", false, 30,
         "Internet=False\r\nDecalageLecture=30\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.installLanguages();
        outils::ecrire(h.settingsFile(),
                       valeurs("Langue=English\r\nUpdateAtStart=True\r\n" + c.lines));
        h.start();
        EXPECT_EQ(Reglages.Internet, c.internet);
        EXPECT_EQ(Reglages.DecalageLecture, c.decalage);
        h.close();
        const QByteArray saved = outils::lire(h.settingsFile());
        const int volume = saved.indexOf("\r\nVolume=");
        ASSERT_GE(volume, 0);
        EXPECT_EQ(saved.mid(saved.indexOf("\r\n", volume + 2) + 2), c.saved);
    }
}
