// What the online databases know of a disc, as the real program shows it: the media
// controls' metadata, the track label's tooltip, the drive list and the cover, from a local
// server answering as MusicBrainz, the Cover Art Archive and AccurateRip do.
#include "app/EnLigne.h"
#include "desktop/ChoixAlbum.h"
#include "desktop/Mpris.h"
#include "disc/Identifiants.h"
#include "disc/ImageDisque.h"
#include "online/InfosDisques.h"
#include "platform/Ui.h"
#include "player/LecteurCd.h"
#include "settings/Langue.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"
#include "tests/player/Capture.h"
#include "tests/support/Harness.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using testing_support::Harness;
using testing_support::Reponse;
using testing_support::ServeurHttp;
using testing_support::Variable;

namespace {

// The sums of an image, at no offset.
const platform::ReadOffset Image{0, platform::ReadOffset::Origin::Image};

// ---- the disc ----

struct PisteImage {
    int secondes = 3;
    QString titre, interprete; // CD-Text, when given
};

// A disc image of silence with its CD-Text; the sheet's path.
QString ecrireImage(const QString& dossier, const std::vector<PisteImage>& pistes,
                    const QString& interpreteDisque = {}) {
    QDir().mkpath(dossier);
    QByteArray sheet;
    if (!interpreteDisque.isEmpty())
        sheet += "PERFORMER \"" + interpreteDisque.toUtf8() + "\"\r\n";
    sheet += "FILE \"disc.bin\" BINARY\r\n";
    int at = 0;
    for (size_t i = 0; i < pistes.size(); ++i) {
        sheet +=
            QStringLiteral("  TRACK %1 AUDIO\r\n").arg(i + 1, 2, 10, QLatin1Char('0')).toUtf8();
        if (!pistes[i].titre.isEmpty())
            sheet += "    TITLE \"" + pistes[i].titre.toUtf8() + "\"\r\n";
        if (!pistes[i].interprete.isEmpty())
            sheet += "    PERFORMER \"" + pistes[i].interprete.toUtf8() + "\"\r\n";
        sheet += QStringLiteral("    INDEX 01 %1:%2:00\r\n")
                     .arg(at / 60, 2, 10, QLatin1Char('0'))
                     .arg(at % 60, 2, 10, QLatin1Char('0'))
                     .toUtf8();
        at += pistes[i].secondes;
    }
    testing_support::ecrireOctets(dossier + QStringLiteral("/disc.bin"),
                                  QByteArray(qsizetype(at) * 75 * 2352, '\0'));
    const QString cue = dossier + QStringLiteral("/disc.cue");
    testing_support::ecrireOctets(cue, sheet);
    return cue;
}

// The disc's table as the program reads it.
disc::Table tableDe(const QString& cue) {
    std::string raison;
    const auto image = disc::ImageDisque::ouvrir(cue.toStdString(), raison);
    return image ? image->table() : disc::Table();
}

QString discIdDe(const disc::Table& t) {
    const auto id = disc::identifiantMusicBrainz(t);
    return id ? QString::fromStdString(id->id) : QString();
}

// ---- what the servers answer ----

struct Parution {
    QString mbid, titre, artiste, date, pays = QStringLiteral("FR"), codeBarres;
    QStringList titres;    // of our disc's tracks
    int disque = 1;        // our disc's medium
    int disques = 1;       // media in the release
    bool pochette = false; // the archive says it has a front cover
};

QJsonArray credit(const QString& artiste) {
    return {QJsonObject{
        {"name", artiste},
        {"joinphrase", ""},
        {"artist",
         QJsonObject{{"id", "a-" + artiste}, {"name", artiste}, {"sort-name", artiste}}}}};
}

// The web service's JSON answer to a disc ID (inc=artist-credits+recordings+release-groups).
QByteArray reponseMusicBrainz(const QString& discId, int pistes,
                              const std::vector<Parution>& parutions) {
    QJsonArray releases;
    for (const Parution& p : parutions) {
        QJsonArray media;
        for (int d = 1; d <= p.disques; ++d) {
            QJsonArray tracks;
            for (int i = 1; i <= pistes; ++i) {
                const QString titre =
                    d == p.disque ? p.titres.value(i - 1) : QStringLiteral("Autre %1").arg(i);
                tracks.append(
                    QJsonObject{{"id", QStringLiteral("t-%1-%2-%3").arg(p.mbid).arg(d).arg(i)},
                                {"number", QString::number(i)},
                                {"position", i},
                                {"title", titre},
                                {"length", 3000},
                                {"artist-credit", credit(p.artiste)},
                                {"recording",
                                 QJsonObject{{"id", QStringLiteral("r-%1").arg(i)},
                                             {"title", titre + QStringLiteral(" (enregistrement)")},
                                             {"length", 3000},
                                             {"artist-credit", credit(p.artiste)}}}});
            }
            const QString id = d == p.disque ? discId : QStringLiteral("autre%1-").arg(d);
            media.append(QJsonObject{{"position", d},
                                     {"title", ""},
                                     {"format", "CD"},
                                     {"track-count", pistes},
                                     {"track-offset", 0},
                                     {"discs", QJsonArray{QJsonObject{{"id", id}}}},
                                     {"tracks", tracks}});
        }
        releases.append(QJsonObject{
            {"id", p.mbid},
            {"title", p.titre},
            {"status", "Official"},
            {"date", p.date},
            {"country", p.pays},
            {"barcode", p.codeBarres},
            {"artist-credit", credit(p.artiste)},
            {"release-group",
             QJsonObject{{"id", "rg-" + p.mbid}, {"title", p.titre}, {"primary-type", "Album"}}},
            {"cover-art-archive", QJsonObject{{"artwork", p.pochette},
                                              {"count", p.pochette ? 1 : 0},
                                              {"front", p.pochette},
                                              {"back", false},
                                              {"darkened", false}}},
            {"media", media}});
    }
    return QJsonDocument(QJsonObject{{"id", discId}, {"releases", releases}}).toJson();
}

QByteArray jpeg(QColor couleur) {
    QImage img(60, 60, QImage::Format_RGB32);
    img.fill(couleur);
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 95);
    return b.data();
}

