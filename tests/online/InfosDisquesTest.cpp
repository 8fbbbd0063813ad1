// The online disc information against local servers that answer as MusicBrainz, the Cover
// Art Archive and AccurateRip document: the release chosen, the cover, the cache, the switch,
// the limits, and AccurateRip's verdicts.
#include "online/InfosDisques.h"

#include "BuildConfig.h"
#include "online/Requetes.h"
#include "platform/Adresses.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;
using namespace std::chrono_literals;
using online::InfosAccurateRip;
using online::InfosDisque;
using online::InfosDisques;
using online::Verdict;

namespace {

// MusicBrainz's own example: six tracks, lead-out at LSN 95312.
disc::Table exemple() {
    // Six track starts as sectors; each track's end comes from the next start, and the last from
    // the lead-out.
    const int32_t debuts[] = {0, 15213, 32164, 46442, 63264, 80339};
    disc::Table t;
    t.leadOut = 95312;
    for (int i = 0; i < 6; ++i) {
        disc::Piste p;
        p.numero = i + 1;
        // index0 equals index1 for every track, so no track in this table has a pregap.
        p.index0 = p.index1 = debuts[i];
        // One sector before the next start, or before the lead-out for track 6: track 1 runs 0 to
        // 15212 and track 6 runs 80339 to 95311.
        p.fin = (i < 5 ? debuts[i + 1] : t.leadOut) - 1;
        t.pistes.push_back(p);
    }
    return t;
}
// The disc ID the service is expected to compute for exemple(); CheminDisc is the discid lookup
// path built on it, and every MusicBrainz answer below is registered there.
const QString DiscId = QStringLiteral("49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
const QByteArray CheminDisc = "/ws/2/discid/49HHV7Eb8UKF3aQiNmu1GR8vKTY-";
// The toc query the fallback lookup must send: after 1 and 6, 95462 is the lead-out 95312 plus
// 150, and each figure after it is a start from exemple() plus 150, e.g. 15213 + 150 = 15363.
const QByteArray Toc = "toc=1+6+95462+150+15363+32314+46592+63414+80489";

// Fixed-form MBID from a number, zero-padded to twelve digits: mbid(7) gives
// "00000000-0000-4000-8000-000000000007". Releases, tracks (501 to 506), recordings (601 to 606),
// the group (700) and the artist (900) therefore never share an ID.
QString mbid(int n) {
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// `a` carries an artist object and `joint` as its join phrase; a second name without an artist
// object follows only when `b` is not empty. credit("Alice", " & ", "Bob") is what the tests read
// back as "Alice & Bob".
QJsonArray credit(const QString& a, const QString& joint = {}, const QString& b = {}) {
    QJsonArray c{QJsonObject{{"name", a},
                             {"joinphrase", joint},
                             {"artist", QJsonObject{{"id", mbid(900)}, {"name", a}}}}};
    if (!b.isEmpty())
        c.append(QJsonObject{{"name", b}, {"joinphrase", ""}});
    return c;
}

// A medium as the discid lookup gives it; `ids` the disc IDs attached to it. Each track
// has its own title, differing from its recording's. Older servers leave out the tracks'
// positions.
QJsonObject medium(int position, const QStringList& ids, const QString& prefixe, int pistes = 6,
                   bool positions = true) {
    QJsonArray discs, tracks;
    for (const QString& id : ids)
        discs.append(QJsonObject{{"id", id}, {"offset-count", pistes}, {"sectors", 95462}});
    for (int n = 1; n <= pistes; ++n) {
        // Track and recording differ in title and in credit ("Titre 3" against "Enregistrement 3",
        // "Chanteur 3" against "Autre"), so the assertions show which of the two the service
        // reads.
        QJsonObject t{
            {"id", mbid(500 + n)},
            {"number", QString::number(n)},
            {"title", QStringLiteral("%1 %2").arg(prefixe).arg(n)},
            {"length", 200000},
            {"artist-credit", credit(QStringLiteral("Chanteur %1").arg(n))},
            {"recording", QJsonObject{{"id", mbid(600 + n)},
                                      {"title", QStringLiteral("Enregistrement %1").arg(n)},
                                      {"artist-credit", credit("Autre")}}}};
        // Only the tracks lose "position"; the medium keeps its own, which is why "ours is disc 2
        // of 2" still expects disc 2.
        if (positions)
            t.insert("position", n);
        tracks.append(t);
    }
    // Each medium states the same sector count as discid() below and has an empty title.
    return QJsonObject{{"position", position},  {"format", "CD"},    {"title", ""},
                       {"track-count", pistes}, {"track-offset", 0}, {"discs", discs},
                       {"tracks", tracks}};
}

// `front` sets the cover-art-archive flags, and together with `date` it decides the choice in
// "three releases". `date` may be a full date, a year and month such as "1999-03", or a year
// alone.
QJsonObject parution(int n, const QString& titre, const QJsonValue& date, bool front,
                     const QJsonArray& media) {
    return QJsonObject{{"id", mbid(n)},
                       {"title", titre},
                       {"status", "Official"},
                       {"date", date},
                       {"country", QJsonValue::Null},
                       {"barcode", "0123456789012"},
                       {"artist-credit", credit("Alice", " & ", "Bob")},
                       {"cover-art-archive", QJsonObject{{"artwork", front},
                                                         {"count", front ? 1 : 0},
                                                         {"front", front},
                                                         {"back", false},
                                                         {"darkened", false}}},
                       {"release-group", QJsonObject{{"id", mbid(700)}, {"title", titre}}},
                       {"media", media}};
}

// The discid lookup's answer: our ID, its six offsets and its sector count, with the releases that
// hold it.
QByteArray discid(const QJsonArray& releases) {
    return QJsonDocument(
               QJsonObject{
                   {"id", DiscId}, {"offset-count", 6}, {"sectors", 95462}, {"releases", releases}})
        .toJson();
}
// The `toc=` lookup's answer: a release list.
QByteArray listeToc(const QJsonArray& releases) {
    // Unlike discid(), this answer gives a count and an offset but no disc ID.
    return QJsonDocument(QJsonObject{{"release-count", releases.size()},
                                     {"release-offset", 0},
                                     {"releases", releases}})
        .toJson();
}

// The answer most cases share: release mbid(1), "Album", with a front cover and one six-track
// medium holding our ID.
QByteArray uneParution() {
    return discid({parution(1, "Album", "1998-05-11", true, {medium(1, {DiscId}, "Titre")})});
}

// A real 40×30 JPEG of one colour, so a cached cover can be checked by loading it, and in
// AnOldCoverIsGivenThenAskedAgain by its colour.
QByteArray jpeg(QColor couleur = Qt::red) {
    QImage i(40, 30, QImage::Format_RGB32);
    i.fill(couleur);
    QByteArray octets;
    QBuffer b(&octets);
    b.open(QIODevice::WriteOnly);
    i.save(&b, "JPEG");
    return octets;
}

// The archive path for a release's front cover at 500, e.g.
// "/release/00000000-0000-4000-8000-000000000001/front-500" for mbid(1).
QByteArray cheminPochette(int n) {
    return "/release/" + mbid(n).toLatin1() + "/front-500";
}

// Holds the temporary cache directory, the four local servers, and the news the services send.
class Infos : public ::testing::Test {
  protected:
    // Members are built in declaration order, so the directory and the servers already exist when
    // the Variables, declared last, read their path and URLs. Each Variable pairs an environment
    // name with one of them, and the Variables are the first members destroyed.
    Infos()
        : cache_("XDG_CACHE_HOME", dossier.path().toUtf8()),
          mbVar_("VORLAK_MUSICBRAINZ_SERVER", mb.url("")),
          caaVar_("VORLAK_COVERART_SERVER", caa.url("")),
          arVar_("VORLAK_ACCURATERIP_SERVER", ar.url("")) {}

    // A service whose news are recorded as they arrive through the event loop.
    std::unique_ptr<InfosDisques> service() {
        auto s = std::make_unique<InfosDisques>();
        // Both connections are queued on `contexte`, so the lambdas run only when the event loop
        // turns, as QTest::qWaitFor and qWait make it do. News sent while nothing waits is
        // recorded at the next wait.
        QObject::connect(
            s.get(), &InfosDisques::infos, &contexte,
            [this](std::shared_ptr<const InfosDisque> i) { recues.push_back(i); },
            Qt::QueuedConnection);
        QObject::connect(
            s.get(), &InfosDisques::accurateRip, &contexte,
            [this](disc::IdentifiantsAccurateRip ids, std::shared_ptr<const InfosAccurateRip> r) {
                arRecues.emplace_back(ids, r);
            },
            Qt::QueuedConnection);
        return s;
    }
    // The last news that satisfies the condition, waited for.
    std::shared_ptr<const InfosDisque>
    attendre(const std::function<bool(const InfosDisque&)>& condition) {
        // Each poll scans every news recorded so far and keeps the last that matches. On the
        // 20-second timeout the result stays null, which the callers' ASSERT_TRUE turns into a
        // failure.
        std::shared_ptr<const InfosDisque> trouvee;
        [[maybe_unused]] const bool vu = QTest::qWaitFor(
            [&] {
                for (const auto& i : recues)
                    if (i && condition(*i))
                        trouvee = i;
                return trouvee != nullptr;
            },
            20000);
        return trouvee;
    }
    // Counts every request the server has recorded, earlier cases included, so callers add the
    // count they saved before.
    static bool requetesRecues(const ServeurHttp& s, size_t n) {
        return QTest::qWaitFor([&] { return s.requetes().size() >= n; }, 20000);
    }
    // Entries are expected under <directory>/vorlak, the directory given through XDG_CACHE_HOME.
    QString fichierCache(const QString& chemin) const {
        return dossier.path() + "/vorlak/" + chemin;
    }

    QTemporaryDir dossier;
    ServeurHttp mb, caa, ailleurs, ar;
    QObject contexte;
    // Every InfosDisque news in arrival order. Tests clear it between phases so that attendre
    // cannot match a news from an earlier run.
    std::vector<std::shared_ptr<const InfosDisque>> recues;
    // Each AccurateRip news, paired with the identifiers it was for.
    std::vector<std::pair<disc::IdentifiantsAccurateRip, std::shared_ptr<const InfosAccurateRip>>>
        arRecues;

  private:
    Variable cache_, mbVar_, caaVar_, arVar_;
};

// True for a news that carries a chosen release, titles included.
bool aDesTitres(const InfosDisque& i) {
    return i.parution() != nullptr;
}

} // namespace

TEST_F(Infos, EachServerAnswerThroughTheService) {
    // What becomes of the chosen release's front cover.
    enum class Pochette {
        SansObjet, // the release has none
        Donnee,    // cached and given
        Absente,   // the archive has none: noted, not asked again for a day
        Perimee,   // noted two days ago: the archive is asked again
        Refusee,   // not a picture: not kept, asked again
    };
    // One row per server behaviour. Rows that stop early take disc 1 of 1, no cover, one
    // MusicBrainz request and no spacing. The ecart values, 950ms and 1950ms, sit just under the
    // one-second spacing and the two seconds of "Retry-After: 2".
    const struct {
        const char* nom;
        std::vector<Reponse> musicBrainz;
        std::vector<Reponse> pochette; // at the chosen release's front-500
        int parution;                  // the release chosen; 0 when nothing is given
        QString album, titre3;
        int disque = 1, disques = 1;
        Pochette sort = Pochette::SansObjet;
        // 2 when the first answer leads the service to a second lookup: the toc search after a
        // 404, or a retry after the 503.
        size_t requetesMb = 1;
        std::chrono::milliseconds ecart{0}; // at least between the first two requests
    } cas[] = {
        {"one release",
         {Reponse::ok(uneParution())},
         {Reponse::ok(jpeg())},
         1,
         "Album",
         "Titre 3",
         1,
         1,
         Pochette::Donnee},
        // No cover and the earliest; a cover but later; a cover and earlier: the third.
        {"three releases: the rule picks",
         {Reponse::ok(discid({parution(2, "Sans", "1990", false, {medium(1, {DiscId}, "A")}),
                              parution(3, "Tard", "2005-01-01", true, {medium(1, {DiscId}, "B")}),
                              parution(4, "Tôt", "1999-03", true, {medium(1, {DiscId}, "C")})}))},
         {Reponse::ok(jpeg())},
         4,
         "Tôt",
         "C 3",
         1,
         1,
         Pochette::Donnee},
        {"two releases equal in cover and date: the first listed",
         {Reponse::ok(
             discid({parution(7, "Premier", "2001-04", false, {medium(1, {DiscId}, "D")}),
                     parution(8, "Second", "2001-04", false, {medium(1, {DiscId}, "E")})}))},
         {},
         7,
         "Premier",
         "D 3"},
        {"ours is disc 2 of 2",
         {Reponse::ok(discid({parution(5, "Double", "2001", false,
                                       {medium(1, {"autreDisque000000000000000-"}, "Un", 9),
                                        medium(2, {DiscId}, "Deux", 6, false)})}))},
         {},
         5,
         "Double",
         "Deux 3",
         2,
         2},
        // Unknown ID; the toc lookup finds a release whose media hold no disc ID, one of
        // them of our number of tracks.
        {"404 then a toc hit",
         {Reponse::statut(404, R"({"error": "Not Found"})"),
          Reponse::ok(listeToc({parution(6, "Floue", "2010", false,
                                         {medium(1, {}, "Autre", 11), medium(2, {}, "Floue")})}))},
         {},
         6,
         "Floue",
         "Floue 3",
         2,
         2,
         Pochette::SansObjet,
         2,
         950ms},
        {"503 with Retry-After",
         {Reponse::avecEntetes(503, "Retry-After: 2\r\nContent-Length: 0\r\n", {}),
          Reponse::ok(uneParution())},
         {Reponse::ok(jpeg())},
         1,
         "Album",
         "Titre 3",
         1,
         1,
         Pochette::Donnee,
         2,
         1950ms},
        {"cover 307 to a JPEG elsewhere",
         {Reponse::ok(uneParution())},
         {Reponse::avecEntetes(
             307, "Location: " + ailleurs.url("/img/front.jpg") + "\r\nContent-Length: 0\r\n", {})},
         1,
         "Album",
         "Titre 3",
         1,
         1,
         Pochette::Donnee},
        {"cover 404",
         {Reponse::ok(uneParution())},
         {Reponse::statut(404, "Not Found")},
         1,
         "Album",
         "Titre 3",
         1,
         1,
         Pochette::Absente},
        {"cover 404, the note two days old",
         {Reponse::ok(uneParution())},
         {Reponse::statut(404, "Not Found"), Reponse::statut(404, "Not Found")},
         1,
         "Album",
         "Titre 3",
         1,
         1,
         Pochette::Perimee},
        {"a picture that is not an image",
         {Reponse::ok(uneParution())},
         {Reponse::ok("<html>not a picture</html>")},
         1,
         "Album",
         "Titre 3",
         1,
         1,
         Pochette::Refusee},
        {"a picture over the cap",
         {Reponse::ok(uneParution())},
         {Reponse::ok(jpeg() + QByteArray(5 << 20, '\0'))},
         1,
         "Album",
         "Titre 3",
         1,
         1,
         Pochette::Refusee},
        {"malformed JSON", {Reponse::ok(uneParution().left(300))}, {}, 0, {}, {}},
        {"JSON of another shape", {Reponse::ok(R"({"releases": {"id": 3}})")}, {}, 0, {}, {}},
        {"over the cap", {Reponse::ok(uneParution() + QByteArray(300 * 1024, ' '))}, {}, 0, {}, {}},
        {"a 500", {Reponse::statut(500, "oops")}, {}, 0, {}, {}},
        // Given up after its deadline, so that the next lookup goes out.
        {"no answer within the deadline", {Reponse::muette()}, {}, 0, {}, {}},
    };
    // The 307 case sends the cover request to this other server, which answers with a blue JPEG;
    // no other case reaches it.
    ailleurs.repondre("/img/front.jpg", Reponse::ok(jpeg(Qt::blue)));
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Each case starts from an empty cache, so no entry or note from the previous case can
        // answer. The servers persist, so their request counts keep growing across cases.
        QDir(dossier.path() + "/vorlak").removeRecursively();
        recues.clear();
        mb.repondreSuite(CheminDisc, c.musicBrainz);
        caa.repondreSuite(cheminPochette(c.parution), c.pochette);
        // Counts taken before the case, so the expectations below measure only this case's
        // requests.
        const size_t mbAvant = mb.requetes().size(), caaAvant = caa.requetes().size();
        auto s = service();
        // Nothing is cached yet, so the call returns null and the answer arrives later as news.
        EXPECT_EQ(s->demander(exemple()), nullptr);

        if (c.parution == 0) {
            // Nothing given and nothing kept: asked again, the server is asked again.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    s->demander(exemple());
                    return mb.requetes().size() >= mbAvant + 2;
                },
                20000));
            EXPECT_TRUE(recues.empty());
            // The failure wrote no discid file either.
            EXPECT_FALSE(QFile::exists(fichierCache("musicbrainz/" + DiscId + ".json")));
            continue;
        }
        const auto titres = attendre(aDesTitres);
        ASSERT_TRUE(titres);
        const online::Parution* p = titres->parution();
        EXPECT_EQ(p->mbid, mbid(c.parution));
        EXPECT_EQ(p->titre, c.album);
        EXPECT_EQ(p->artiste, "Alice & Bob");
        // Keyed by track number, so at(3) is the third track: its own title from the chosen
        // medium, never the recording's "Enregistrement 3", and the track's credit rather than
        // "Autre".
        EXPECT_EQ(p->titres.at(3), c.titre3);
        EXPECT_EQ(p->artistes.at(3), "Chanteur 3");
        // Six titles even in "404 then a toc hit", whose first medium has eleven tracks: only the
        // medium with our track count is read.
        EXPECT_EQ(p->titres.size(), 6u);
        EXPECT_EQ(p->disque, c.disque);
        EXPECT_EQ(p->disques, c.disques);
        EXPECT_EQ(titres->discId, DiscId);
        EXPECT_TRUE(titres->soumission.contains("musicbrainz.org/cdtoc/attach"));
        EXPECT_EQ(mb.requetes().size(), mbAvant + c.requetesMb);
        // Arrival times of this case's first two MusicBrainz requests; their gap must be at least
        // ecart.
        if (c.requetesMb == 2) {
            const auto arrivees = mb.arrivees();
            EXPECT_GE(arrivees[mbAvant + 1] - arrivees[mbAvant], c.ecart);
        }
        if (c.nom == std::string("404 then a toc hit")) {
            // The second request of this row is the toc lookup, sent to the same path, with Toc
            // followed by its inc list.
            EXPECT_TRUE(mb.requetes().back().contains("?" + Toc + "&inc="));
        }

        switch (c.sort) {
        case Pochette::SansObjet:
            break;
        case Pochette::Donnee: {
            const auto i = attendre([](const InfosDisque& i) { return !i.pochette.isEmpty(); });
            ASSERT_TRUE(i);
            // Loading the file proves it is a whole picture. The path prefix proves it was stored
            // under the cache root and not handed over from elsewhere, even for the 307 case.
            EXPECT_FALSE(QImage(i->pochette).isNull());
            EXPECT_TRUE(i->pochette.startsWith(dossier.path() + "/vorlak/"));
            break;
        }
        case Pochette::Absente:
        case Pochette::Perimee: {
            // The note for a missing cover is named after mbid(1), since every cover case chooses
            // release 1.
            const QString note = fichierCache("pochettes/" + mbid(1) + ".absente");
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(note); }, 20000));
            if (c.sort == Pochette::Absente)
                break;
            QFile f(note);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // Dated two days back, past the one day the note holds, so the next demander asks the
            // archive a second time.
            f.setFileTime(QDateTime::currentDateTime().addDays(-2),
                          QFileDevice::FileModificationTime);
            f.close();
            s->demander(exemple());
            EXPECT_TRUE(requetesRecues(caa, caaAvant + 2));
            break;
        }
        case Pochette::Refusee:
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    // Asking again until a second cover request arrives shows the refused picture
                    // was not kept.
                    s->demander(exemple());
                    return caa.requetes().size() >= caaAvant + 2;
                },
                20000));
            break;
        }
        // A cover that was missing or refused never reaches any news.
        if (c.sort != Pochette::Donnee) {
            for (const auto& i : recues)
                EXPECT_TRUE(i->pochette.isEmpty());
        }
        // The first lookup of every case asks the discid path for credits, recordings and release
        // groups, without CD stubs, in JSON. The request text is printed on failure.
        EXPECT_TRUE(mb.requetes()[mbAvant].startsWith(
            "GET " + CheminDisc +
            "?inc=artist-credits+recordings+release-groups&cdstubs=no&fmt=json HTTP/1.1\r\n"))
            << mb.requetes()[mbAvant].toStdString();
        // Every request named the program, its version and its site.
        for (const QByteArray& r : mb.requetes())
            EXPECT_TRUE(r.contains("User-Agent: Vorlak/" VORLAK_VERSION_TEXT " ( " +
                                   platform::SiteEditeur().toUtf8() + " )"))
                << r.toStdString();
    }
}

