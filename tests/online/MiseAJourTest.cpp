// The update check against a local server, the start-up stage with the option off, and the
// update-at-start option's question.
#include "online/MiseAJour.h"
#include "platform/ErrorIds.h"
#include "tests/online/VerifMaj.h"
#include "tests/support/Occupant.h"
#include "tests/support/Sandbox.h"

#include <QFile>
#include <functional>

using namespace testing_support;
using namespace std::chrono_literals;

using UpdateCheck = VerificationMaj<Sandbox>;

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
        // The trace names both texts, so a failing row can be told apart from the others.
        SCOPED_TRACE((c.local + (" against " + c.publiee)).toStdString());
        ecrire("version.txt", c.local);
        serveur.repondre("/ver.txt", Reponse::ok(c.publiee));
        // The count is taken before the check, so each check can be held to exactly one request,
        // even though the server keeps every earlier one.
        const size_t avant = serveur.requetes().size();
        EXPECT_EQ(online::VerifierMaj(), c.plusRecente);
        // Well-formed versions, older or newer, never produce an error report.
        EXPECT_TRUE(rapports().empty());
        EXPECT_EQ(serveur.requetes().size(), avant + 1);
        // A successful check removes its downloaded copy.
        EXPECT_FALSE(existe(verTmp()));
    }
}

// Three groups of failure are checked. A bad Update.cfg or local version file is reported under
// Id::VerifierMaj before any request. A malformed published text is reported after its one
// request. HTTP errors, a missing Content-Length and a refused connection give false with no
// report at all. A missing local file also reports the read failure, under Id::LireFichier, before
// the check's own report.
TEST_F(UpdateCheck, FailuresReportUnder33OrGiveFalseSilently) {
    // The port is taken once, before the rows are built, because the "nothing listening" row
    // captures it.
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
             // Update.cfg points at the closed port, so no request ever reaches the test server
             // and the expected count is zero.
             ecrire("Update.cfg", "url=http://127.0.0.1:" + QByteArray::number(ferme) +
                                      "/ver.txt\r\nfile=version.txt\r\n");
         },
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again for each row to restore the fixture's files and responses, because rows
        // remove or rewrite them.
        SetUp();
        c.preparer();
        const size_t avant = serveur.requetes().size();
        EXPECT_FALSE(online::VerifierMaj());
        EXPECT_EQ(rapports(), c.rapports);
        // No failure asks the user anything.
        EXPECT_EQ(invites(), 0u);
        // Qt's HTTP client sends a GET once more when the connection drops before it has read
        // the answer, which a loaded machine sometimes shows: one or two requests, never none.
        const size_t apres = serveur.requetes().size();
        // For example, a row expecting one request accepts one or two, while a row expecting none
        // accepts none.
        EXPECT_GE(apres, avant + c.requetes);
        EXPECT_LE(apres, avant + 2 * c.requetes);
        EXPECT_FALSE(existe(verTmp()));
    }
}

