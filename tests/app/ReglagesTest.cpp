// The settings file read at start-up and written at shutdown by the real main window: what a
// value that does not convert or a save that fails does to the load and the unload.
#include "settings/Reglages.h"
#include "settings/Conversions.h"
#include "settings/Langue.h"
#include "tests/settings/Outils.h"
#include "tests/support/Harness.h"

#include <QDir>
#include <gtest/gtest.h>

#include <random>

using settings::Reglages;
using testing_support::Harness;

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
              outils::fichierReglages("Francais", "True", settings::VersAnsi(volume)));
    EXPECT_EQ(outils::rapportsReglages(h.box), 0);
}

TEST(Reglages, ValueThatDoesNotConvertEndsTheLoad) {
    struct Case {
        const char* name;
        QByteArray content;
        int flag;         // the flag it is left with
        QByteArray saved; // the flag the next save writes
    };
    const Case cases[] = {
        {"volume 32768",
         outils::valeursReglages("Langue=English\r\nUpdateAtStart=True\r\nVolume=32768"), -1,
         "True"},
        {"volume -32769",
         outils::valeursReglages("Langue=English\r\nUpdateAtStart=True\r\nVolume=-32769"), -1,
         "True"},
        {"volume abc",
         outils::valeursReglages("Langue=English\r\nUpdateAtStart=True\r\nVolume=abc"), -1, "True"},
        {"volume empty", outils::valeursReglages("Langue=English\r\nUpdateAtStart=True\r\nVolume="),
         -1, "True"},
        {"volume missing", outils::valeursReglages("Langue=English\r\nUpdateAtStart=True"), -1,
         "True"},
        {"flag yes", outils::valeursReglages("Langue=English\r\nUpdateAtStart=yes\r\nVolume=20"), 0,
         "False"},
        {"flag missing", outils::valeursReglages("Langue=English\r\nVolume=20"), 0, "False"},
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
        EXPECT_EQ(outils::lire(h.settingsFile()),
                  outils::fichierReglages("English", c.saved, "54"));
    }
}

TEST(Reglages, UnreadableVolumeIsSavedAsItIsThenMendedByTheNextRun) {
    Harness h;
    Reglages = {QStringLiteral("Francais"), 0, 0};
    settings::SauverReglages(QStringLiteral("abc"));
    EXPECT_EQ(outils::lire(h.settingsFile()), outils::fichierReglages("Francais", "False", "abc"));
    {
        h.start();
        EXPECT_EQ(outils::rapports(h.box, 8), 1);
        h.close();
        h.main.reset();
    }
    EXPECT_EQ(outils::lire(h.settingsFile()), outils::fichierReglages("Francais", "False", "54"));
    h.box.shown.clear();
    h.start();
    EXPECT_EQ(outils::rapportsReglages(h.box), 0);
    EXPECT_EQ(Reglages.Volume, 54);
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
            EXPECT_EQ(outils::lire(h.settingsFile()), outils::fichierReglages("", "False", "54"));
        }
    }
}

// The language read from the file is the one the load chooses.
TEST(Reglages, TheLanguageReadIsChosenAtStart) {
    const std::pair<QByteArray, QString> cases[] = {
        {"Langue=English\r\n", QStringLiteral("English")},
        {"", QString()},
        {"Langue=a%CRLF%b\r\n", QStringLiteral("a\r\nb")},
    };
    for (const auto& [line, langue] : cases) {
        SCOPED_TRACE(langue.toStdString());
        Harness h;
        outils::ecrire(h.settingsFile(),
                       outils::valeursReglages(line + "UpdateAtStart=False\r\nVolume=3"));
        h.start();
        EXPECT_EQ(Reglages.Langue, langue);
        EXPECT_EQ(settings::FichierLangue, settings::CheminLangue(langue));
        EXPECT_EQ(outils::rapportsReglages(h.box), 0);
    }
}