TEST_F(Infos, TheUsersChoiceIsKeptForTheDisc) {
    // Neither release has a cover, so the earlier date, mbid(2), is chosen until the user picks
    // mbid(3).
    mb.repondre(
        CheminDisc,
        Reponse::ok(discid({parution(2, "Première", "1990", false, {medium(1, {DiscId}, "A")}),
                            parution(3, "Seconde", "2000", false, {medium(1, {DiscId}, "B")})})));
    {
        auto s = service();
        s->demander(exemple());
        const auto i = attendre(aDesTitres);
        ASSERT_TRUE(i);
        EXPECT_EQ(i->parution()->mbid, mbid(2));
        EXPECT_EQ(i->parutions.size(), 2u);
        // Choosing mbid(3) brings new news with that release's titles, "B 3" for track 3.
        s->choisir(DiscId, mbid(3));
        const auto choisie = attendre(
            [](const InfosDisque& i) { return i.parution() && i.parution()->mbid == mbid(3); });
        ASSERT_TRUE(choisie);
        EXPECT_EQ(choisie->parution()->titres.at(3), "B 3");
    }
    // Another run, answered from the cache at once.
    const auto i = service()->demander(exemple());
    ASSERT_TRUE(i && i->parution());
    EXPECT_EQ(i->parution()->mbid, mbid(3));
    EXPECT_EQ(mb.requetes().size(), 1u);
}