// The front cover as the archive gives it: a redirect to the picture.
void servirPochette(ServeurHttp& s, const QString& mbid, QColor couleur) {
    const QByteArray image = "/img/" + mbid.toUtf8() + ".jpg";
    s.repondre(
        "/release/" + mbid.toUtf8() + "/front-500",
        Reponse::avecEntetes(307, "Location: " + s.url(image) + "\r\nContent-Length: 0\r\n", ""));
    s.repondre(image, Reponse::avecEntetes(200,
                                           "Content-Type: image/jpeg\r\nContent-Length: " +
                                               QByteArray::number(jpeg(couleur).size()) + "\r\n",
                                           jpeg(couleur)));
}

int requetesVers(const ServeurHttp& s, const QByteArray& debut) {
    int n = 0;
    for (const QByteArray& r : s.requetes())
        n += r.startsWith("GET " + debut);
    return n;
}

// ---- what the program shows ----

QVariantMap metadata(const QString& service) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Metadata");
    const QDBusMessage r = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                         QStringLiteral("client-en-ligne"))
                               .call(m, QDBus::BlockWithGui);
    QVariantMap map;
    if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty())
        r.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>() >> map;
    return map;
}

QList<QVariantMap> metadataDesPistes(const QString& service, int pistes) {
    QList<QDBusObjectPath> ids;
    for (int i = 1; i <= pistes; ++i)
        ids << QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/Track/%1").arg(i));
    QDBusMessage m = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2.TrackList"), QStringLiteral("GetTracksMetadata"));
    m << QVariant::fromValue(ids);
    const QDBusMessage r = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                         QStringLiteral("client-en-ligne"))
                               .call(m, QDBus::BlockWithGui);
    QList<QVariantMap> list;
    if (!r.arguments().isEmpty())
        r.arguments().first().value<QDBusArgument>() >> list;
    return list;
}

QString texte(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(QLatin1String(key));
    return v.metaType().id() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char('|'))
                                                       : v.toString();
}

QColor milieu(const app::Main& m) {
    const QImage img = m.Imgcdaud->pixmap().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

bool proche(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 &&
           std::abs(a.blue() - b.blue()) < 16;
}

// The media controls' announcements of new metadata, as a sound menu receives them.
class Annonces : public QObject {
    Q_OBJECT
  public:
    bool ecouter(const QString& service) {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("client-en-ligne"))
            .connect(service, QStringLiteral("/org/mpris/MediaPlayer2"),
                     QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this,
                     SLOT(prendre(QString, QVariantMap, QStringList)));
    }
    // Whether some announcement carried that value.
    bool annonce(const char* key, const QString& value) const {
        for (const QVariantMap& m : vues) {
            QVariantMap map;
            m.value(QStringLiteral("Metadata")).value<QDBusArgument>() >> map;
            const QVariant v = map.value(QLatin1String(key));
            const QString t = v.metaType().id() == QMetaType::QStringList
                                  ? v.toStringList().join(QLatin1Char('|'))
                                  : v.toString();
            if (m.contains(QStringLiteral("Metadata")) &&
                (value.isNull() ? !t.isEmpty() : t == value))
                return true;
        }
        return false;
    }
    QList<QVariantMap> vues;

  public slots:
    void prendre(const QString&, const QVariantMap& changes, const QStringList&) {
        vues << changes;
    }
};

bool attendre(const std::function<bool()>& condition, int ms = 10000) {
    return QTest::qWaitFor(condition, ms);
}

// ---- one run of the program on a disc image, with the servers of the test ----

class Serveurs {
  public:
    explicit Serveurs(const QString& cache)
        : mb_("VORLAK_MUSICBRAINZ_SERVER", serveur.url("")),
          pochettes_("VORLAK_COVERART_SERVER", serveur.url("")),
          accurateRip_("VORLAK_ACCURATERIP_SERVER", serveur.url("")),
          cache_("XDG_CACHE_HOME", QFile::encodeName(cache)) {}
    ServeurHttp serveur;

  private:
    Variable mb_, pochettes_, accurateRip_, cache_;
};

