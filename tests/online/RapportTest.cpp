// The error report as the maker's script receives it, and what the reporter leaves behind.
#include "BuildConfig.h"
#include "online/Telecharger.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "settings/Conversions.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"
#include "tests/support/Sandbox.h"

#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Reports go through a real QtDownload to the local server, which VORLAK_BUG_URL points at.
class Report : public ::testing::Test {
  protected:
    void SetUp() override { h.services.download = &download; }

    QString answerFile() const { return h.stateFolder() + QStringLiteral("/erreur.txt"); }
    // Reports an error as a handler does, under the identifier.
    static void echouer(int id, int number, const QString& description, const QString& source) {
        // The VbError is thrown inside Gerer under the given identifier, so the box, the report
        // and the error state below come from Gerer's handling.
        platform::Gerer(id, [&] { throw platform::VbError(number, description, source); });
    }

    online::QtDownload download;
    ServeurHttp serveur;
    Sandbox h;
    // Members are built in declaration order, so serveur exists before its URL is read here.
    Variable adresse{"VORLAK_BUG_URL", serveur.url("/bug.php")};
};

// The values of the query of a request line, each decoded from its Windows-1252 bytes.
std::vector<std::pair<QByteArray, QString>> valeurs(const QByteArray& requete) {
    // In a request line such as "GET /bug.php?a=1 HTTP/1.1", the second space-separated word is
    // the target.
    const QByteArray cible = requete.split(' ').value(1);
    std::vector<std::pair<QByteArray, QString>> out;
    for (const QByteArray& paire : cible.mid(cible.indexOf('?') + 1).split('&')) {
        const qsizetype eq = paire.indexOf('=');
        // Each value is percent-decoded to bytes, then read as Windows-1252, so "n%B0" becomes
        // "n°".
        out.emplace_back(paire.left(eq),
                         settings::DepuisAnsi(QByteArray::fromPercentEncoding(paire.mid(eq + 1))));
    }
    return out;
}

} // namespace

TEST_F(Report, ScriptReceivesTheErrorEncodedAndDecodesItBack) {
    serveur.repondre("/bug.php", Reponse::ok("OK merci"));
    const QString description = QStringLiteral("a#b&c%d<e>f\r\ng°h+i=j");
    const struct {
        QByteArray codeVariable; // null: the build's code
        QByteArray code;         // as it goes in the query
    } cases[] = {{{}, QByteArray(VORLAK_ACCESS_CODE).toPercentEncoding()}, {"zx&y", "zx%26y"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        Variable code("VORLAK_ACCESS_CODE", c.codeVariable);
        const size_t avant = serveur.requetes().size();
        h.box.shown.clear();
        h.box.answers = {platform::Mb::Yes};
        echouer(Id::VerifierMaj, -2147024891, description, QStringLiteral("Vorlak"));
        // The error state is cleared once the handler is done.
        EXPECT_EQ(platform::Err().number, 0);
        ASSERT_EQ(h.box.shown.size(), 1u);
        EXPECT_TRUE(h.box.shown[0].prompt.startsWith(QStringLiteral("-2147024891\r\n") +
                                                     description +
                                                     QStringLiteral("\r\nVorlak\r\nID : 33\r\n")));

        const std::vector<QByteArray> requetes = serveur.requetes();
        ASSERT_EQ(requetes.size(), avant + 1);
        const QByteArray& r = requetes.back();
        // Every special character of the description is percent-encoded: CR LF is %0D%0A and "°"
        // is the single byte %B0. The lines are joined by an encoded "<br />".
        EXPECT_TRUE(r.startsWith(
            "GET /bug.php?acces=" + c.code +
            "&prog=Zintra%20v2&bug=Erreur%20n%B0-2147024891%3Cbr%20%2F%3EDescription%20%3A%20"
            "a%23b%26c%25d%3Ce%3Ef%0D%0Ag%B0h%2Bi%3Dj%3Cbr%20%2F%3ESource%20%3A%20Vorlak"
            "%3Cbr%20%2F%3EID%20%3A%2033%3Cbr%20%2F%3EVersion%20%3A%202.0.0.0 HTTP/1.1\r\n"));
        EXPECT_TRUE(r.contains("\r\nUser-Agent: Orvane\r\n"));

        // What the script decodes: three values, the bug the same as the box.
        const auto v = valeurs(r);
        // Exactly three values prove that the "&", "=" and "#" in the description did not split
        // the query.
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[0].first, "acces");
        EXPECT_EQ(v[1], (std::pair<QByteArray, QString>{"prog", QStringLiteral("Zintra v2")}));
        EXPECT_EQ(v[2].first, "bug");
        const QStringList parts = v[2].second.split(QStringLiteral("<br />"));
        EXPECT_EQ(parts, (QStringList{QStringLiteral("Erreur n°-2147024891"),
                                      QStringLiteral("Description : ") + description,
                                      QStringLiteral("Source : Vorlak"), QStringLiteral("ID : 33"),
                                      QStringLiteral("Version : 2.0.0.0")}));
        // The server's reply body is saved as the answer file.
        EXPECT_EQ(lireOctets(answerFile()), QByteArray("OK merci"));
    }
}