TEST_F(Infos, AKnownDiscIsGivenAtOnceWithTheServersStopped) {
    // This test's own servers; the Variables made here, after the fixture's, point the service at
    // them.
    auto serveur = std::make_unique<ServeurHttp>();
    auto pochettes = std::make_unique<ServeurHttp>();
    Variable mbVar("VORLAK_MUSICBRAINZ_SERVER", serveur->url(""));
    Variable caaVar("VORLAK_COVERART_SERVER", pochettes->url(""));
    serveur->repondre(CheminDisc, Reponse::ok(uneParution()));
    pochettes->repondre(cheminPochette(1), Reponse::ok(jpeg()));
    {
        auto s = service();
        s->demander(exemple());
        ASSERT_TRUE(attendre([](const InfosDisque& i) { return !i.pochette.isEmpty(); }));
    }
    // With both servers destroyed, nothing can be fetched; the titles and the cover below must
    // come from disk.
    serveur.reset();
    pochettes.reset();
    recues.clear();
    auto s = service();
    const auto i = s->demander(exemple());
    ASSERT_TRUE(i && i->parution());
    EXPECT_EQ(i->parution()->titres.at(1), "Titre 1");
    EXPECT_FALSE(QImage(i->pochette).isNull());
}

TEST_F(Infos, SwitchedOffNothingIsAskedNorGiven) {
    mb.repondre(CheminDisc, Reponse::ok(uneParution()));
    caa.repondre(cheminPochette(1), Reponse::ok(jpeg()));
    {
        auto s = service();
        s->demander(exemple());
        ASSERT_TRUE(attendre([](const InfosDisque& i) { return !i.pochette.isEmpty(); }));
    }
    const size_t avantMb = mb.requetes().size(), avantCaa = caa.requetes().size();
    // Made old, so that a lookup would be due.
    QFile f(fichierCache("musicbrainz/" + DiscId + ".json"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addDays(-40), QFileDevice::FileModificationTime);
    f.close();
    auto s = service();
    // Switched off, both demander and demanderAccurateRip return null even for a cached disc, and
    // none of the calls made in this state sends a request later.
    s->setActif(false);
    recues.clear();
    EXPECT_EQ(s->demander(exemple()), nullptr);
    EXPECT_EQ(s->demanderAccurateRip(exemple()), nullptr);
    s->choisir(DiscId, mbid(1));
    // Switched on again, the first requests to go out are those asked from then on.
    s->setActif(true);
    // Switched on again, the old entry is given at once and one lookup goes out for it. The
    // AccurateRip answer, never cached, is null and is asked for now.
    EXPECT_TRUE(s->demander(exemple()));
    EXPECT_EQ(s->demanderAccurateRip(exemple()), nullptr);
    ASSERT_TRUE(requetesRecues(mb, avantMb + 1));
    ASSERT_TRUE(requetesRecues(ar, 1));
    // Exactly one AccurateRip request although it was asked for twice, once while off. The cover,
    // cached and fresh, is not asked for at all.
    EXPECT_EQ(ar.requetes().size(), 1u);
    EXPECT_EQ(mb.requetes().size(), avantMb + 1);
    EXPECT_EQ(caa.requetes().size(), avantCaa);
}

TEST_F(Infos, OldOrDamagedEntriesAreAskedAgainAndReplaced) {
    const QString fichier = fichierCache("musicbrainz/" + DiscId + ".json");
    // An empty `contenu` means a real entry, written by a service run with "Ancien" titles.
    // `ageJours` is applied as the file's modification time.
    const struct {
        const char* nom;
        QByteArray contenu;
        int ageJours;
        bool donneeDAbord; // given at once before the new answer
    } cas[] = {
        {"damaged", "{\"reponse\": {\"releases\": [", 0, false},
        {"not an object", "[1, 2]", 0, false},
        {"older than 30 days", {}, 31, true},
        {"not found, older than a day", "{\"absent\": true}", 2, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        recues.clear();
        QDir(dossier.path() + "/vorlak").removeRecursively();
        // The entry as an earlier run left it: "Ancien" titles.
        if (c.contenu.isEmpty()) {
            mb.repondre(CheminDisc,
                        Reponse::ok(discid({parution(1, "Ancien", "1998", false,
                                                     {medium(1, {DiscId}, "Ancien")})})));
            auto s = service();
            s->demander(exemple());
            ASSERT_TRUE(attendre(aDesTitres));
            recues.clear();
        } else {
            // Otherwise the raw bytes are written to the file where the discid answer is kept.
            QDir().mkpath(fichierCache("musicbrainz"));
            ecrireOctets(fichier, c.contenu);
        }
        QFile f(fichier);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addDays(-c.ageJours),
                      QFileDevice::FileModificationTime);
        f.close();

        mb.repondre(CheminDisc, Reponse::ok(uneParution()));
        const size_t avant = mb.requetes().size();
        auto s = service();
        // A valid but old entry, or an old "not found", is given at once; a damaged one gives
        // nothing until the new answer arrives.
        const auto tout = s->demander(exemple());
        EXPECT_EQ(tout != nullptr, c.donneeDAbord);
        const auto nouvelle = attendre(
            [](const InfosDisque& i) { return i.parution() && i.parution()->titre == "Album"; });
        ASSERT_TRUE(nouvelle);
        // Exactly one new lookup in each case, whatever the old entry was.
        EXPECT_EQ(mb.requetes().size(), avant + 1);
        // The new answer replaced the file: another run reads it.
        const auto relue = service()->demander(exemple());
        ASSERT_TRUE(relue && relue->parution());
        EXPECT_EQ(relue->parution()->titre, "Album");
    }
}

TEST_F(Infos, AServerThatNeverAnswersIsDroppedAtOnce) {
    mb.parDefaut(Reponse::muette());
    ar.parDefaut(Reponse::muette());
    auto s = service();
    s->demander(exemple());
    s->demanderAccurateRip(exemple());
    ASSERT_TRUE(requetesRecues(mb, 1));
    ASSERT_TRUE(requetesRecues(ar, 1));
    // Stopping drops both silent requests: neither sends news, and the demander after it sends no
    // request.
    s->arreter();
    s->demander(exemple());
    // Lets any queued news arrive, so that the checks below would see it.
    QTest::qWait(200);
    EXPECT_TRUE(recues.empty());
    EXPECT_TRUE(arRecues.empty());
    EXPECT_EQ(mb.requetes().size(), 1u);
}

TEST_F(Infos, TwoRequestsToOneServiceAreASecondApart) {
    // The ID unknown, then the toc lookup: two requests in a row to MusicBrainz.
    mb.repondre(CheminDisc, Reponse::statut(404, "{}"));
    auto s = service();
    s->demander(exemple());
    // The toc lookup goes to the same path and gets the same 404, so the news carries no releases.
    ASSERT_TRUE(attendre([](const InfosDisque& i) { return i.parutions.empty(); }));
    const auto arrivees = mb.arrivees();
    ASSERT_EQ(arrivees.size(), 2u);
    // 950ms stands just under a second between the two lookups.
    EXPECT_GE(arrivees[1] - arrivees[0], 950ms);
    // "Not found" is kept: asked again now, nothing goes out.
    const auto connue = service()->demander(exemple());
    ASSERT_TRUE(connue);
    EXPECT_TRUE(connue->parutions.empty());
    EXPECT_EQ(mb.requetes().size(), 2u);
}

// The second between requests is the program's: two services in one process (the window's
// and a verification's) wait for each other at the same server, and one that stops drops
// only its own requests.
TEST_F(Infos, TwoServicesShareEachServersSecond) {
    // The first request to MusicBrainz is held unanswered; nothing is kept of the other
    // answers, so that each service asks for itself.
    mb.repondreSuite(CheminDisc, {Reponse::muette(), Reponse::statut(500, "oops")});
    // Every AccurateRip request fails with a 500, so nothing is kept and both services ask.
    ar.parDefaut(Reponse::statut(500, "oops"));
    auto fenetre = service(), verification = service();
    for (InfosDisques* s : {fenetre.get(), verification.get()}) {
        s->demander(exemple());
        s->demanderAccurateRip(exemple());
    }
    // Both AccurateRip requests arrive, from two services, and the gap check below still applies
    // to them.
    ASSERT_TRUE(requetesRecues(ar, 2));
    // Only the held MusicBrainz request has arrived; the second service's request waits behind it.
    ASSERT_TRUE(requetesRecues(mb, 1));
    // Stopping the window's service drops its held request; the verification's then goes out,
    // still at least a second after the first arrived.
    fenetre->arreter();
    ASSERT_TRUE(requetesRecues(mb, 2));
    for (const ServeurHttp* s : {&mb, &ar}) {
        const auto arrivees = s->arrivees();
        EXPECT_GE(arrivees[1] - arrivees[0], 950ms);
    }
}

TEST(Affichage, CdTextStandsBeforeMusicBrainz) {
    disc::Table t = exemple();
    t.titre = "Album du CD-Text";
    t.pistes[2].titre = "Titre du CD-Text";
    InfosDisque infos;
    online::Parution p;
    p.mbid = mbid(1);
    p.titre = "Album de MusicBrainz";
    p.artiste = "Alice & Bob";
    p.date = "1998-05-11";
    p.disque = 2;
    p.disques = 2;
    for (int n = 1; n <= 6; ++n) {
        p.titres[n] = QStringLiteral("MB %1").arg(n);
        p.artistes[n] = QStringLiteral("Chanteur %1").arg(n);
    }
    infos.parutions = {p};
    infos.choisie = 0;
    infos.pochette = "/cache/pochette.jpg";

    // Track 3 and the album have CD-Text titles, so those win. The artists, which CD-Text does not
    // give here, come from the release: the track's credit and the release's.
    const online::Affichage a = online::afficher(t, &infos, 3);
    EXPECT_EQ(a.titre, "Titre du CD-Text");
    EXPECT_EQ(a.album, "Album du CD-Text");
    EXPECT_EQ(a.artiste, "Chanteur 3");
    EXPECT_EQ(a.artisteAlbum, "Alice & Bob");
    // The year is the year of "1998-05-11".
    EXPECT_EQ(a.annee, "1998");
    EXPECT_EQ(a.numero, 3);
    EXPECT_EQ(a.disque, 2);
    EXPECT_EQ(a.pochette, "/cache/pochette.jpg");
    // Track 4 has no CD-Text title, so MusicBrainz's "MB 4" is shown.
    EXPECT_EQ(online::afficher(t, &infos, 4).titre, "MB 4");

    infos.parutions[0].disques = 1;
    // With only one disc in the release, the disc number shown is 0.
    EXPECT_EQ(online::afficher(t, &infos, 4).disque, 0);
    // CD-Text alone.
    const online::Affichage seul = online::afficher(t, nullptr, 3);
    EXPECT_EQ(seul.titre, "Titre du CD-Text");
    EXPECT_EQ(seul.album, "Album du CD-Text");
    EXPECT_TRUE(seul.artiste.isEmpty());
}

namespace {

void le32(QByteArray& b, uint32_t v) {
    // Lowest byte first: 0x450 gives 50 04 00 00.
    for (int i = 0; i < 4; ++i)
        b += char(v >> (8 * i) & 0xff);
}

// One chunk of an AccurateRip answer: per track its confidence and checksum.
QByteArray chunk(const disc::IdentifiantsAccurateRip& ids,
                 const std::vector<std::pair<int, uint32_t>>& pistes) {
    // Layout: a track-count byte, three 32-bit identifiers, then nine bytes per track. Six tracks
    // make 1 + 12 + 6 × 9 = 67 bytes.
    QByteArray b;
    b += char(pistes.size());
    le32(b, ids.id1);
    le32(b, ids.id2);
    le32(b, ids.cddb);
    for (const auto& [confiance, somme] : pistes) {
        b += char(confiance);
        le32(b, somme);
        // The same third word for every track.
        le32(b, 0x450);
    }
    return b;
}

// Six tracks of one confidence. Only the entry at index 2 carries somme3; the others get 0x1000 +
// n, so they match neither V1 nor V2. The verdicts below pass 2 to juger.
std::vector<std::pair<int, uint32_t>> pistes(int confiance, uint32_t somme3) {
    std::vector<std::pair<int, uint32_t>> p;
    for (int n = 0; n < 6; ++n)
        p.push_back({confiance, n == 2 ? somme3 : 0x1000u + n});
    return p;
}

} // namespace

TEST_F(Infos, AccurateRipVerdictsOfEachAnswer) {
    // exemple() is expected to give identifiers, so the result is dereferenced without a check.
    const disc::IdentifiantsAccurateRip ids = *disc::identifiantsAccurateRip(exemple());
    disc::IdentifiantsAccurateRip autres = ids;
    // Differing in id2 alone must be enough for the answer to be refused.
    autres.id2 += 1;
    const QByteArray chemin = QByteArray::fromStdString(disc::cheminAccurateRip(ids));
    // Passed to juger as the v1 and v2 checksums of the track it judges.
    constexpr uint32_t V1 = 0xaaaa1111, V2 = 0xbbbb2222;
    using E = Verdict::Etat;
    // Confidence is 0 in rows without a match. In "two pressings" the 40 of the mismatching first
    // chunk is ignored and the 12 of the matching one is reported. The truncated answer is 67 − 3
    // = 64 bytes; the capped one is 2000 × 67 = 134,000 bytes.
    const struct {
        const char* nom;
        Reponse reponse;
        E etat;
        int confiance = 0;
    } cas[] = {
        {"a match in v2, confidence 25", Reponse::ok(chunk(ids, pistes(25, V2))), E::Identique, 25},
        {"a match in v1 only", Reponse::ok(chunk(ids, pistes(7, V1))), E::Identique, 7},
        {"two pressings, the second matches",
         Reponse::ok(chunk(ids, pistes(40, 0x123)) + chunk(ids, pistes(12, V2))), E::Identique, 12},
        {"no match", Reponse::ok(chunk(ids, pistes(40, 0x123))), E::Differente},
        {"404", Reponse::statut(404, "Not Found"), E::Absent},
        {"a truncated answer", Reponse::ok(chunk(ids, pistes(25, V2)).chopped(3)), E::Absent},
        {"an answer over the cap",
         Reponse::ok(QByteArray().append(chunk(ids, pistes(25, V2)).repeated(2000))), E::Absent},
        {"identifiers that differ from the disc's", Reponse::ok(chunk(autres, pistes(25, V2))),
         E::Absent},
        // None to be had: told, kept nowhere.
        {"no answer within the deadline", Reponse::muette(), E::Inconnu},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Each case starts from an empty cache, so nothing kept by the previous case answers.
        QDir(dossier.path() + "/vorlak").removeRecursively();
        arRecues.clear();
        ar.repondre(chemin, c.reponse);
        auto s = service();
        EXPECT_EQ(s->demanderAccurateRip(exemple()), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !arRecues.empty(); }, 20000));
        // The news names the disc's identifiers even when the answer is refused.
        EXPECT_EQ(arRecues[0].first, ids);
        const auto& reponse = *arRecues[0].second;
        const Verdict v = online::juger(reponse, 2, V1, V2);
        EXPECT_EQ(v.etat, c.etat);
        EXPECT_EQ(v.confiance, c.confiance);
        // An unknown verdict is not kept: another service still has nothing at once.
        if (c.etat == E::Inconnu) {
            EXPECT_EQ(service()->demanderAccurateRip(exemple()), nullptr);
            continue;
        }
        // Kept: another run has the same at once, without asking.
        const size_t avant = ar.requetes().size();
        // Refused answers are kept too, so a 404, a truncated answer or a foreign chunk is judged
        // Absent in the next run without asking again.
        const auto gardee = service()->demanderAccurateRip(exemple());
        ASSERT_TRUE(gardee);
        EXPECT_EQ(online::juger(*gardee, 2, V1, V2).etat, c.etat);
        EXPECT_EQ(ar.requetes().size(), avant);
    }
    // Awaited: no verdict yet.
    EXPECT_EQ(online::juger(InfosAccurateRip{}, 2, V1, V2).etat, E::Inconnu);
}

