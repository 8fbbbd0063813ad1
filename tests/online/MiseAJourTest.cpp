// The update check against a local server, the start-up prompt, the Update menu and the
// update-at-start option, run in the real main window.
#include "online/MiseAJour.h"
#include "online/Telecharger.h"
#include "platform/ErrorIds.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"
#include "tests/support/Harness.h"
#include "tests/support/Occupant.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const QByteArray Langue = "[Brumo - Vorlak - Main]\r\n"
                          "UpdateMess1=Une nouvelle version est disponible.\r\n"
                          "UpdateMess2=Voulez-vous la t\xE9l\xE9"
                          "charger ?%CRLF%Oui ou non.\r\n"
                          "UpdateTitre=Mise \xE0 jour\r\n"
                          "OptUpd=V\xE9rifier au d\xE9marrage ?\r\n"
                          "OptionsTitre=Options\r\n"
                          "BtnLecture=Lecture !\r\n";

class UpdateCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        h.services.download = &download;
        // The language file of the language the settings start with.
        settings::ChargerReglages();
        langue = settings::CheminLangue(settings::Reglages.Langue);
        settings::Reglages = {};
        QDir().mkpath(QFileInfo(langue).absolutePath());
        ecrireOctets(langue, Langue);
        h.box.shown.clear();
        ecrire("Update.cfg", "url=" + serveur.url("/ver.txt") + "\r\nfile=version.txt\r\n");
        ecrire("version.txt", "ver=2.0.0.1\r\n");
        serveur.repondre("/ver.txt", Reponse::ok("ver=2.0.0.2\r\n"));
    }

    QString prog(const QString& name) const { return h.programFolder() + QLatin1Char('/') + name; }
    void ecrire(const QString& name, const QByteArray& bytes) { ecrireOctets(prog(name), bytes); }
    // The published version file's copy, in the user's own state folder.
    QString verTmp() const { return h.stateFolder() + QStringLiteral("/ver.tmp"); }

    // The identifiers of the error boxes shown, in order.
    std::vector<int> rapports() const {
        std::vector<int> ids;
        for (const fakes::Box& b : h.box.shown) {
            if (b.style != 20)
                continue;
            const qsizetype at = b.prompt.indexOf(QStringLiteral("ID : ")) + 5;
            ids.push_back(b.prompt.mid(at, b.prompt.indexOf(QLatin1Char('\r'), at) - at).toInt());
        }
        return ids;
    }
    size_t invites() const {
        return std::count_if(h.box.shown.begin(), h.box.shown.end(),
                             [](const fakes::Box& b) { return b.style == 68; });
    }

    online::QtDownload download;
    ServeurHttp serveur;
    Harness h;
    QString langue;
};

} // namespace

TEST_F(UpdateCheck, PublishedVersionIsComparedComponentByComponent) {
    const struct {
        const char* local;
        QByteArray publiee;
        bool plusRecente;
    } cases[] = {
        {"ver=2.0.0.1\r\n", "ver=2.0.0.2\r\n", true},
        {"ver=2.0.0.1\r\n", "ver=2.0.0.1\r\n", false},
        {"ver=2.0.0.1\r\n", "ver=2.0.0.0\r\n", false},
        {"ver=2.0.10", "ver=2.1.0\r\n", true},
        {"ver=2.1.0", "ver=2.0.10\r\n", false},
        {"ver=2.1.0.99", "ver=2.1.0.100\r\n", true},
        {"ver=2.0", "ver=2.0.0.0\r\n", false},
        {"ver=2.0", "ver=2.0.0.1\r\n", true},
        {"ver=2.0.0.1", "ver= 2.0.0.2 ", true},
        // Only the last line counts, and of it only what comes before the first ";".
        {"ver=2.0.0.1", "Vorlak\r\nver=9.0\r\nver=2.0.0.2;2.0.0.0;notes\r\n", true},
        {"ver=2.0.0.1", "ver=9.9\r\nver=2.0.0.1;9.9.9.9", false},
        {"ver=2.0.0.1", "Vorlak\nver=2.0.0.2\n", true},
        // An empty published file: nothing newer.
        {"ver=2.0.0.1", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.local + (" against " + c.publiee)).toStdString());
        ecrire("version.txt", c.local);
        serveur.repondre("/ver.txt", Reponse::ok(c.publiee));
        const size_t avant = serveur.requetes().size();
        EXPECT_EQ(online::VerifierMaj(), c.plusRecente);
        EXPECT_TRUE(rapports().empty());
        EXPECT_EQ(serveur.requetes().size(), avant + 1);
        EXPECT_FALSE(existe(verTmp()));
    }
}