// The real window and engine, heard at real pace through a capture.
struct Programme {
    Programme(const QString& cue, const QString& reglages = {}) {
        h.services.makeCdDevice = [] {
            return std::make_unique<player::LecteurCd>(std::make_unique<Capture>(1.0));
        };
        h.drives.list = {cue};
        h.installLanguages();
        if (!reglages.isEmpty()) {
            QDir().mkpath(QFileInfo(h.settingsFile()).path());
            testing_support::ecrireOctets(h.settingsFile(), reglages.toUtf8());
        }
        m = &h.start();
    }
    ~Programme() {
        if (m && !m->isUnloaded())
            m->Command2->click();
    }
    void jouer() {
        m->cbchoix->setCurrentIndex(0);
        emit m->cbchoix->activated(0);
    }
    QString service() const { return m->mpris ? m->mpris->busName() : QString(); }
    QString liste() const { return m->cbchoix->itemData(0, platform::RoleAffiche).toString(); }

    Harness h;
    app::Main* m = nullptr;
};

const QString ReglagesSansMaj = QStringLiteral(
    "[Brumo - Vorlak v2.0 - Config]\r\nLangue=Francais\r\nUpdateAtStart=False\r\nVolume=50\r\n");

bool haveBus() {
    return QDBusConnection::sessionBus().isConnected();
}

class EnLigne : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveBus())
            GTEST_SKIP() << "no session bus";
        cache = dossier.path() + QStringLiteral("/cache");
        cue = ecrireImage(dossier.path() + QStringLiteral("/album"), {{}, {}, {}});
        table = tableDe(cue);
        discId = discIdDe(table);
        ASSERT_FALSE(discId.isEmpty());
    }
    QByteArray cheminMb() const { return "/ws/2/discid/" + discId.toUtf8(); }

    QTemporaryDir dossier;
    QString cache, cue, discId;
    disc::Table table;
};

const Parution Un{QStringLiteral("11111111-1111-1111-1111-111111111111"),
                  QStringLiteral("Album Un"),
                  QStringLiteral("Les Tons"),
                  QStringLiteral("1998-05-11"),
                  QStringLiteral("FR"),
                  QStringLiteral("3760000000017"),
                  {QStringLiteral("Ouverture"), QStringLiteral("Milieu"), QStringLiteral("Fin")},
                  1,
                  1,
                  true};

} // namespace