TEST_F(Infos, TheCacheStaysUnderItsSizeOldestOut) {
    // Earlier covers filling the cache, the oldest first; and a choice made long ago.
    const QString pochettes = fichierCache("pochettes/");
    QDir().mkpath(pochettes);
    // Three covers of 20 MiB each (20 << 20 = 20,971,520 bytes), dated 10, 9 and 8 days back for n
    // = 0, 1 and 2.
    for (int n = 0; n < 3; ++n) {
        const QString f = pochettes + mbid(100 + n) + ".jpg";
        ecrireOctets(f, QByteArray(20 << 20, char(n)));
        QFile fichier(f);
        ASSERT_TRUE(fichier.open(QIODevice::ReadWrite));
        fichier.setFileTime(QDateTime::currentDateTime().addDays(n - 10),
                            QFileDevice::FileModificationTime);
    }
    QDir().mkpath(fichierCache("choix"));
    // A choice naming mbid(100), the cover that is to go; it must survive the trimming.
    ecrireOctets(fichierCache("choix/autreDisque000000000000000-"), mbid(100).toLatin1());
    mb.repondre(CheminDisc, Reponse::ok(uneParution()));
    caa.repondre(cheminPochette(1), Reponse::ok(jpeg()));
    auto s = service();
    s->demander(exemple());
    ASSERT_TRUE(attendre([](const InfosDisque& i) { return !i.pochette.isEmpty(); }));
    // Storing the new cover removes only the oldest, mbid(100). The two newer covers, the choice
    // and the discid answer stay.
    EXPECT_FALSE(QFile::exists(pochettes + mbid(100) + ".jpg"));
    EXPECT_TRUE(QFile::exists(pochettes + mbid(101) + ".jpg"));
    EXPECT_TRUE(QFile::exists(pochettes + mbid(102) + ".jpg"));
    EXPECT_TRUE(QFile::exists(fichierCache("choix/autreDisque000000000000000-")));
    EXPECT_TRUE(QFile::exists(fichierCache("musicbrainz/" + DiscId + ".json")));
}

