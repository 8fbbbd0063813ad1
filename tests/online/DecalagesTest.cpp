// AccurateRip's list of drive read offsets: read from its records, a drive found by what its
// INQUIRY reports, and the list fetched, kept and aged against a local server.
#include "online/Decalages.h"
#include "online/InfosDisques.h"
#include "online/Requetes.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace testing_support;
using namespace std::chrono_literals;
using online::InfosDisques;
using online::ListeDecalages;

namespace {

// One record of the list: the offset, the name NUL-padded over 32 bytes and its terminator,
// the count of submissions, then bytes of no meaning here. A name of 33 bytes overwrites the
// terminator.
QByteArray enregistrement(int decalage, const QByteArray& nom, int soumissions = 1) {
    QByteArray r(69, '\0');
    r[0] = char(decalage & 0xff);
    r[1] = char(decalage >> 8 & 0xff);
    r.replace(2, nom.size(), nom);
    r[35] = char(soumissions);
    r[40] = '\x5a';
    return r;
}

// A list of four drives, one of them without a vendor.
const QByteArray Liste = enregistrement(30, "PLEXTOR - DVDR   PX-716A", 120) +
                         enregistrement(6, "HL-DT-ST - DVDRAM GH24NSB0", 80) +
                         enregistrement(-1164, "- CD-ROM CDU5211", 3) +
                         enregistrement(667, "PIONEER - BD-RW   BDR-S12", 40);

struct Question {
    QString vendeur, modele;
    std::optional<int> decalage;
};

// The questions of `Liste`, as drives report vendor and model: padded to 8 and 16 characters.
const std::vector<Question> QuestionsListe = {
    {"PLEXTOR ", "DVDR   PX-716A  ", 30},
    {"plextor", "dvdr   px-716a", 30},
    {"HL-DT-ST", "DVDRAM GH24NSB0 ", 6},
    {"HL-DT-ST", QStringLiteral("DVDRAM GH24NSB0") + QChar(0), 6},
    {"PIONEER ", "BD-RW   BDR-S12 ", 667},
    {"        ", "CD-ROM CDU5211  ", -1164},
    {"", "CD-ROM CDU5211", -1164},
    // The list knows that model without a vendor only.
    {"SONY    ", "CD-ROM CDU5211  ", std::nullopt},
    {"PLEXTOR ", "DVDR   PX-716   ", std::nullopt},
    {"PLEXTOR ", "", std::nullopt},
    {"TSSTcorp", "CDDVDW SH-S223C ", std::nullopt},
};

// `Liste` filled up to the cap with another drive.
QByteArray listeLongue() {
    return Liste + enregistrement(1, "FILLER - X").repeated(online::TailleMaxDecalages / 69 - 4);
}

// Whether the list is `Liste`, by its first drive.
bool connaitListe(const ListeDecalages& l) {
    return l.decalage("PLEXTOR", "DVDR   PX-716A") == 30;
}

} // namespace

TEST(ListeDecalages, ReadAndMatched) {
    const QByteArray sousPlafond = listeLongue();
    const struct {
        const char* nom;
        QByteArray octets;
        size_t lecteurs; // 0: no list
        std::vector<Question> questions;
    } cas[] = {
        {"four drives", Liste, 4, QuestionsListe},
        {"names padded with spaces in the list",
         enregistrement(48, "  ASUS  -  DRW-24B1ST  ") + enregistrement(-472, " -  GCR-8523B "),
         2,
         {{"ASUS    ", "DRW-24B1ST      ", 48}, {"", "GCR-8523B", -472}}},
        {"a name of the full 32 bytes",
         enregistrement(1200, "ABCDEFGH - 0123456789ABCDEFGHIJK"),
         1,
         {{"abcdefgh", "0123456789abcdefghijk", 1200}}},
        {"a drive listed twice: the more submitted, else the first",
         enregistrement(100, "LITE-ON - DVD A", 3) + enregistrement(102, "lite-on - dvd a ", 9) +
             enregistrement(104, "LITE-ON - DVD A", 9),
         1,
         {{"LITE-ON ", "DVD A           ", 102}}},
        {"a name that names no drive is left out",
         enregistrement(5, "NOSEPARATOR") + enregistrement(7, "VENDOR - ") + Liste, 4,
         QuestionsListe},
        {"just under the cap", sousPlafond, 5, QuestionsListe},
        // Not a list: none of its drives is given.
        {"empty", {}, 0, {}},
        {"a record a byte short", Liste + enregistrement(1, "A - B").chopped(1), 0, QuestionsListe},
        {"a byte over", Liste + '\0', 0, QuestionsListe},
        {"a control character in a name", enregistrement(2, "SONY - CD\nROM") + Liste, 0,
         QuestionsListe},
        {"text after the padding",
         Liste + enregistrement(2, QByteArray("SONY - CD", 9) + '\0' + "ROM"), 0, QuestionsListe},
        {"no terminator after 32 bytes",
         Liste + enregistrement(2, "ABCDEFGH - 0123456789ABCDEFGHIJKL"), 0, QuestionsListe},
        {"records that name no drive", enregistrement(0, "").repeated(3), 0, {}},
        {"over the cap", sousPlafond + enregistrement(2, "A - B"), 0, QuestionsListe},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const ListeDecalages l = online::lireDecalages(c.octets);
        EXPECT_EQ(l.size(), c.lecteurs);
        for (const Question& q : c.questions) {
            SCOPED_TRACE(q.vendeur.toStdString() + "|" + q.modele.toStdString());
            EXPECT_EQ(l.decalage(q.vendeur, q.modele), c.lecteurs ? q.decalage : std::nullopt);
        }
    }
}