// Each answer through a first run of the program: what the desktop, the track label, the
// drive list and the cover show once it has arrived.
TEST_F(EnLigne, EachAnswerShowsInTheMetadataTheTooltipTheDriveListAndTheCover) {
    Parution sansPochette = Un;
    sansPochette.pochette = false;
    Parution tardive = Un; // the rule's second choice: no cover, then a later date
    tardive.mbid = QStringLiteral("22222222-2222-2222-2222-222222222222");
    tardive.titre = QStringLiteral("Album Tardif");
    tardive.date = QStringLiteral("2005");
    tardive.pochette = false;
    Parution ancienne = tardive;
    ancienne.mbid = QStringLiteral("33333333-3333-3333-3333-333333333333");
    ancienne.titre = QStringLiteral("Album Ancien");
    ancienne.date = QStringLiteral("1990");
    Parution coffret = Un;
    coffret.titre = QStringLiteral("Intégrale");
    coffret.titres = {QStringLiteral("Deux-un"), QStringLiteral("Deux-deux"),
                      QStringLiteral("Deux-trois")};
    coffret.disque = 2;
    coffret.disques = 2;

    const QColor defaut = [&] {
        Programme p(cue, ReglagesSansMaj);
        return milieu(*p.m);
    }();
    struct Cas {
        const char* quoi;
        std::vector<Parution> parutions;
        bool pochette404;
        const char* titre; // of track 1
        const char* album;
        int disque;        // xesam:discNumber, 0 for none
        const char* liste; // after "disc.cue — "
        bool pochette;     // the cover shown (red) rather than the default picture
    };
    const Cas cas[] = {
        {"one release", {Un}, false, "Ouverture", "Album Un", 0, "Les Tons \u2013 Album Un", true},
        {"two releases: the one with a cover first",
         {ancienne, Un},
         false,
         "Ouverture",
         "Album Un",
         0,
         "Les Tons \u2013 Album Un",
         true},
        {"two releases without cover: the earliest",
         {tardive, ancienne},
         false,
         "Ouverture",
         "Album Ancien",
         0,
         "Les Tons \u2013 Album Ancien",
         false},
        {"our disc is the second of the set",
         {coffret},
         false,
         "Deux-un",
         "Intégrale",
         2,
         "Les Tons \u2013 Intégrale (CD 2)",
         true},
        {"no front cover",
         {sansPochette},
         false,
         "Ouverture",
         "Album Un",
         0,
         "Les Tons \u2013 Album Un",
         false},
        {"the cover is missing",
         {Un},
         true,
         "Ouverture",
         "Album Un",
         0,
         "Les Tons \u2013 Album Un",
         false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.quoi);
        QDir(cache).removeRecursively();
        Serveurs s(cache);
        s.serveur.repondre(cheminMb(), Reponse::ok(reponseMusicBrainz(discId, 3, c.parutions)));
        for (const Parution& p : c.parutions)
            if (!c.pochette404)
                servirPochette(s.serveur, p.mbid, Qt::red);
        Programme p(cue, ReglagesSansMaj);
        ASSERT_FALSE(p.service().isEmpty());
        Annonces annonces;
        ASSERT_TRUE(annonces.ecouter(p.service()));
        p.jouer();
        ASSERT_TRUE(attendre([&] {
            return texte(metadata(p.service()), "xesam:album") == QString::fromUtf8(c.album);
        })) << texte(metadata(p.service()), "xesam:album").toStdString();
        if (c.pochette)
            EXPECT_TRUE(attendre([&] { return proche(milieu(*p.m), Qt::red); }));
        else
            QTest::qWait(500); // a cover would have come with the titles
        const QVariantMap meta = metadata(p.service());
        EXPECT_EQ(texte(meta, "xesam:title"), QString::fromUtf8(c.titre));
        EXPECT_EQ(texte(meta, "xesam:artist"), QStringLiteral("Les Tons"));
        EXPECT_EQ(texte(meta, "xesam:albumArtist"), QStringLiteral("Les Tons"));
        EXPECT_EQ(meta.value(QStringLiteral("xesam:trackNumber")).toInt(), 1);
        EXPECT_EQ(meta.value(QStringLiteral("xesam:discNumber")).toInt(), c.disque);
        const QString art = texte(meta, "mpris:artUrl");
        EXPECT_EQ(!art.isEmpty(), c.pochette);
        if (c.pochette) {
            const QUrl url(art);
            EXPECT_TRUE(url.isLocalFile());
            EXPECT_TRUE(url.toLocalFile().startsWith(cache + QStringLiteral("/vorlak/")));
            EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
        }
        EXPECT_EQ(p.m->Label1->toolTip(), QStringLiteral("1. ") + QString::fromUtf8(c.titre) +
                                              QStringLiteral(" \u2014 Les Tons"));
        EXPECT_EQ(p.liste(), QStringLiteral("disc.cue \u2014 ") + QString::fromUtf8(c.liste));
        EXPECT_EQ(p.m->cbchoix->itemText(0), cue); // the entry itself is still the path
        // Told as they arrived, not only when asked.
        EXPECT_TRUE(
            attendre([&] { return annonces.annonce("xesam:album", QString::fromUtf8(c.album)); }));
        EXPECT_EQ(annonces.annonce("mpris:artUrl", QString()), c.pochette);
        // The track list tells every track's title.
        const QList<QVariantMap> pistes = metadataDesPistes(p.service(), 3);
        ASSERT_EQ(pistes.size(), 3);
        EXPECT_EQ(texte(pistes[2], "xesam:album"), QString::fromUtf8(c.album));
        // A cover that comes after "Play" leaves the window as it was.
        EXPECT_EQ(p.m->Height(), 1845);
        EXPECT_TRUE(proche(milieu(*p.m), c.pochette ? QColor(Qt::red) : defaut));
        // The captions stay the window's own.
        EXPECT_TRUE(p.m->windowTitle().startsWith(QStringLiteral("Vorlak")));
        EXPECT_TRUE(p.h.box.shown.empty());
    }
}

// The next run finds the disc in the cache, with the servers gone: titles at once, and the
// cover as the disc's own picture would be (shown and the window expanded at "Play").
TEST_F(EnLigne, ASecondRunShowsTheCachedTitlesAndCoverWithTheServerStopped) {
    {
        Serveurs s(cache);
        s.serveur.repondre(cheminMb(), Reponse::ok(reponseMusicBrainz(discId, 3, {Un})));
        servirPochette(s.serveur, Un.mbid, Qt::red);
        Programme p(cue, ReglagesSansMaj);
        p.jouer();
        ASSERT_TRUE(attendre([&] { return proche(milieu(*p.m), Qt::red); }));
        EXPECT_EQ(p.m->Height(), 1845);
        p.h.close();
    }
    Variable mb("VORLAK_MUSICBRAINZ_SERVER",
                "http://127.0.0.1:" + QByteArray::number(testing_support::portFerme()));
    Variable pochettes("VORLAK_COVERART_SERVER",
                       "http://127.0.0.1:" + QByteArray::number(testing_support::portFerme()));
    Variable xdg("XDG_CACHE_HOME", QFile::encodeName(cache));
    Programme p(cue, ReglagesSansMaj);
    p.jouer();
    // Before any event: the cover was read with "Play".
    EXPECT_TRUE(proche(milieu(*p.m), Qt::red));
    EXPECT_EQ(p.m->Height(), 5850);
    ASSERT_TRUE(attendre([&] {
        return texte(metadata(p.service()), "xesam:title") == QStringLiteral("Ouverture");
    }));
    EXPECT_EQ(p.liste(), QStringLiteral("disc.cue \u2014 Les Tons \u2013 Album Un"));
    EXPECT_EQ(p.m->Label1->toolTip(), QStringLiteral("1. Ouverture \u2014 Les Tons"));
    EXPECT_TRUE(p.h.box.shown.empty());
}