TEST_F(Infos, DamagedCoversAndAccurateRipAnswersAreAskedAgain) {
    const disc::IdentifiantsAccurateRip ids = *disc::identifiantsAccurateRip(exemple());
    const QByteArray chemin = QByteArray::fromStdString(disc::cheminAccurateRip(ids));
    mb.repondre(CheminDisc, Reponse::ok(uneParution()));
    caa.repondre(cheminPochette(1), Reponse::ok(jpeg()));
    ar.repondre(chemin, Reponse::ok(chunk(ids, pistes(25, 0x1234))));
    {
        auto s = service();
        s->demander(exemple());
        s->demanderAccurateRip(exemple());
        ASSERT_TRUE(attendre([](const InfosDisque& i) { return !i.pochette.isEmpty(); }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !arRecues.empty(); }, 20000));
    }
    // Both files cut short, as a crash of another program might leave them.
    const QString pochette = fichierCache("pochettes/" + mbid(1) + ".jpg");
    // The AccurateRip answer is kept under the last segment of its request path.
    const QString reponse =
        fichierCache("accuraterip/" + QString::fromLatin1(chemin.mid(chemin.lastIndexOf('/') + 1)));
    ecrireOctets(pochette, lireOctets(pochette).left(100));
    ecrireOctets(reponse, lireOctets(reponse).left(20));
    recues.clear();
    arRecues.clear();

    auto s = service();
    // The titles are still given at once, but the damaged cover is not given, and the damaged
    // AccurateRip answer gives null.
    const auto infos = s->demander(exemple());
    ASSERT_TRUE(infos && infos->parution());
    EXPECT_TRUE(infos->pochette.isEmpty());
    EXPECT_EQ(s->demanderAccurateRip(exemple()), nullptr);
    const auto nouvelle = attendre([](const InfosDisque& i) { return !i.pochette.isEmpty(); });
    ASSERT_TRUE(nouvelle);
    EXPECT_FALSE(QImage(nouvelle->pochette).isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !arRecues.empty(); }, 20000));
    // 0x1234 as v1 matches the checksum at index 2.
    EXPECT_EQ(online::juger(*arRecues[0].second, 2, 0x1234, 0).etat, Verdict::Etat::Identique);
    // The new answer replaced the cut file with the whole chunk.
    EXPECT_EQ(lireOctets(reponse), chunk(ids, pistes(25, 0x1234)));
}