namespace {

const QByteArray CheminListe = "/accuraterip/DriveOffsets.bin";

class Decalages : public ::testing::Test {
  protected:
    Decalages()
        : cache_("XDG_CACHE_HOME", dossier.path().toUtf8()),
          arVar_("VORLAK_ACCURATERIP_SERVER", ar.url("")) {}

    // A service whose lists are recorded as they arrive through the event loop.
    std::unique_ptr<InfosDisques> service() {
        auto s = std::make_unique<InfosDisques>();
        QObject::connect(
            s.get(), &InfosDisques::decalages, &contexte,
            [this](std::shared_ptr<const ListeDecalages> l) { recues.push_back(l); },
            Qt::QueuedConnection);
        return s;
    }
    bool attendreListes(size_t n) {
        return QTest::qWaitFor([&] { return recues.size() >= n; }, 20000);
    }
    // The requests for the list that reached the server: counted once a request sent after
    // them to the same server, which waits behind them, has been answered.
    size_t demandesListe() {
        online::Requetes temoin;
        bool fini = false;
        temoin.envoyer(QUrl(QString::fromLatin1(ar.url("/temoin"))), 100,
                       [&](const online::Resultat&) { fini = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return fini; }, 20000));
        return compterListe();
    }
    size_t compterListe() const {
        const auto r = ar.requetes();
        return std::count_if(r.begin(), r.end(), [](const QByteArray& q) {
            return q.startsWith("GET " + CheminListe + " HTTP/1.1\r\n");
        });
    }
    QString fichierCache() const {
        return dossier.path() + QStringLiteral("/vorlak/accuraterip/DriveOffsets.bin");
    }
    // The list as an earlier run kept it, that many days ago.
    void garder(const QByteArray& octets, int jours) {
        ecrireOctets(fichierCache(), octets);
        QFile f(fichierCache());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addDays(-jours),
                      QFileDevice::FileModificationTime);
    }

    QTemporaryDir dossier;
    ServeurHttp ar;
    QObject contexte;
    std::vector<std::shared_ptr<const ListeDecalages>> recues;

  private:
    Variable cache_, arVar_;
};

} // namespace

TEST_F(Decalages, FetchedOnceAndKept) {
    const struct {
        const char* nom;
        QByteArray octets;
    } cas[] = {
        {"four drives", Liste},
        {"a list just under the cap", listeLongue()},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        QDir(dossier.path() + "/vorlak").removeRecursively();
        recues.clear();
        // Slow enough that the second ask finds the lookup running.
        Reponse lente = Reponse::ok(c.octets);
        lente.avant = 300ms;
        ar.repondre(CheminListe, lente);
        const size_t avant = compterListe();
        {
            auto s = service();
            EXPECT_EQ(s->demanderDecalages(), nullptr);
            QTest::qWait(100);
            EXPECT_EQ(s->demanderDecalages(), nullptr);
            ASSERT_TRUE(attendreListes(1));
            ASSERT_TRUE(recues[0]);
            EXPECT_TRUE(connaitListe(*recues[0]));
            EXPECT_EQ(recues[0]->decalage("        ", "CD-ROM CDU5211  "), -1164);
            EXPECT_EQ(demandesListe(), avant + 1);
            EXPECT_EQ(recues.size(), 1u);
        }
        EXPECT_EQ(lireOctets(fichierCache()), c.octets);
        // Another run has it at once, without asking.
        recues.clear();
        auto s = service();
        const auto gardee = s->demanderDecalages();
        ASSERT_TRUE(gardee);
        EXPECT_TRUE(connaitListe(*gardee));
        EXPECT_EQ(demandesListe(), avant + 1);
        EXPECT_TRUE(recues.empty());
    }
}

