// The download against a local server: exact bodies, every failure leaving nothing behind,
// the clean-up that cannot delete, the request itself, events during a slow body, stalls.
#include "online/Telecharger.h"
#include "platform/Erreur.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Bytes of every value, so that nothing is taken for text on the way.
QByteArray motif(qsizetype n) {
    // Byte i is (7i + i/256) mod 256: i = 1 gives 7, and i = 300 gives 2101 mod 256 = 53. The
    // i/256 term shifts each 256-byte stretch, so a body misplaced by 256 bytes does not compare
    // equal.
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return b;
}

// Restores the client's limits when a test has shortened them.
struct Delais {
    // Takes the current limits before applying d and puts them back in the destructor, so a test
    // that fails part-way still leaves the usual limits for the next test.
    explicit Delais(online::DelaisTelechargement d) : old(online::delaisTelechargement()) {
        online::reglerDelaisTelechargement(d);
    }
    ~Delais() { online::reglerDelaisTelechargement(old); }
    online::DelaisTelechargement old;
};

// Each test gets a fresh temporary folder and server. dir is declared before serveur, so the
// server is destroyed first.
class Download : public ::testing::Test {
  protected:
    QString chemin(const QString& name = QStringLiteral("sortie.bin")) const {
        return dir.path() + QLatin1Char('/') + name;
    }
    QTemporaryDir dir;
    ServeurHttp serveur;
};

} // namespace