TEST_F(Infos, AnOldCoverIsGivenThenAskedAgain) {
    mb.repondre(CheminDisc, Reponse::ok(uneParution()));
    caa.repondre(cheminPochette(1), Reponse::ok(jpeg(Qt::red)));
    QString premiere;
    {
        auto s = service();
        s->demander(exemple());
        const auto i = attendre([](const InfosDisque& i) { return !i.pochette.isEmpty(); });
        ASSERT_TRUE(i);
        premiere = i->pochette;
    }
    QFile f(premiere);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 31 days old, so a new fetch is due.
    f.setFileTime(QDateTime::currentDateTime().addDays(-31), QFileDevice::FileModificationTime);
    f.close();
    caa.repondre(cheminPochette(1), Reponse::ok(jpeg(Qt::blue)));
    recues.clear();
    auto s = service();
    const auto tout = s->demander(exemple());
    ASSERT_TRUE(tout);
    // The old cover is given at once from the cache while the new one is fetched.
    EXPECT_EQ(tout->pochette, premiere);
    const auto nouvelle = attendre([](const InfosDisque& i) { return !i.pochette.isEmpty(); });
    ASSERT_TRUE(nouvelle);
    // The new picture, blue where the first was red.
    const QColor centre = QImage(nouvelle->pochette).pixelColor(20, 15);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 50);
    EXPECT_EQ(caa.requetes().size(), 2u);
}

