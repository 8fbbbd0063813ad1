// The update check in the real main window: the start-up prompt and what the load does after
// it, the Update menu, the option's check mark, and the start-up's time limit.
#include "online/MiseAJour.h"
#include "platform/ErrorIds.h"
#include "tests/online/VerifMaj.h"
#include "tests/settings/Outils.h"
#include "tests/support/Harness.h"

#include <QElapsedTimer>
#include <QFile>

using namespace testing_support;
using namespace std::chrono_literals;

using UpdateCheck = VerificationMaj<Harness>;

TEST_F(UpdateCheck, YesStartsTheUpdaterAndEndsAtOnceWithoutTheUnload) {
    h.box.answers = {platform::Mb::Yes};
    app::Main& m = h.start();
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_EQ(h.box.shown[0].style, 68);
    EXPECT_EQ(h.box.shown[0].prompt, QStringLiteral("Une nouvelle version est disponible.\r\n\r\n"
                                                    "Voulez-vous la télécharger ?\r\nOui ou non."));
    EXPECT_EQ(h.box.shown[0].title, QStringLiteral("Mise à jour"));
    EXPECT_EQ(h.desktop.started, QStringList{prog(QStringLiteral("Update.exe"))});
    EXPECT_EQ(h.terminator.calls, 1);
    EXPECT_TRUE(m.endedAtOnce());
    EXPECT_TRUE(m.mnuOptUpd->isChecked());
    // The rest of the start-up does not run, and neither does the unload: the texts are not
    // applied, the device is neither stopped nor closed, nothing is saved.
    EXPECT_EQ(m.Command1->text(), QStringLiteral("&Lecture"));
    EXPECT_FALSE(h.deviceLog.contains(QStringLiteral("Stop")));
    EXPECT_FALSE(h.deviceLog.contains(QStringLiteral("Close")));
    EXPECT_FALSE(m.isUnloaded());
    m.close();
    EXPECT_FALSE(m.isUnloaded());
    EXPECT_FALSE(existe(h.settingsFile()));
}

TEST_F(UpdateCheck, NoOrAnUpdaterThatCannotStartGoOnWithoutEnding) {
    const struct {
        const char* name;
        int answer;
        bool startSucceeds;
        std::vector<int> rapports;
        const char* texte; // Command1 afterwards: the language applied or not
    } cases[] = {
        {"No", platform::Mb::No, true, {}, "Lecture !"},
        {"Yes, the updater cannot start", platform::Mb::Yes, false, {Id::MainLoad}, "&Lecture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.box.shown.clear();
        h.box.answers = {c.answer};
        h.desktop.startSucceeds = c.startSucceeds;
        app::Main& m = h.start();
        EXPECT_EQ(invites(), 1u);
        EXPECT_EQ(rapports(), c.rapports);
        EXPECT_EQ(h.terminator.calls, 0);
        EXPECT_FALSE(m.endedAtOnce());
        EXPECT_EQ(m.Command1->text(), QString::fromUtf8(c.texte));
        EXPECT_TRUE(m.mnuOptUpd->isChecked());
    }
}

TEST_F(UpdateCheck, UpdateMenuStartsTheUpdaterOnlyWhenItIsThere) {
    const struct {
        const char* name;
        bool updater;
        bool startSucceeds;
        bool unloaded;
        std::vector<int> rapports;
    } cases[] = {
        {"no updater", false, true, false, {}},
        {"updater", true, true, true, {}},
        {"updater that cannot start", true, false, false, {Id::mnuUpdClick}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(prog("Update.exe"));
        if (c.updater)
            ecrire("Update.exe", "#!/bin/sh\n");
        h.box.shown.clear();
        h.desktop.started.clear();
        h.desktop.startSucceeds = c.startSucceeds;
        app::Main& m = h.start(false);
        h.deviceLog.clear();
        m.mnuUpd->trigger();
        EXPECT_EQ(h.desktop.started,
                  c.updater ? QStringList(prog(QStringLiteral("Update.exe"))) : QStringList());
        EXPECT_EQ(rapports(), c.rapports);
        EXPECT_EQ(m.isUnloaded(), c.unloaded);
        // The normal unload: the device stopped and closed.
        const QStringList arret{QStringLiteral("Stop"), QStringLiteral("Close")};
        EXPECT_EQ(h.deviceLog, c.unloaded ? arret : QStringList());
        EXPECT_TRUE(serveur.requetes().empty()); // the menu never runs the check
    }
}

// The option's item shows the flag read at start, then the answer to its question.
TEST_F(UpdateCheck, TheOptionsItemShowsTheFlagThenTheAnswer) {
    outils::ecrire(h.settingsFile(), outils::valeursReglages("Langue=Francais\r\n"
                                                             "UpdateAtStart=False\r\nVolume=50"));
    app::Main& m = h.start();
    EXPECT_FALSE(m.mnuOptUpd->isChecked());
    EXPECT_TRUE(serveur.requetes().empty());
    h.box.answers = {platform::Mb::Yes, platform::Mb::No};
    for (bool checked : {true, false}) {
        m.mnuOptUpd->trigger();
        EXPECT_EQ(m.mnuOptUpd->isChecked(), checked);
    }
    EXPECT_EQ(h.box.shown.size(), 2u);
}

// The window waits on the start-up check: whatever the server does, it appears within about
// five seconds, without a message and with nothing left behind.
TEST_F(UpdateCheck, StartUpCheckNeverHoldsTheWindowLong) {
    const struct {
        const char* name;
        Reponse reponse;
    } cases[] = {
        {"a body many times the cap, sent fast", Reponse::rapide(qint64(512) << 20)},
        {"a server that stalls before the headers", Reponse::muette()},
        {"a body that trickles in", Reponse::lente(QByteArray(20000, 'v'), 10, 20ms)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.box.shown.clear();
        serveur.repondre("/ver.txt", c.reponse);
        const qint64 avant = pointeMemoire();
        QElapsedTimer t;
        t.start();
        app::Main& m = h.start(); // no settings file: the check runs
        const qint64 duree = t.elapsed();
        EXPECT_LT(duree, 6500);
        EXPECT_TRUE(m.mnuOptUpd->isChecked());
        EXPECT_EQ(m.Command1->text(), QStringLiteral("Lecture !")); // the load went on
        EXPECT_TRUE(h.box.shown.empty());
        EXPECT_FALSE(existe(verTmp()));
        EXPECT_LT(pointeMemoire() - avant, qint64(64) << 20);
    }
}