TEST_F(UpdateCheck, FailuresReportUnder33OrGiveFalseSilently) {
    const quint16 ferme = portFerme();
    const struct {
        const char* name;
        std::function<void()> preparer;
        std::vector<int> rapports;
        size_t requetes;
    } cases[] = {
        {"no Update.cfg", [&] { QFile::remove(prog("Update.cfg")); }, {Id::VerifierMaj}, 0},
        {"Update.cfg of one line",
         [&] { ecrire("Update.cfg", "url=" + serveur.url("/ver.txt") + "\r\n"); },
         {Id::VerifierMaj},
         0},
        {"line 2 too short",
         [&] { ecrire("Update.cfg", "url=x\r\nfile\r\n"); },
         {Id::VerifierMaj},
         0},
        {"line 1 too short",
         [&] { ecrire("Update.cfg", "ur\r\nfile=version.txt\r\n"); },
         {Id::VerifierMaj},
         0},
        {"no local version file",
         [&] { QFile::remove(prog("version.txt")); },
         {Id::LireFichier, Id::VerifierMaj},
         0},
        {"local text too short", [&] { ecrire("version.txt", "ver"); }, {Id::VerifierMaj}, 0},
        {"local version not a number",
         [&] { ecrire("version.txt", "ver=2.a.0"); },
         {Id::VerifierMaj},
         0},
        {"local version with an empty part",
         [&] { ecrire("version.txt", "ver=2..1"); },
         {Id::VerifierMaj},
         0},
        {"published last line blank",
         [&] { serveur.repondre("/ver.txt", Reponse::ok("ver=2.0.0.2\r\n\r\n")); },
         {Id::VerifierMaj},
         1},
        {"published field 0 too short",
         [&] { serveur.repondre("/ver.txt", Reponse::ok("v=2;ver=9.0\r\n")); },
         {Id::VerifierMaj},
         1},
        {"published version not a number",
         [&] { serveur.repondre("/ver.txt", Reponse::ok("ver=2.0.0.x\r\n")); },
         {Id::VerifierMaj},
         1},
        {"published version part out of range",
         [&] { serveur.repondre("/ver.txt", Reponse::ok("ver=2.0.0.99999999999\r\n")); },
         {Id::VerifierMaj},
         1},
        {"404", [&] { serveur.repondre("/ver.txt", Reponse::statut(404, "ver=9.0")); }, {}, 1},
        {"500", [&] { serveur.repondre("/ver.txt", Reponse::statut(500, "ver=9.0")); }, {}, 1},
        {"no Content-Length",
         [&] { serveur.repondre("/ver.txt", Reponse::avecEntetes(200, {}, "ver=9.0")); },
         {},
         1},
        {"nothing listening",
         [&] {
             ecrire("Update.cfg", "url=http://127.0.0.1:" + QByteArray::number(ferme) +
                                      "/ver.txt\r\nfile=version.txt\r\n");
         },
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.preparer();
        const size_t avant = serveur.requetes().size();
        EXPECT_FALSE(online::VerifierMaj());
        EXPECT_EQ(rapports(), c.rapports);
        EXPECT_EQ(invites(), 0u);
        // Qt's HTTP client sends a GET once more when the connection drops before it has read
        // the answer, which a loaded machine sometimes shows: one or two requests, never none.
        const size_t apres = serveur.requetes().size();
        EXPECT_GE(apres, avant + c.requetes);
        EXPECT_LE(apres, avant + 2 * c.requetes);
        EXPECT_FALSE(existe(verTmp()));
    }
}

TEST_F(UpdateCheck, FilesHeldOrUndeletableStopTheCheck) {
    {
        SCOPED_TRACE("Update.cfg held open by another process: no message, no request");
        {
            testing_support::Occupant autre(prog("Update.cfg"));
            EXPECT_FALSE(online::VerifierMaj());
        }
        EXPECT_TRUE(h.box.shown.empty());
        EXPECT_TRUE(serveur.requetes().empty());
    }
    {
        SCOPED_TRACE("ver.tmp held open by another process: fetched, then left as it is");
        ecrireOctets(verTmp(), "ver=1.0");
        {
            testing_support::Occupant autre(verTmp());
            EXPECT_FALSE(online::VerifierMaj());
        }
        EXPECT_TRUE(h.box.shown.empty());
        EXPECT_EQ(serveur.requetes().size(), 1u);
        EXPECT_EQ(lireOctets(verTmp()), QByteArray("ver=2.0.0.2\r\n"));
        QFile::remove(verTmp());
    }
    {
        SCOPED_TRACE("an earlier ver.tmp that cannot be deleted");
        ecrireOctets(verTmp(), "ver=1.0");
        serveur.repondre("/ver.txt", Reponse::statut(404, "missing"));
        DossierFige fige(h.stateFolder());
        if (!fige.ok())
            GTEST_SKIP() << "this file system cannot make a folder undeletable";
        EXPECT_FALSE(online::VerifierMaj());
        EXPECT_EQ(rapports(), std::vector<int>{Id::VerifierMaj});
        EXPECT_TRUE(existe(verTmp()));
    }
}

TEST_F(UpdateCheck, OptionOffMakesNoRequestAndLeavesTheItemUnchecked) {
    app::Main& m = h.start(false);
    settings::Reglages.UpdateAtStart = 0;
    EXPECT_EQ(online::EtapeMiseAJour(), online::EtapeMaj::Inactive);
    EXPECT_FALSE(m.mnuOptUpd->isChecked());
    EXPECT_TRUE(serveur.requetes().empty());
    EXPECT_TRUE(h.box.shown.empty());
}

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

TEST_F(UpdateCheck, OptionQuestionDecidesTheFlagAndTheCheckMark) {
    app::Main& m = h.start(false);
    settings::FichierLangue = langue;
    h.box.answers = {platform::Mb::Yes, platform::Mb::Yes, platform::Mb::No, platform::Mb::No};
    const std::pair<qint16, bool> attendus[] = {{-1, true}, {-1, true}, {0, false}, {0, false}};
    for (const auto& [flag, checked] : attendus) {
        m.mnuOptUpd->trigger();
        EXPECT_EQ(settings::Reglages.UpdateAtStart, flag);
        EXPECT_EQ(m.mnuOptUpd->isChecked(), checked);
    }
    ASSERT_EQ(h.box.shown.size(), 4u);
    for (const fakes::Box& b : h.box.shown) {
        EXPECT_EQ(b.style, 4);
        EXPECT_EQ(b.prompt, QStringLiteral("Vérifier au démarrage ?"));
        EXPECT_EQ(b.title, QStringLiteral("Options"));
    }
}

TEST_F(UpdateCheck, ShippedFilesAskTheMakersSiteWhichTheEnvironmentOverrides) {
    const QString bin = QStringLiteral(VORLAK_BINARY_DIR "/bin/");
    for (const char* f : {"Update.cfg", "version.txt"})
        ecrire(QLatin1String(f), lireOctets(bin + QLatin1String(f)));
    const QByteArray publiee = lireOctets(bin + QStringLiteral("ver-publiee.txt"));
    ASSERT_TRUE(publiee.endsWith("\r\n"));
    Variable site("VORLAK_SITE", serveur.url("/"));
    for (const auto& [corps, plusRecente] :
         {std::pair{publiee, false}, std::pair{publiee + "ver=99.0\r\n", true}}) {
        serveur.repondre("/vorlak/ver-publiee.txt", Reponse::ok(corps));
        EXPECT_EQ(online::VerifierMaj(), plusRecente);
    }
    EXPECT_TRUE(h.box.shown.empty());
    const std::vector<QByteArray> requetes = serveur.requetes();
    ASSERT_EQ(requetes.size(), 2u);
    EXPECT_TRUE(requetes[0].startsWith("GET /vorlak/ver-publiee.txt HTTP/1.1\r\n"));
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