// The chooser lists the releases; the one chosen shows, and is shown again at the next run.
TEST_F(EnLigne, TheChooserListsTheReleasesAndTheChoiceIsRemembered) {
    Parution autre = Un;
    autre.mbid = QStringLiteral("44444444-4444-4444-4444-444444444444");
    autre.titre = QStringLiteral("Album Réédité");
    autre.date = QStringLiteral("2010-01-02");
    autre.pays = QStringLiteral("DE");
    autre.codeBarres = QStringLiteral("4000000000006");
    autre.titres = {QStringLiteral("Ouverture (remaster)"), QStringLiteral("Milieu"),
                    QStringLiteral("Fin")};
    autre.pochette = false;
    {
        Serveurs s(cache);
        s.serveur.repondre(cheminMb(), Reponse::ok(reponseMusicBrainz(discId, 3, {Un, autre})));
        servirPochette(s.serveur, Un.mbid, Qt::red);
        Programme p(cue, ReglagesSansMaj);
        p.jouer();
        ASSERT_TRUE(attendre([&] {
            return texte(metadata(p.service()), "xesam:album") == QStringLiteral("Album Un");
        }));
        p.m->mnuAlbum->trigger();
        ASSERT_TRUE(p.m->album);
        QTreeWidget* liste = p.m->album->List1;
        ASSERT_EQ(liste->topLevelItemCount(), 2);
        const QStringList attendu[] = {
            {"Album Un", "Les Tons", "1998", "FR", "CD", "3760000000017"},
            {"Album Réédité", "Les Tons", "2010", "DE", "CD", "4000000000006"}};
        for (int i = 0; i < 2; ++i)
            for (int col = 0; col < 6; ++col)
                EXPECT_EQ(liste->topLevelItem(i)->text(col), attendu[i][col]) << i << ' ' << col;
        EXPECT_TRUE(liste->topLevelItem(0)->isSelected()); // the one shown
        EXPECT_FALSE(p.m->album->Command2->isVisible());   // a known disc is not added
        liste->topLevelItem(1)->setSelected(true);
        liste->topLevelItem(0)->setSelected(false);
        p.m->album->Command1->click();
        EXPECT_TRUE(attendre([&] {
            return texte(metadata(p.service()), "xesam:album") == QStringLiteral("Album Réédité");
        }));
        EXPECT_EQ(texte(metadata(p.service()), "xesam:title"),
                  QStringLiteral("Ouverture (remaster)"));
        EXPECT_EQ(p.liste(), QStringLiteral("disc.cue \u2014 Les Tons \u2013 Album Réédité"));
        EXPECT_TRUE(p.h.box.shown.empty());
        p.h.close();
    }
    Serveurs s(cache);
    s.serveur.repondre(cheminMb(), Reponse::ok(reponseMusicBrainz(discId, 3, {Un, autre})));
    Programme p(cue, ReglagesSansMaj);
    p.jouer();
    EXPECT_TRUE(attendre([&] {
        return texte(metadata(p.service()), "xesam:album") == QStringLiteral("Album Réédité");
    }));
}

// A disc MusicBrainz does not know: the chooser offers its page that adds the disc.
TEST_F(EnLigne, AnUnknownDiscOffersMusicBrainzsPageToAddIt) {
    Serveurs s(cache);
    s.serveur.parDefaut(Reponse::statut(404, "{\"error\": \"Not Found\"}"));
    Programme p(cue, ReglagesSansMaj);
    p.jouer();
    ASSERT_TRUE(attendre([&] { return requetesVers(s.serveur, "/ws/2/discid/") > 0; }));
    QTest::qWait(300);
    p.m->mnuAlbum->trigger();
    ASSERT_TRUE(p.m->album);
    EXPECT_TRUE(attendre([&] { return p.m->album->Command2->isVisible(); }));
    p.m->album->Command2->click();
    ASSERT_EQ(p.h.desktop.opened.size(), 1);
    EXPECT_TRUE(p.h.desktop.opened[0].contains(discId)) << p.h.desktop.opened[0].toStdString();
    // Nothing known: the track is the window's own word, the drive list the image's folder.
    EXPECT_EQ(texte(metadata(p.service()), "xesam:title"), QStringLiteral("Piste 1"));
    EXPECT_EQ(p.liste(), QStringLiteral("disc.cue \u2014 ") + QFileInfo(cue).absolutePath());
    EXPECT_TRUE(p.m->Label1->toolTip().isEmpty());
    EXPECT_TRUE(p.h.box.shown.empty());
}

// The disc's CD-Text stands for the fields it holds; MusicBrainz fills the rest.
TEST_F(EnLigne, CdTextStandsBeforeMusicBrainz) {
    const QString texte_ = ecrireImage(dossier.path() + QStringLiteral("/texte"),
                                       {{3, QStringLiteral("Titre du disque"), {}}, {}, {}},
                                       QStringLiteral("Artiste du disque"));
    const QString id = discIdDe(tableDe(texte_));
    Serveurs s(cache);
    s.serveur.repondre("/ws/2/discid/" + id.toUtf8(), Reponse::ok(reponseMusicBrainz(id, 3, {Un})));
    Programme p(texte_, ReglagesSansMaj);
    p.jouer();
    ASSERT_TRUE(attendre(
        [&] { return texte(metadata(p.service()), "xesam:album") == QStringLiteral("Album Un"); }));
    const QVariantMap meta = metadata(p.service());
    EXPECT_EQ(texte(meta, "xesam:title"), QStringLiteral("Titre du disque"));
    EXPECT_EQ(texte(meta, "xesam:albumArtist"), QStringLiteral("Artiste du disque"));
    const QList<QVariantMap> pistes = metadataDesPistes(p.service(), 3);
    ASSERT_EQ(pistes.size(), 3);
    EXPECT_EQ(texte(pistes[1], "xesam:title"), QStringLiteral("Milieu"));
    EXPECT_EQ(p.liste(), QStringLiteral("disc.cue \u2014 Artiste du disque \u2013 Album Un"));
    EXPECT_TRUE(p.m->Label1->toolTip().startsWith(QStringLiteral("1. Titre du disque")));
}