// Each block holds a file open or makes a folder undeletable, then checks that the update check
// fails without a message box.
TEST_F(UpdateCheck, FilesHeldOrUndeletableStopTheCheck) {
    {
        SCOPED_TRACE("Update.cfg held open by another process: no message, no request");
        {
            // The Occupant holds Update.cfg open only within this inner scope, so the checks after
            // it run with the file released.
            testing_support::Occupant autre(prog("Update.cfg"));
            EXPECT_FALSE(online::VerifierMaj());
        }
        EXPECT_TRUE(h.box.shown.empty());
        // The configuration cannot be read, so nothing is fetched.
        EXPECT_TRUE(serveur.requetes().empty());
    }
    {
        SCOPED_TRACE("ver.tmp held open by another process: fetched, then left as it is");
        // An older ver.tmp is put in place, then held open by another process during the check.
        ecrireOctets(verTmp(), "ver=1.0");
        {
            testing_support::Occupant autre(verTmp());
            EXPECT_FALSE(online::VerifierMaj());
        }
        EXPECT_TRUE(h.box.shown.empty());
        EXPECT_EQ(serveur.requetes().size(), 1u);
        // The file now holds the fetched body, not the older text. The check still returned false,
        // showed nothing and did not remove it.
        EXPECT_EQ(lireOctets(verTmp()), QByteArray("ver=2.0.0.2\r\n"));
        QFile::remove(verTmp());
    }
    {
        SCOPED_TRACE("an earlier ver.tmp that cannot be deleted");
        ecrireOctets(verTmp(), "ver=1.0");
        serveur.repondre("/ver.txt", Reponse::statut(404, "missing"));
        // The earlier ver.tmp cannot be deleted while the state folder is held this way. The block
        // is skipped where the folder cannot be held at all.
        DossierFige fige(h.stateFolder());
        if (!fige.ok())
            GTEST_SKIP() << "this file system cannot make a folder undeletable";
        EXPECT_FALSE(online::VerifierMaj());
        // A 404 alone gives no report, so this report comes from the undeletable earlier file.
        EXPECT_EQ(rapports(), std::vector<int>{Id::VerifierMaj});
        EXPECT_TRUE(existe(verTmp()));
    }
}

// The Update.cfg and version.txt shipped in the build's bin folder are copied in. VORLAK_SITE
// redirects their site to the local server, where the shipped published file is served.
TEST_F(UpdateCheck, ShippedFilesAskTheMakersSiteWhichTheEnvironmentOverrides) {
    const QString bin = QStringLiteral(VORLAK_BINARY_DIR "/bin/");
    for (const char* f : {"Update.cfg", "version.txt"})
        ecrire(QLatin1String(f), lireOctets(bin + QLatin1String(f)));
    const QByteArray publiee = lireOctets(bin + QStringLiteral("ver-publiee.txt"));
    // The file must end with CR LF, so that the appended "ver=99.0" line becomes the last line,
    // which is the only one compared.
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
    // The request path shows where the shipped Update.cfg points, below the overridden site.
    EXPECT_TRUE(requetes[0].startsWith("GET /vorlak/ver-publiee.txt HTTP/1.1\r\n"));
}

TEST_F(UpdateCheck, OptionOffMakesNoRequest) {
    // With the option at 0, the start-up stage is Inactive, with no request and no box.
    settings::Reglages.UpdateAtStart = 0;
    EXPECT_EQ(online::EtapeMiseAJour(), online::EtapeMaj::Inactive);
    EXPECT_TRUE(serveur.requetes().empty());
    EXPECT_TRUE(h.box.shown.empty());
}

// The answer sets the flag and gives the option's check mark.
TEST_F(UpdateCheck, OptionQuestionDecidesTheFlagAndTheCheckMark) {
    // The question's text is taken from the language file, so the prompt checked below depends on
    // this setting.
    settings::FichierLangue = langue;
    // Each answer is given twice. The second identical answer shows that the result follows the
    // answer, not a toggle of the previous state.
    h.box.answers = {platform::Mb::Yes, platform::Mb::Yes, platform::Mb::No, platform::Mb::No};
    // Yes gives a flag of -1 and a checked mark; No gives 0 and an unchecked mark.
    const std::pair<qint16, bool> attendus[] = {{-1, true}, {-1, true}, {0, false}, {0, false}};
    for (const auto& [flag, checked] : attendus) {
        EXPECT_EQ(online::mnuOptUpd_Click(), checked);
        EXPECT_EQ(settings::Reglages.UpdateAtStart, flag);
    }
    ASSERT_EQ(h.box.shown.size(), 4u);
    for (const fakes::Box& b : h.box.shown) {
        EXPECT_EQ(b.style, 4);
        EXPECT_EQ(b.prompt, QStringLiteral("Vérifier au démarrage ?"));
        EXPECT_EQ(b.title, QStringLiteral("Options"));
    }
    // Answering the question never triggers a check.
    EXPECT_TRUE(serveur.requetes().empty());
}