// Qt loads its TLS library as soon as an https request is made: a name is looked up first,
// so that a machine without a network does not load it for requests that cannot go out.
TEST(Requetes, AnHttpsNameThatDoesNotResolveEndsTheTaskWithoutTls) {
    // TLS may already be loaded by an earlier test in this process; the check at the end holds
    // only when it was not.
    const bool avant = tlsCharge();
    online::Requetes requetes;
    std::optional<online::Resultat> fin;
    // ".invalid" never resolves (RFC 2606).
    requetes.envoyer(QUrl("https://vorlak-test.invalid/ws/2"), 1000,
                     [&](const online::Resultat& r) { fin = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fin.has_value(); }, 15000));
    // Status 0 and not whole: no HTTP answer arrived.
    EXPECT_EQ(fin->statut, 0);
    EXPECT_FALSE(fin->entier);
    if (!avant) {
        EXPECT_FALSE(tlsCharge());
    }
}

TEST(Requetes, AnHttpsNameThatResolvesIsAskedAndAProxyIsAskedForAnyName) {
    QTcpServer serveur;
    ASSERT_TRUE(serveur.listen(QHostAddress::Any));
    const QString port = QString::number(serveur.serverPort());
    int connexions = 0;
    // Each connection is counted and dropped at once; only the fact that a connection was made
    // matters, not a TLS handshake.
    QObject::connect(&serveur, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = serveur.nextPendingConnection()) {
            ++connexions;
            s->deleteLater();
        }
    });
    online::Requetes requetes;
    // localhost resolves, so the request is expected to connect.
    requetes.envoyer(QUrl(QStringLiteral("https://localhost:%1/ws/2").arg(port)), 1000, {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return connexions == 1; }, 15000));
    // Ends the pending request before the next one is sent.
    requetes.arreter();
    // Through a proxy the name is the proxy's to resolve: the request goes to it at once.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), serveur.serverPort()));
    requetes.envoyer(QUrl("https://vorlak-test.invalid/release"), 1000, {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return connexions == 2; }, 15000));
    requetes.arreter();
    // Restores the default so later tests in the process connect directly.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}