// Switched off, nothing is asked; the menu item says so and turns it back on.
TEST_F(EnLigne, SwitchedOffTheServerGetsNoRequest) {
    Serveurs s(cache);
    s.serveur.repondre(cheminMb(), Reponse::ok(reponseMusicBrainz(discId, 3, {Un})));
    Programme p(cue, ReglagesSansMaj + QStringLiteral("Internet=False\r\n"));
    EXPECT_TRUE(p.m->mnuInternet->isCheckable());
    EXPECT_FALSE(p.m->mnuInternet->isChecked());
    EXPECT_EQ(p.m->mnuInternet->text(), QStringLiteral("Titres et pochettes depuis Internet"));
    p.jouer();
    QTest::qWait(1500);
    EXPECT_TRUE(s.serveur.requetes().empty());
    EXPECT_EQ(texte(metadata(p.service()), "xesam:title"), QStringLiteral("Piste 1"));
    // Nothing asked is nothing known, not a disc to add to MusicBrainz.
    p.m->mnuAlbum->trigger();
    ASSERT_TRUE(p.m->album);
    EXPECT_EQ(p.m->album->Label1->text(), QStringLiteral("Rien n'est encore connu de ce disque."));
    EXPECT_FALSE(p.m->album->Command2->isVisible());

    p.m->mnuInternet->trigger();
    EXPECT_TRUE(p.m->mnuInternet->isChecked());
    EXPECT_TRUE(attendre([&] {
        return texte(metadata(p.service()), "xesam:title") == QStringLiteral("Ouverture");
    }));
    EXPECT_EQ(p.liste(), QStringLiteral("disc.cue \u2014 Les Tons \u2013 Album Un"));
    p.m->mnuInternet->trigger(); // off again: what was known goes
    EXPECT_EQ(texte(metadata(p.service()), "xesam:title"), QStringLiteral("Piste 1"));
    EXPECT_EQ(p.liste(), QStringLiteral("disc.cue \u2014 ") + QFileInfo(cue).absolutePath());
    EXPECT_TRUE(p.m->Label1->toolTip().isEmpty());
    p.h.close();
    EXPECT_TRUE(testing_support::lireOctets(p.h.settingsFile()).contains("\r\nInternet=False\r\n"));
    EXPECT_TRUE(p.h.box.shown.empty());
}

// A server that takes the request and never answers holds nothing up: the buttons act, and
// Quit ends the program.
TEST_F(EnLigne, AServerThatNeverAnswersHoldsNothingUp) {
    Serveurs s(cache);
    s.serveur.parDefaut(Reponse::muette());
    auto p = std::make_unique<Programme>(cue, ReglagesSansMaj);
    p->jouer();
    ASSERT_TRUE(attendre([&] { return requetesVers(s.serveur, "/ws/2/discid/") > 0; }));
    const struct {
        QPushButton* bouton;
        platform::CdSnapshot::State etat;
    } pas[] = {{p->m->Command5, platform::CdSnapshot::State::Paused},
               {p->m->Command1, platform::CdSnapshot::State::Playing},
               {p->m->Command2, platform::CdSnapshot::State::Stopped}};
    for (const auto& pa : pas) {
        pa.bouton->click();
        EXPECT_TRUE(
            attendre([&] { return testing_support::instantane(*p->m).state == pa.etat; }, 3000));
    }
    bool fini = false;
    QObject::connect(p->m, &app::Main::unloaded, [&] { fini = true; });
    p->m->mnuQuitter->trigger();
    EXPECT_TRUE(fini);
    p.reset(); // the window, the engine and the service go without waiting on the server
    EXPECT_TRUE(p == nullptr);
}

#ifdef VORLAK_EXE
// The program itself, told to end by the session while a request hangs, ends at once.
TEST_F(EnLigne, TheProgramEndsWhileARequestHangs) {
    Serveurs s(cache);
    s.serveur.parDefaut(Reponse::muette());
    QTemporaryDir config;
    testing_support::ecrireOctets(config.path() +
                                      QStringLiteral("/Brumo Rerezazarada/Vorlak v2.ini"),
                                  ReglagesSansMaj.toUtf8());
    QProcess vorlak;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), config.path() + QStringLiteral("/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // alone, not handing over
    vorlak.setProcessEnvironment(env);
    vorlak.start(QStringLiteral(VORLAK_EXE), {cue});
    ASSERT_TRUE(vorlak.waitForStarted(10000));
    ASSERT_TRUE(attendre([&] { return requetesVers(s.serveur, "/ws/2/discid/") > 0; }, 20000));
    vorlak.terminate();
    EXPECT_TRUE(vorlak.waitForFinished(10000));
    EXPECT_EQ(vorlak.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vorlak.exitCode(), 0);
}
#endif