TEST_F(Decalages, AKeptListIsGivenAndRefreshedAfter30Days) {
    const QByteArray nouvelle = enregistrement(31, "PLEXTOR - DVDR   PX-716A");
    const struct {
        const char* nom;
        int ageJours;
        Reponse reponse;
        size_t demandes;
        bool remplacee;
    } cas[] = {
        {"29 days old: not asked", 29, Reponse::ok(nouvelle), 0, false},
        {"31 days old: asked and replaced", 31, Reponse::ok(nouvelle), 1, true},
        {"31 days old, the server failing: kept", 31, Reponse::statut(500, "oops"), 1, false},
        {"31 days old, a malformed answer: kept", 31, Reponse::ok(nouvelle + "x"), 1, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        QDir(dossier.path() + "/vorlak").removeRecursively();
        recues.clear();
        garder(Liste, c.ageJours);
        ar.repondre(CheminListe, c.reponse);
        const size_t avant = compterListe();
        auto s = service();
        const auto tout = s->demanderDecalages();
        ASSERT_TRUE(tout);
        EXPECT_TRUE(connaitListe(*tout));
        EXPECT_EQ(demandesListe(), avant + c.demandes);
        if (!c.remplacee) {
            // The one known stays in use: nothing is told, the file stays.
            QTest::qWait(50);
            EXPECT_TRUE(recues.empty());
            EXPECT_EQ(lireOctets(fichierCache()), Liste);
            continue;
        }
        ASSERT_TRUE(attendreListes(1));
        EXPECT_EQ(recues[0]->decalage("PLEXTOR", "DVDR   PX-716A"), 31);
        EXPECT_EQ(lireOctets(fichierCache()), nouvelle);
        const auto relue = service()->demanderDecalages();
        ASSERT_TRUE(relue);
        EXPECT_EQ(relue->decalage("PLEXTOR", "DVDR   PX-716A"), 31);
    }
}

TEST_F(Decalages, NoListToBeHadIsToldAndAskedAgain) {
    const QByteArray surPlafond = listeLongue() + enregistrement(2, "A - B");
    const struct {
        const char* nom;
        std::optional<Reponse> reponse; // none: nothing listens
    } cas[] = {
        {"a 500", Reponse::statut(500, "oops")},
        {"a 404", Reponse::statut(404, "Not Found")},
        {"an empty file", Reponse::ok({})},
        {"a length that is no number of records", Reponse::ok(Liste + "\n")},
        {"over the cap", Reponse::ok(surPlafond)},
        {"over the cap, no length announced", Reponse::fragmentee(surPlafond)},
        {"no server", std::nullopt},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        QDir(dossier.path() + "/vorlak").removeRecursively();
        recues.clear();
        // A server of its own, so that the row does not wait behind the others' requests.
        std::optional<ServeurHttp> serveur;
        QByteArray adresse = "http://127.0.0.1:" + QByteArray::number(portFerme());
        if (c.reponse) {
            serveur.emplace();
            serveur->repondre(CheminListe, *c.reponse);
            adresse = serveur->url("");
        }
        Variable variable("VORLAK_ACCURATERIP_SERVER", adresse);
        auto s = service();
        EXPECT_EQ(s->demanderDecalages(), nullptr);
        ASSERT_TRUE(attendreListes(1));
        ASSERT_TRUE(recues[0]);
        EXPECT_TRUE(recues[0]->empty());
        EXPECT_FALSE(QFile::exists(fichierCache()));
        // Nothing kept: asked again, it is looked up again.
        EXPECT_EQ(s->demanderDecalages(), nullptr);
        ASSERT_TRUE(attendreListes(2));
        EXPECT_TRUE(recues[1]->empty());
    }
}

TEST_F(Decalages, SwitchedOffNothingIsAskedNorGiven) {
    ar.repondre(CheminListe, Reponse::ok(Liste));
    // A list kept and recent: switched off, it is not given either.
    garder(Liste, 0);
    auto s = service();
    s->setActif(false);
    const auto rien = s->demanderDecalages();
    ASSERT_TRUE(rien);
    EXPECT_TRUE(rien->empty());
    // Nothing kept: switched off, still nothing is asked.
    QFile::remove(fichierCache());
    const auto encore = s->demanderDecalages();
    ASSERT_TRUE(encore);
    EXPECT_TRUE(encore->empty());
    EXPECT_EQ(demandesListe(), 0u);
    EXPECT_TRUE(recues.empty());
}

TEST_F(Decalages, SwitchedOffWhileAskedTellsOnlyWhoHasNoList) {
    const struct {
        const char* nom;
        std::optional<int> ageJours; // of the list kept; none when nothing is kept
    } cas[] = {
        {"nothing known: no list is told", std::nullopt},
        {"an old list known: it stays, nothing is told", 31},
    };
    ar.repondre(CheminListe, Reponse::muette());
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        QDir(dossier.path() + "/vorlak").removeRecursively();
        recues.clear();
        if (c.ageJours)
            garder(Liste, *c.ageJours);
        const size_t avant = ar.requetes().size();
        auto s = service();
        EXPECT_EQ(s->demanderDecalages() != nullptr, c.ageJours.has_value());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ar.requetes().size() > avant; }, 20000));
        s->setActif(false);
        QTest::qWait(50);
        if (c.ageJours) {
            EXPECT_TRUE(recues.empty());
            continue;
        }
        ASSERT_EQ(recues.size(), 1u);
        EXPECT_TRUE(recues[0]->empty());
    }
}