// The 302 case has no body of its own, so it expects the 3000 bytes served at /ailleurs.
TEST_F(Download, SuccessWritesExactlyTheBodyOverALongerFile) {
    serveur.repondre("/ailleurs", Reponse::ok(motif(3000)));
    const struct {
        const char* name;
        Reponse reponse;
        QByteArray corps;
    } cases[] = {
        {"empty body", Reponse::ok({}), {}},
        {"one full block", Reponse::ok(motif(2048)), motif(2048)},
        {"two blocks and a part", Reponse::ok(motif(5000)), motif(5000)},
        {"pieces of odd sizes", Reponse::lente(motif(5000), 700, 5ms), motif(5000)},
        {"large body", Reponse::ok(motif(8 << 20)), motif(8 << 20)},
        {"redirect", Reponse::avecEntetes(302, "Location: /ailleurs\r\nContent-Length: 0\r\n", {}),
         motif(3000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveur.repondre("/f", c.reponse);
        // These 9015 bytes are more than every body except the 8 MiB one, so a download that did
        // not truncate would leave a tail and fail the size check.
        ecrireOctets(chemin(), motif(9000) + "earlier content");
        online::OptionsTelechargement paquet;
        // The package cap replaces the default text cap for every case, the 8 MiB body included.
        paquet.plafond = online::PlafondPaquet;
        EXPECT_TRUE(online::Telecharger(serveur.url("/f"), chemin(), paquet));
        const QByteArray saved = lireOctets(chemin());
        EXPECT_EQ(saved.size(), c.corps.size());
        // Compared with == rather than EXPECT_EQ, so a failure does not print megabytes of bytes.
        EXPECT_TRUE(saved == c.corps);
    }
}

// The cases cover HTTP errors, bodies without one valid Content-Length (none, chunked, unparsable,
// given twice), cut or non-HTTP answers, and URLs that fail before any exchange.
TEST_F(Download, EveryFailureGivesFalseAndLeavesNothingAtTheDestination) {
    const quint16 ferme = portFerme();
    const struct {
        const char* name;
        Reponse reponse;
        QByteArray url; // the server's "/f" when empty
    } cases[] = {
        {"404", Reponse::statut(404, "missing"), {}},
        {"500", Reponse::statut(500, "server error page"), {}},
        {"403", Reponse::statut(403, "forbidden page"), {}},
        {"503", Reponse::statut(503, "busy page"), {}},
        {"redirect with nowhere to go", Reponse::statut(302, "moved"), {}},
        {"no Content-Length", Reponse::avecEntetes(200, {}, motif(3000)), {}},
        {"chunked", Reponse::fragmentee(motif(5000)), {}},
        {"cut part-way", Reponse::annoncee(5000, motif(3000)), {}},
        {"cut in the headers", Reponse::brute("HTTP/1.1 200 OK\r\nContent-Len"), {}},
        {"Content-Length not a number",
         Reponse::avecEntetes(200, "Content-Length: many\r\n", "abc"),
         {}},
        {"two Content-Lengths",
         Reponse::avecEntetes(200, "Content-Length: 3\r\nContent-Length: 4\r\n", "abcd"),
         {}},
        {"garbage instead of headers", Reponse::brute(motif(600) + "\r\n\r\n"), {}},
        {"not HTTP at all", Reponse::brute("SSH-2.0-OpenSSH_9.2\r\n"), {}},
        {"closed at once", Reponse::brute({}), {}},
        {"unresolvable host", {}, "http://vorlak-tests.invalid/f"},
        {"nothing listening", {}, "http://127.0.0.1:" + QByteArray::number(ferme) + "/f"},
        {"no scheme", {}, "just some words"},
        {"empty url", {}, " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveur.repondre("/f", c.reponse);
        // Written before each call, so the check below shows the destination was removed, not
        // merely left as it was.
        ecrireOctets(chemin(), "from an earlier call");
        bool result = true;
        // Any exception also fails the case, so each failure must be reported only through the
        // result.
        EXPECT_NO_THROW(
            result = online::Telecharger(c.url.isEmpty() ? serveur.url("/f") : c.url, chemin()));
        EXPECT_FALSE(result);
        EXPECT_FALSE(existe(chemin()));
    }
}

TEST_F(Download, DestinationInAMissingFolderGivesFalseWithoutError) {
    serveur.repondre("/f", Reponse::ok("body"));
    const QString dest = chemin(QStringLiteral("absent/sortie.bin"));
    bool result = true;
    EXPECT_NO_THROW(result = online::Telecharger(serveur.url("/f"), dest));
    EXPECT_FALSE(result);
    EXPECT_FALSE(existe(dest));
    // The missing folder must not be created on the way.
    EXPECT_FALSE(existe(chemin(QStringLiteral("absent"))));
}

// Each download fails, either on an unreachable port or with a 404, and removing what lies at the
// destination then fails too. That second failure must reach the caller as a VbError with the
// expected number.
TEST_F(Download, CleanUpThatCannotDeleteRaisesToTheCaller) {
    const QByteArray injoignable = "http://127.0.0.1:" + QByteArray::number(portFerme()) + "/f";
    serveur.repondre("/f", Reponse::statut(404, "missing"));
    {
        SCOPED_TRACE("a folder at the destination");
        const QString dest = chemin(QStringLiteral("dossier"));
        QDir(dir.path()).mkpath(QStringLiteral("dossier/dedans"));
        try {
            online::Telecharger(injoignable, dest);
            ADD_FAILURE() << "no error reached the caller";
        } catch (const platform::VbError& e) {
            EXPECT_EQ(e.number(), platform::ErrNum::PathFileAccess);
        }
        EXPECT_TRUE(QDir(dest + QStringLiteral("/dedans")).exists());
    }
    {
        SCOPED_TRACE("a name no file system takes");
        try {
            // A 300-character name exceeds the 255-byte name limit of common Linux file systems.
            online::Telecharger(injoignable, chemin(QString(300, QLatin1Char('n'))));
            ADD_FAILURE() << "no error reached the caller";
        } catch (const platform::VbError& e) {
            EXPECT_EQ(e.number(), platform::ErrNum::BadFileName);
        }
    }
    {
        SCOPED_TRACE("a file in a folder whose entries may not be deleted");
        QDir(dir.path()).mkdir(QStringLiteral("fige"));
        const QString dest = chemin(QStringLiteral("fige/sortie.bin"));
        ecrireOctets(dest, "kept");
        // The file is made read-only and its folder is handed to DossierFige. The case skips when
        // fige.ok() is false, and it comes last because the skip ends the whole test.
        QFile::setPermissions(dest, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        DossierFige fige(chemin(QStringLiteral("fige")));
        if (!fige.ok())
            GTEST_SKIP() << "this file system cannot make a folder undeletable";
        for (const QByteArray& url : {injoignable, serveur.url("/f")}) {
            try {
                online::Telecharger(url, dest);
                ADD_FAILURE() << "no error reached the caller";
            } catch (const platform::VbError& e) {
                EXPECT_EQ(e.number(), platform::ErrNum::PathFileAccess);
            }
            // Both the unreachable URL and the 404 fail, and the file keeps its content.
            EXPECT_EQ(lireOctets(dest), QByteArray("kept"));
        }
    } // last: it may skip
}

TEST_F(Download, RequestIsAPlainGetWithTheAgentAndTheUrlsOwnBytes) {
    serveur.parDefaut(Reponse::ok("x"));
    // Blanks, "<", ">" and the Windows-1252 degree sign are encoded on the way; what the
    // url already encodes arrives as it is.
    const QByteArray url = serveur.url("/a b/c.php?x=<1>&y=n\xB0%26%23z#fragment");
    ASSERT_TRUE(online::Telecharger(url, chemin()));
    const std::vector<QByteArray> requetes = serveur.requetes();
    // Exactly one request reaches the server, with no retry or extra fetch.
    ASSERT_EQ(requetes.size(), 1u);
    // Split on '\n', each line keeps its '\r', hence the trailing \r in every expected line.
    const QList<QByteArray> lignes = requetes[0].split('\n');
    // The fragment after '#' must not be sent: the expected target ends at z.
    EXPECT_EQ(lignes[0].toStdString(), "GET /a%20b/c.php?x=%3C1%3E&y=n%B0%26%23z HTTP/1.1\r");
    EXPECT_TRUE(lignes.contains("User-Agent: Orvane\r"));
    EXPECT_TRUE(lignes.contains("Accept-Encoding: identity\r"));
    // From the server, never from a cache on the way.
    EXPECT_TRUE(lignes.contains("Cache-Control: no-cache\r"));
    EXPECT_FALSE(requetes[0].contains("If-Modified-Since"));
    EXPECT_FALSE(requetes[0].contains("If-None-Match"));
}

// The server waits 200 ms before any byte, then sends 12 pieces of 500 bytes 30 ms apart. The 5 ms
// timer can fire while the test's thread is inside Telecharger only if that call processes events.
// The nested download started from the timer runs inside the outer one.
TEST_F(Download, EventsAreHandledWhileASlowBodyArrives) {
    const QByteArray corps = motif(6000);
    Reponse lente = Reponse::lente(corps, 500, 30ms);
    lente.avant = 200ms;
    serveur.repondre("/lent", lente);
    serveur.repondre("/vite", Reponse::ok("nested"));
    // A timer of the test's own: it sees the file grow, and starts a second download of
    // its own during the first.
    std::vector<qint64> tailles;
    bool imbriquee = false;
    QTimer observateur;
    QObject::connect(&observateur, &QTimer::timeout, [&] {
        // -1 marks a destination that does not exist yet, as distinct from an empty file.
        tailles.push_back(existe(chemin()) ? QFileInfo(chemin()).size() : -1);
        // imbriquee limits the nested download to one.
        if (!imbriquee && tailles.back() > 0) {
            imbriquee = true;
            EXPECT_TRUE(online::Telecharger(serveur.url("/vite"), chemin("autre.txt")));
        }
    });
    observateur.start(5);
    EXPECT_TRUE(online::Telecharger(serveur.url("/lent"), chemin()));
    observateur.stop();
    EXPECT_TRUE(lireOctets(chemin()) == corps);
    EXPECT_EQ(lireOctets(chemin("autre.txt")), QByteArray("nested"));
    EXPECT_TRUE(imbriquee);
    // Seen before the file existed, then part-way through, never beyond the body.
    ASSERT_FALSE(tailles.empty());
    // The fresh folder holds no earlier file, so the first observation, made during the 200 ms
    // wait, must find none.
    EXPECT_EQ(tailles.front(), -1);
    // A size strictly between 0 and 6000 shows that the file grows as data arrives.
    EXPECT_TRUE(std::any_of(tailles.begin(), tailles.end(),
                            [&](qint64 t) { return t > 0 && t < corps.size(); }));
}

TEST_F(Download, StalledServerIsGivenUpAfterTheTimeOut) {
    Delais court({300ms, 1500ms});
    Reponse enTete = Reponse::annoncee(5000, motif(1000));
    // Held open so that the missing 4000 bytes show as silence, not as a closed connection.
    enTete.garderOuverte = true;
    // 100 000 one-byte pieces 100 ms apart would take about 10 000 s, so the expected false can
    // only come from a limit on the whole transfer.
    Reponse goutte = Reponse::lente(motif(100000), 1, 100ms); // never silent long enough
    const struct {
        const char* name;
        Reponse reponse;
    } cases[] = {
        {"no answer at all", Reponse::muette()},
        {"headers and part of the body, then nothing", enTete},
        {"a byte now and then", goutte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveur.repondre("/f", c.reponse);
        ecrireOctets(chemin(), "earlier");
        EXPECT_FALSE(online::Telecharger(serveur.url("/f"), chemin()));
        EXPECT_FALSE(existe(chemin()));
    }
}

// Exactly the cap passes and one byte more fails, whether the body is sent or only announced. On
// failure no file remains.
TEST_F(Download, BodyOverTheCapFailsAndLeavesNothing) {
    const struct {
        const char* name;
        Reponse reponse;
        qint64 plafond;
        bool complet;
    } cases[] = {
        {"exactly the text cap", Reponse::ok(motif(online::PlafondTexte)), online::PlafondTexte,
         true},
        {"one byte over the text cap", Reponse::ok(motif(online::PlafondTexte + 1)),
         online::PlafondTexte, false},
        {"far over the text cap, sent fast", Reponse::rapide(64 << 20), online::PlafondTexte,
         false},
        {"announced over the package cap", Reponse::annoncee(online::PlafondPaquet + 1, "x"),
         online::PlafondPaquet, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveur.repondre("/f", c.reponse);
        ecrireOctets(chemin(), "earlier");
        online::OptionsTelechargement o;
        o.plafond = c.plafond;
        EXPECT_EQ(online::Telecharger(serveur.url("/f"), chemin(), o), c.complet);
        EXPECT_EQ(existe(chemin()), c.complet);
    }
    // The default is the text cap.
    serveur.repondre("/f", Reponse::ok(motif(online::PlafondTexte + 1)));
    EXPECT_FALSE(online::Telecharger(serveur.url("/f"), chemin()));
}

// A body that arrives faster than it is read: Qt may not keep it all, and the total time
// counts for the bytes already received as much as for those waited for.
TEST_F(Download, FastHugeBodyIsBoundedInTimeAndMemory) {
    // 3 GiB is announced under a 4 GiB cap, so the cap cannot be what stops it. The server runs in
    // the same process, and rapide's shared block keeps the server's own share of the measured
    // memory to about 1 MiB.
    Delais court({5000ms, 1000ms});
    serveur.repondre("/f", Reponse::rapide(qint64(3) << 30));
    online::OptionsTelechargement o;
    o.plafond = qint64(4) << 30;
    const qint64 avant = pointeMemoire();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(online::Telecharger(serveur.url("/f"), chemin(), o));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(existe(chemin()));
    EXPECT_LT(pointeMemoire() - avant, qint64(64) << 20);
}

TEST_F(Download, ProgressIsToldAndMayStopTheTransfer) {
    // Ten pieces of 2000 bytes, 5 ms apart.
    serveur.repondre("/f", Reponse::lente(motif(20000), 2000, 5ms));
    std::vector<std::pair<qint64, qint64>> vus;
    online::OptionsTelechargement o;
    o.suivre = [&](qint64 recu, qint64 longueur) {
        vus.emplace_back(recu, longueur);
        return true;
    };
    ASSERT_TRUE(online::Telecharger(serveur.url("/f"), chemin(), o));
    ASSERT_FALSE(vus.empty());
    EXPECT_EQ(vus.back(), (std::pair<qint64, qint64>{20000, 20000}));
    // Pairs compare the received count first, so with a constant length this checks that received
    // counts never decrease.
    EXPECT_TRUE(std::is_sorted(vus.begin(), vus.end()));

    // Returning false once 5000 bytes are in must stop the transfer, fail the call and leave no
    // file.
    o.suivre = [](qint64 recu, qint64) { return recu < 5000; };
    EXPECT_FALSE(online::Telecharger(serveur.url("/f"), chemin(), o));
    EXPECT_FALSE(existe(chemin()));
}

TEST_F(Download, DeadlineEndsEveryDownloadWhileItLives) {
    serveur.repondre("/f", Reponse::muette());
    QElapsedTimer t;
    t.start();
    {
        // The 400 ms deadline must end the call even though a later one is alive beside it.
        online::Echeance e(QDeadlineTimer(400));
        online::Echeance plusLongue(QDeadlineTimer(60000)); // the earlier one holds
        EXPECT_FALSE(online::Telecharger(serveur.url("/f"), chemin()));
    }
    EXPECT_LT(t.elapsed(), 3000);
    // 14 bytes in 5-byte pieces 300 ms apart take about 900 ms, past the 400 ms. Success therefore
    // shows that no deadline remains once both are destroyed.
    serveur.repondre("/f", Reponse::lente("late but whole", 5, 300ms));
    EXPECT_TRUE(online::Telecharger(serveur.url("/f"), chemin())); // none once it has gone
}

TEST_F(Download, AnHttpsNameThatDoesNotResolveFailsWithoutLoadingTls) {
    // Qt loads its TLS library as soon as an https request is made: the name is looked up
    // first, so that a machine without a network does not load it for nothing.
    const bool avant = testing_support::tlsCharge();
    // ".invalid" never resolves (RFC 2606).
    EXPECT_FALSE(online::Telecharger("https://vorlak-test.invalid/version.ini", chemin()));
    EXPECT_FALSE(QFile::exists(chemin()));
    // If TLS was loaded before the call, the second check proves nothing and is skipped.
    if (!avant) {
        EXPECT_FALSE(testing_support::tlsCharge());
    }
}