namespace {

// AccurateRip's answer: one chunk per pressing, each with its tracks' confidence and sums.
QByteArray reponseAccurateRip(const disc::IdentifiantsAccurateRip& ids,
                              const std::vector<std::vector<std::pair<int, quint32>>>& pressages) {
    QByteArray b;
    auto le32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b += char(v >> (8 * i) & 0xff);
    };
    for (const auto& pistes : pressages) {
        b += char(pistes.size());
        le32(ids.id1);
        le32(ids.id2);
        le32(ids.cddb);
        for (const auto& [confiance, somme] : pistes) {
            b += char(confiance);
            le32(somme);
            le32(0);
        }
    }
    return b;
}

} // namespace

// A track heard whole gets AccurateRip's verdict, in the time label's tooltip and the
// track's metadata; a track not heard whole gets none.
TEST_F(EnLigne, AVerifiedTrackShowsItsVerdict) {
    constexpr quint32 v1 = 0x1234abcd, v2 = 0x9876fedc;
    struct Cas {
        const char* quoi;
        std::optional<QByteArray> reponse; // none: 404
        const char* verdict;
    };
    fakes::RecordingCdDevice sonde(nullptr); // the table the scripted device gives
    sonde.setTracks({{1, 4000, {}, {}}, {2, 4000, {}, {}}, {3, 4000, {}, {}}});
    const auto ids = disc::identifiantsAccurateRip(*sonde.engine()->snapshot().table);
    ASSERT_TRUE(ids);
    const Cas cas[] = {
        {"identical in v2", reponseAccurateRip(*ids, {{{25, v2}, {3, 1}, {3, 2}}}),
         "Vérifiée : identique à 25 copies (AccurateRip)"},
        {"different", reponseAccurateRip(*ids, {{{25, 7}, {3, 1}, {3, 2}}}),
         "Différente des copies connues (AccurateRip)"},
        {"absent", std::nullopt, "Disque absent d'AccurateRip"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.quoi);
        QDir(cache).removeRecursively();
        Serveurs s(cache);
        if (c.reponse)
            s.serveur.repondre(QByteArray::fromStdString(disc::cheminAccurateRip(*ids)),
                               Reponse::ok(*c.reponse));
        Harness h;
        h.installLanguages();
        QDir().mkpath(QFileInfo(h.settingsFile()).path());
        testing_support::ecrireOctets(h.settingsFile(), ReglagesSansMaj.toUtf8());
        app::Main& m = h.start();
        ASSERT_NE(m.mpris, nullptr);
        h.device->setTracks({{1, 4000, {}, {}}, {2, 4000, {}, {}}, {3, 4000, {}, {}}});
        h.device->pos = 1;
        m.Command1->click(); // the engine tells of the disc
        ASSERT_TRUE(attendre([&] { return requetesVers(s.serveur, "/accuraterip/") > 0; }));
        // Track 1 heard whole; track 2 skipped out of.
        emit h.device->engine()->trackVerified(1, v1, v2, Image);
        h.device->pos = 2;
        emit h.device->StatusUpdate();
        EXPECT_TRUE(m.Label2->toolTip().isEmpty());
        EXPECT_TRUE(texte(metadata(m.mpris->busName()), "xesam:comment").isEmpty());
        h.device->pos = 1;
        EXPECT_TRUE(attendre([&] {
            emit h.device->StatusUpdate();
            return m.Label2->toolTip() == QString::fromUtf8(c.verdict);
        })) << m.Label2->toolTip().toStdString();
        EXPECT_EQ(texte(metadata(m.mpris->busName()), "xesam:comment"),
                  QString::fromUtf8(c.verdict));
        const QList<QVariantMap> pistes = metadataDesPistes(m.mpris->busName(), 3);
        ASSERT_EQ(pistes.size(), 3);
        EXPECT_EQ(texte(pistes[0], "xesam:comment"), QString::fromUtf8(c.verdict));
        EXPECT_FALSE(pistes[1].contains(QStringLiteral("xesam:comment")));
        EXPECT_TRUE(h.box.shown.empty());
    }
}

// The verdicts in each language of the program.
TEST_F(EnLigne, TheVerdictIsInTheChosenLanguage) {
    constexpr quint32 v1 = 0x1234abcd, v2 = 0x9876fedc;
    Serveurs s(cache);
    Harness h;
    h.installLanguages();
    app::Main& m = h.start();
    h.device->setTracks({{1, 4000, {}, {}}, {2, 4000, {}, {}}});
    const auto ids = disc::identifiantsAccurateRip(*h.device->engine()->snapshot().table);
    ASSERT_TRUE(ids);
    s.serveur.repondre(QByteArray::fromStdString(disc::cheminAccurateRip(*ids)),
                       Reponse::ok(reponseAccurateRip(*ids, {{{12, v1}, {3, 1}}})));
    h.device->pos = 1;
    m.Command1->click();
    emit h.device->engine()->trackVerified(1, v1, v2, Image);
    const std::pair<const char*, const char*> langues[] = {
        {"English", "Verified: identical to 12 copies (AccurateRip)"},
        {"Deutsch", "Geprüft: identisch mit 12 Kopien (AccurateRip)"},
        {"Espanol", "Verificada: idéntica a 12 copias (AccurateRip)"},
        {"Francais", "Vérifiée : identique à 12 copies (AccurateRip)"}};
    for (const auto& [langue, verdict] : langues) {
        SCOPED_TRACE(langue);
        settings::FichierLangue = settings::CheminLangue(QLatin1String(langue));
        EXPECT_TRUE(attendre([&] {
            emit h.device->StatusUpdate();
            return m.Label2->toolTip() == QString::fromUtf8(verdict);
        })) << m.Label2->toolTip().toStdString();
    }
}