// Answering No sends nothing and leaves the earlier answer file as it was.
TEST_F(Report, NoSendsNothingAndKeepsAnEarlierAnswer) {
    serveur.repondre("/bug.php", Reponse::ok("OK"));
    ecrireOctets(answerFile(), "earlier answer");
    h.box.answers = {platform::Mb::No};
    echouer(Id::Command1Click, 57, QStringLiteral("Device I/O error"), QStringLiteral("Vorlak"));
    EXPECT_EQ(h.box.shown.size(), 1u);
    EXPECT_TRUE(serveur.requetes().empty());
    EXPECT_EQ(lireOctets(answerFile()), QByteArray("earlier answer"));
    EXPECT_EQ(platform::Err().number, 0);
}

TEST_F(Report, ReportThatCannotBeDeliveredLeavesNoAnswerAndNoSecondBox) {
    const struct {
        const char* name;
        QByteArray url;
        Reponse reponse;
    } cases[] = {
        {"nothing listening",
         "http://127.0.0.1:" + QByteArray::number(portFerme()) + "/bug.php",
         {}},
        {"404", serveur.url("/bug.php"), Reponse::statut(404, "not here")},
        {"500", serveur.url("/bug.php"), Reponse::statut(500, "broken")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This variable overrides the fixture's one for a single row and restores it at the end of
        // the row.
        Variable adresseCas("VORLAK_BUG_URL", c.url);
        serveur.repondre("/bug.php", c.reponse);
        ecrireOctets(answerFile(), "earlier answer");
        h.box.shown.clear();
        h.box.answers = {platform::Mb::Yes};
        echouer(Id::StatusUpdate, 5, QStringLiteral("x"), QStringLiteral("Vorlak"));
        EXPECT_EQ(h.box.shown.size(), 1u);
        // A failed delivery deletes the earlier answer and shows no second box.
        EXPECT_FALSE(existe(answerFile()));
        EXPECT_EQ(platform::Err().number, 0);
    }
}

// Here the earlier answer cannot be deleted after the 404. The handler must still return normally
// and leave the file untouched.
TEST_F(Report, AnswerThatCannotBeDeletedNeverEndsTheProgram) {
    serveur.repondre("/bug.php", Reponse::statut(404, "not here"));
    ecrireOctets(answerFile(), "earlier answer");
    DossierFige fige(h.stateFolder());
    if (!fige.ok())
        GTEST_SKIP() << "this file system cannot make a folder undeletable";
    h.box.answers = {platform::Mb::Yes};
    EXPECT_NO_THROW(echouer(Id::StatusUpdate, 5, QStringLiteral("x"), QStringLiteral("Vorlak")));
    EXPECT_EQ(h.box.shown.size(), 1u);
    EXPECT_EQ(serveur.requetes().size(), 1u);
    EXPECT_EQ(lireOctets(answerFile()), QByteArray("earlier answer"));
    EXPECT_EQ(platform::Err().number, 0);
}

TEST_F(Report, ReportDuringAReportKeepsEachItsOwnError) {
    Reponse lente = Reponse::lente("OK, received", 2, 40ms);
    serveur.repondre("/bug.php", lente);
    h.box.answers = {platform::Mb::Yes, platform::Mb::Yes};
    // A second handler fails once the first report has reached the server and while its
    // answer is still coming.
    bool pendant = false;
    // A QTimer fires only while an event loop runs, so the inner failure can only happen while the
    // outer report waits for its slow answer.
    QTimer minuterie;
    QObject::connect(&minuterie, &QTimer::timeout, [&] {
        // The guard fires the inner failure once, and only after the outer request has reached the
        // server.
        if (pendant || serveur.requetes().size() != 1)
            return;
        pendant = true;
        echouer(Id::StatusUpdate, 62, QStringLiteral("inner"), QStringLiteral("Vorlak"));
    });
    minuterie.start(2);
    echouer(Id::Command2Click, 76, QStringLiteral("outer"), QStringLiteral("Vorlak"));
    EXPECT_TRUE(pendant);
    EXPECT_EQ(platform::Err().number, 0);
    ASSERT_EQ(h.box.shown.size(), 2u);
    // The second box is the inner error's, identified as 17.
    EXPECT_TRUE(h.box.shown[1].prompt.contains(QStringLiteral("ID : 17")));
    const std::vector<QByteArray> requetes = serveur.requetes();
    ASSERT_EQ(requetes.size(), 2u);
    const auto bug = [](const QByteArray& r) { return valeurs(r).at(2).second; };
    // Each request carries its own number, description and identifier, so the inner report did not
    // overwrite the outer one.
    EXPECT_TRUE(
        bug(requetes[0])
            .startsWith(QStringLiteral(
                "Erreur n°76<br />Description : outer<br />Source : Vorlak<br />ID : 2<br />")));
    EXPECT_TRUE(
        bug(requetes[1])
            .startsWith(QStringLiteral(
                "Erreur n°62<br />Description : inner<br />Source : Vorlak<br />ID : 17<br />")));
}