namespace {

// A disc whose samples differ from frame to frame, tracks of the seconds given; the sheet.
QString imageMotif(const QString& dossier, const std::vector<int>& secondes) {
    QDir().mkpath(dossier);
    QByteArray sheet = "FILE \"disc.bin\" BINARY\r\n";
    int at = 0;
    for (size_t i = 0; i < secondes.size(); ++i) {
        sheet += QStringLiteral("  TRACK %1 AUDIO\r\n    INDEX 01 %2:%3:00\r\n")
                     .arg(i + 1, 2, 10, QLatin1Char('0'))
                     .arg(at / 60, 2, 10, QLatin1Char('0'))
                     .arg(at % 60, 2, 10, QLatin1Char('0'))
                     .toUtf8();
        at += secondes[i];
    }
    std::vector<qint16> s(size_t(at) * 44100 * 2);
    for (size_t f = 0; f < s.size() / 2; ++f) {
        s[2 * f] = qint16(f * 7919 % 65536);
        s[2 * f + 1] = qint16(f * 104729 % 65536);
    }
    testing_support::ecrireOctets(
        dossier + QStringLiteral("/disc.bin"),
        QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size() * 2)));
    testing_support::ecrireOctets(dossier + QStringLiteral("/disc.cue"), sheet);
    return dossier + QStringLiteral("/disc.cue");
}

// AccurateRip's v1 and v2 of a track of an image, computed apart from the engine.
std::pair<quint32, quint32> sommes(const QString& cue, int numero) {
    std::string raison;
    const auto image = disc::ImageDisque::ouvrir(cue.toStdString(), raison);
    const disc::Table& t = image->table();
    const auto audio = t.audibles();
    const disc::Piste& p = *t.piste(numero);
    disc::SommeAccurateRip somme(&p == audio.front(), &p == audio.back(),
                                 int64_t(t.longueurEntendue(p)) * disc::TramesParSecteur);
    std::vector<uint8_t> secteur(disc::OctetsParSecteur);
    for (int32_t lsn = p.index1; lsn <= t.finEntendue(p); ++lsn) {
        image->lire(lsn, 1, secteur.data());
        somme.ajouter({reinterpret_cast<const int16_t*>(secteur.data()), secteur.size() / 2});
    }
    return {somme.v1(), somme.v2()};
}

} // namespace

// The real engine's checksums of what it played: a track heard whole is found identical or
// different, a track stopped in gets no verdict.
TEST_F(EnLigne, TheEngineChecksTracksHeardWholeAgainstAccurateRip) {
    const QString motif = imageMotif(dossier.path() + QStringLiteral("/motif"), {2, 2, 3});
    const disc::Table t = tableDe(motif);
    const auto ids = disc::identifiantsAccurateRip(t);
    ASSERT_TRUE(ids);
    Serveurs s(cache);
    s.serveur.repondre(
        QByteArray::fromStdString(disc::cheminAccurateRip(*ids)),
        Reponse::ok(reponseAccurateRip(*ids, {{{25, sommes(motif, 1).second}, {9, 1}, {4, 1}}})));
    Programme p(motif, ReglagesSansMaj);
    p.jouer();
    const auto piste = [&] { return testing_support::instantane(*p.m).track; };
    ASSERT_TRUE(attendre([&] { return piste() == 3; }));
    const QString identique = QStringLiteral("Vérifiée : identique à 25 copies (AccurateRip)");
    const QString differente = QStringLiteral("Différente des copies connues (AccurateRip)");
    EXPECT_TRUE(attendre([&] {
        const QList<QVariantMap> l = metadataDesPistes(p.service(), 3);
        return l.size() == 3 && texte(l[1], "xesam:comment") == differente;
    }));
    p.m->Command2->click(); // stopped in track 3
    ASSERT_TRUE(attendre([&] { return piste() == 1; }));
    const QList<QVariantMap> l = metadataDesPistes(p.service(), 3);
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(texte(l[0], "xesam:comment"), identique);
    EXPECT_FALSE(l[2].contains(QStringLiteral("xesam:comment")));
    // Back on the first track, its verdict is the time label's tooltip and in the metadata.
    emit p.m->test->StatusUpdate();
    EXPECT_EQ(p.m->Label2->toolTip(), identique);
    EXPECT_EQ(texte(metadata(p.service()), "xesam:comment"), identique);
    EXPECT_TRUE(p.h.box.shown.empty());
}

#include "EnLigneTest.moc"
