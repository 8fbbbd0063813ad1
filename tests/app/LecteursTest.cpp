// Each drive's read offset, end to end: the real window plays a disc through the software
// drive (preloaded into this test) and vorlak --verify reads it, both against a local
// AccurateRip server whose answer carries the sums of the image's own samples, sector 450's
// included. One row a kind of drive: what the tooltip, the media controls and --verify say.
#include "desktop/Mpris.h"
#include "disc/Identifiants.h"
#include "disc/ImageDisque.h"
#include "player/LecteurCd.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"
#include "tests/player/Capture.h"
#include "tests/support/Harness.h"
#include "tools/DisqueTest.h"

#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

using testing_support::Harness;
using testing_support::Reponse;
using testing_support::ServeurHttp;
using testing_support::Variable;
using Origine = platform::ReadOffset::Origin;

namespace {

constexpr int64_t T = 588; // frames a sector
constexpr int Confiance = 12;
constexpr double Rythme = 4; // of the window's sound output, times real time

// A disc of tones, every frame known: its table, its AccurateRip identifiers and the sums
// the database holds, made here from the image's samples.
struct Disque {
    explicit Disque(const std::vector<std::string>& pistes) {
        std::vector<testdisc::Track> t;
        for (const std::string& p : pistes) {
            t.emplace_back();
            EXPECT_TRUE(testdisc::parseTrack(p, t.back())) << p;
        }
        chemin = dossier.filePath(QStringLiteral("disque.cue"));
        const testdisc::Image image =
            testdisc::writeImage(QFile::encodeName(chemin).toStdString(), t);
        EXPECT_TRUE(image.errors.empty());
        trames = testdisc::fromLittleEndian(image.disc);
        std::string raison;
        const auto lue = disc::ImageDisque::ouvrir(QFile::encodeName(chemin).toStdString(), raison);
        EXPECT_TRUE(lue) << raison;
        if (lue) {
            table = lue->table();
            ids = *disc::identifiantsAccurateRip(table);
        }
    }

    size_t pistes() const { return table.audibles().size(); }
    uint32_t F(int64_t f) const {
        if (f < 0 || f >= int64_t(trames.size() / 2))
            return 0;
        return uint32_t(uint16_t(trames[size_t(f) * 2])) |
               uint32_t(uint16_t(trames[size_t(f) * 2 + 1])) << 16;
    }
    int64_t debut(size_t rang) const { return int64_t(table.audibles()[rang]->index1) * T; }
    // Sector 450 of the track, its frames taken `ecart` frames further on.
    uint32_t s450(size_t rang, int64_t ecart) const {
        uint32_t s = 0;
        for (int64_t k = 1; k <= T; ++k)
            s += uint32_t(k) * F(debut(rang) + 450 * T + ecart + k - 1);
        return s;
    }
    // The whole track's v1 and v2, read in place.
    std::pair<uint32_t, uint32_t> sommes(size_t rang) const {
        const auto audibles = table.audibles();
        const int64_t n = int64_t(table.longueurEntendue(*audibles[rang])) * T;
        disc::SommeAccurateRip s(rang == 0, rang + 1 == audibles.size(), n);
        s.ajouter(std::span(trames).subspan(size_t(debut(rang)) * 2, size_t(n) * 2));
        return {s.v1(), s.v2()};
    }
    QByteArray chemin8() const { return QByteArray::fromStdString(disc::cheminAccurateRip(ids)); }

    QTemporaryDir dossier;
    QString chemin;
    std::vector<int16_t> trames; // every frame from LSN 0 to the lead-out
    disc::Table table;
    disc::IdentifiantsAccurateRip ids;
};

void le32(QByteArray& o, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        o += char(v >> (8 * i) & 0xff);
}

// A sector-450 sum that matches at no offset.
constexpr int64_t Aucun = INT64_MAX;

// One pressing of the disc as AccurateRip answers it: each track's whole sum (v1 or v2) and
// its sector 450's taken `ecarts[rang]` frames away from where it belongs (0 when none given).
QByteArray pressage(const Disque& d, bool v1, const std::vector<int64_t>& ecarts = {}) {
    QByteArray o;
    o += char(d.pistes());
    le32(o, d.ids.id1);
    le32(o, d.ids.id2);
    le32(o, d.ids.cddb);
    for (size_t i = 0; i < d.pistes(); ++i) {
        const int64_t ecart = i < ecarts.size() ? ecarts[i] : 0;
        o += char(Confiance);
        le32(o, v1 ? d.sommes(i).first : d.sommes(i).second);
        le32(o, ecart == Aucun ? 0x0badf00du + uint32_t(i) : d.s450(i, ecart));
    }
    return o;
}

// One record of AccurateRip's drive list.
QByteArray enregistrement(int decalage, const QByteArray& nom) {
    QByteArray r(69, '\0');
    r[0] = char(decalage & 0xff);
    r[1] = char(decalage >> 8 & 0xff);
    r.replace(2, nom.size(), nom);
    r[35] = char(10);
    return r;
}

// ---- the media controls ----

QList<QVariantMap> metadataDesPistes(const QString& service, int pistes) {
    QList<QDBusObjectPath> ids;
    for (int i = 1; i <= pistes; ++i)
        ids << QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/Track/%1").arg(i));
    QDBusMessage m = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2.TrackList"), QStringLiteral("GetTracksMetadata"));
    m << QVariant::fromValue(ids);
    const QDBusMessage r = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                         QStringLiteral("client-lecteurs"))
                               .call(m, QDBus::BlockWithGui);
    QList<QVariantMap> list;
    if (!r.arguments().isEmpty())
        r.arguments().first().value<QDBusArgument>() >> list;
    return list;
}

QStringList commentaires(const QString& service, int pistes) {
    QStringList l;
    for (const QVariantMap& m : metadataDesPistes(service, pistes)) {
        const QVariant v = m.value(QStringLiteral("xesam:comment"));
        l << (v.metaType().id() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char('|'))
                                                          : v.toString());
    }
    return l;
}

// ---- what each drive is and what it must give ----

struct Lecteur {
    QByteArray vendeur, modele, revision;
    int decalage;
    QString cle() const { return QString::fromLatin1(vendeur + " - " + modele + " - " + revision); }
};

// Where the offset a disc is read at comes from, as --verify tells it.
enum class Source { Inconnue, Reglage, Liste, DetecteIci, DetecteAvant };

struct Attendu {
    Source source;
    int decalage = 0;
};

// A drive of the machine, its disc and AccurateRip's answer for that disc.
struct Place {
    Lecteur lecteur;
    std::vector<std::string> pistes;
    std::function<Reponse(const Disque&)> reponse;
    std::vector<Attendu> attendus; // the outcomes allowed, the first expected
};

const QString Inconnu = QStringLiteral("Non vérifiée : décalage du lecteur inconnu");
const QString Identique =
    QStringLiteral("Vérifiée : identique à %1 copies (AccurateRip)").arg(Confiance);

Origine origineDe(Source s) {
    switch (s) {
    case Source::Reglage:
        return Origine::User;
    case Source::Liste:
        return Origine::List;
    case Source::DetecteIci:
    case Source::DetecteAvant:
        return Origine::Detected;
    case Source::Inconnue:
        break;
    }
    return Origine::Unknown;
}

QString ligneDecalage(const Attendu& i) {
    const QString n =
        i.decalage > 0 ? QStringLiteral("+%1").arg(i.decalage) : QString::number(i.decalage);
    switch (i.source) {
    case Source::Reglage:
        return n + QStringLiteral(" (your setting)");
    case Source::Liste:
        return n + QStringLiteral(" (AccurateRip's drive list)");
    case Source::DetecteIci:
        return n + QStringLiteral(" (detected on this disc)");
    case Source::DetecteAvant:
        return n + QStringLiteral(" (detected on an earlier disc)");
    case Source::Inconnue:
        break;
    }
    return QStringLiteral("unknown");
}

platform::ReadOffset decalageDe(const Attendu& i) {
    if (i.source == Source::Inconnue)
        return {};
    return {i.decalage, origineDe(i.source)};
}

// After a restart, an offset found on a disc was found on an earlier one.
Attendu apres(Attendu i, bool relance) {
    if (relance && i.source == Source::DetecteIci)
        i.source = Source::DetecteAvant;
    return i;
}

// The verdicts of a disc played through in the window: never "different"; every track
// verified when the offset was known before the first sample was read, else those heard
// before it was known are not checked, and the rest are.
bool verdictsPermis(const QStringList& v, const Attendu& i, bool connuAuDebut) {
    if (i.source == Source::Inconnue)
        return v == QStringList(v.size(), Inconnu);
    qsizetype n = 0;
    if (!connuAuDebut)
        while (n < v.size() && v[n] == Inconnu)
            ++n;
    return n < v.size() && v.mid(n) == QStringList(v.size() - n, Identique);
}

// ---- the window ----

const QByteArray Config = "[Brumo - Vorlak v2.0 - Config]\r\nLangue=Francais\r\n"
                          "UpdateAtStart=False\r\nVolume=50\r\n";

// The software drive of this process: its discs and the lines it carries out first.
struct Drives {
    Drives(const std::vector<Place>& places, const std::vector<std::unique_ptr<Disque>>& disques,
           const QByteArrayList& avant) {
        QByteArray liste, lignes;
        for (size_t i = 0; i < places.size(); ++i) {
            const QByteArray dev = "/dev/sr" + QByteArray::number(int(i));
            liste += (i ? ":" : "") + dev + '=' + QFile::encodeName(disques[i]->chemin);
            const Lecteur& l = places[i].lecteur;
            lignes += dev + " model \"" + l.vendeur + "\" \"" + l.modele + "\" \"" + l.revision +
                      "\"\n" + dev + " offset " + QByteArray::number(l.decalage) + '\n';
            for (const QByteArray& a : avant)
                lignes += dev + ' ' + a + '\n';
        }
        controle = dossier.filePath(QStringLiteral("control"));
        testing_support::ecrireOctets(controle, lignes);
        lecteurs.emplace("VORLAK_FAKE_DRIVE", liste);
        fichier.emplace("VORLAK_FAKE_DRIVE_CONTROL", QFile::encodeName(controle));
    }
    QTemporaryDir dossier;
    QString controle;
    std::optional<Variable> lecteurs, fichier;
};

bool drivePrechargee() {
    const char* p = std::getenv("LD_PRELOAD");
    return p && std::strstr(p, "vorlak-fake-drive");
}

// What the window showed of one disc played through.
struct Vu {
    QStringList verdicts; // each track's xesam:comment
    QString infobulle;    // the time label's, back on the first track
    platform::ReadOffset decalage;
    QString cle;
    std::optional<platform::ReadOffset> auDebut; // before the first sample was read
};

// Picks the drive of that row of the list and plays its disc through.
Vu jouer(Harness& h, app::Main& m, int rang, int pistes) {
    Vu vu;
    m.cbchoix->setCurrentIndex(rang);
    emit m.cbchoix->activated(rang);
    const QString dev = QStringLiteral("/dev/sr%1").arg(rang);
    if (QTest::qWaitFor(
            [&] {
                const auto s = testing_support::instantane(m);
                return s.source.startsWith(dev) && !s.drive.empty() && s.offset.known();
            },
            1000))
        vu.auDebut = testing_support::instantane(m).offset;
    bool parti = false; // this disc played, not the one before
    const bool fini = QTest::qWaitFor(
        [&] {
            const auto s = testing_support::instantane(m);
            if (!s.source.startsWith(dev))
                return false;
            parti = parti || s.state != platform::CdSnapshot::State::Stopped;
            return parti && s.state == platform::CdSnapshot::State::Stopped && s.track == 1;
        },
        40000);
    EXPECT_TRUE(fini) << "not played through";
    // The last track's verdict follows its last sample.
    (void)QTest::qWaitFor(
        [&] {
            const QStringList c = commentaires(m.mpris->busName(), pistes);
            return c.size() == pistes && !c.contains(QString());
        },
        3000);
    vu.verdicts = commentaires(m.mpris->busName(), pistes);
    emit m.test->StatusUpdate();
    vu.infobulle = m.Label2->toolTip();
    const auto s = testing_support::instantane(m);
    vu.decalage = s.offset;
    vu.cle = s.drive.key();
    EXPECT_TRUE(h.box.shown.empty());
    return vu;
}

// ---- vorlak --verify ----

struct Table {
    QString lecteur, decalage;
    QStringList verdicts;
};

struct Verification {
    int statut = -1;
    QString sortie;
    std::vector<Table> tables;
};

Verification verifier(const std::vector<Place>& places,
                      const std::vector<std::unique_ptr<Disque>>& disques,
                      const QByteArray& reglages, const QString& serveur) {
    QTemporaryDir dossier;
    const QString config = dossier.filePath(QStringLiteral("config"));
    QByteArray r = reglages;
    r.replace("Langue=Francais", "Langue=English");
    testing_support::ecrireOctets(config + QStringLiteral("/Brumo Rerezazarada/Vorlak v2.ini"), r);
    Drives lecteurs(places, disques, {});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dossier.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("VORLAK_ACCURATERIP_SERVER"), serveur);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VORLAK_FAKE_DRIVE_LIB));
    QStringList args{QStringLiteral("--verify")};
    for (size_t i = 0; i < places.size(); ++i)
        args << QStringLiteral("/dev/sr%1").arg(i);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VORLAK_EXE), args);
    Verification v;
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
    }
    v.statut = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    v.sortie = QString::fromLocal8Bit(p.readAllStandardOutput()) +
               QString::fromLocal8Bit(p.readAllStandardError());
    static const QRegularExpression piste(
        QStringLiteral(R"(^ *\d+  \d\d:\d\d\.\d\d  [0-9A-F-]{8}  [0-9A-F-]{8}  (.*)$)"));
    for (const QString& l : v.sortie.split(QLatin1Char('\n'))) {
        if (l.startsWith(QStringLiteral("Drive: ")))
            v.tables.push_back({l.mid(7), {}, {}});
        else if (l.startsWith(QStringLiteral("Read offset: ")) && !v.tables.empty())
            v.tables.back().decalage = l.mid(13);
        else if (const auto m = piste.match(l); m.hasMatch() && !v.tables.empty())
            v.tables.back().verdicts << m.captured(1);
    }
    return v;
}

QStringList verdictsVerify(const Attendu& i, qsizetype pistes) {
    return QStringList(pistes, i.source == Source::Inconnue
                                   ? QStringLiteral("not checked: drive offset unknown")
                                   : QStringLiteral("accurate (confidence %1)").arg(Confiance));
}

// ---- the rows ----

struct Rangee {
    const char* nom;
    std::vector<Place> places; // /dev/sr0 on
    QByteArray liste;          // AccurateRip's drive list; empty: not found
    QByteArray reglages;       // more settings
    bool relancer = false;     // played again after a restart with the settings kept
    bool listeGardee = false;  // the drive list is kept from an earlier run
    int lecture = 0;           // sectors the drive reads a second; 0: as fast as it can
};

const std::vector<std::string> Trois{"audio:7:440", "audio:7:660", "audio:7:880"};
const std::vector<std::string> Deux{"audio:8:550", "audio:7.5:330"};
const std::vector<std::string> Quatre{"audio:7:440", "audio:7:660", "audio:7:880", "audio:7:550"};

const Lecteur Plextor{"PLEXTOR", "DVDR   PX-716A", "1.07", 6};
const Lecteur Pioneer{"PIONEER", "BD-RW   BDR-S12", "1.01", 667};
const Lecteur Sony{"SONY", "CD-ROM CDU5211", "1.0a", -1164};
const Lecteur Lg{"HL-DT-ST", "DVDRAM GH24NSB0", "LN01", 6};
const Lecteur Asus{"ASUS", "DRW-24D5MT", "1.00", 6};

// A drive list that knows some other drives, and those given.
QByteArray liste(const std::vector<std::pair<const Lecteur*, int>>& lecteurs) {
    QByteArray b =
        enregistrement(30, "TSSTcorp - CDDVDW SH-S223C") + enregistrement(48, "ASUS - DRW-24B1ST");
    for (const auto& [l, n] : lecteurs)
        b += enregistrement(n, l->vendeur + " - " + l->modele);
    return b;
}

std::function<Reponse(const Disque&)> repondre(bool v1 = false, std::vector<int64_t> ecarts = {}) {
    return [=](const Disque& d) { return Reponse::ok(pressage(d, v1, ecarts)); };
}

constexpr int64_t Faux = 1000; // a wrong offset, that far from the drive's

std::vector<Rangee> rangees() {
    return {
        // The list fetched while the drive spins up, then kept for the next start.
        {"a listed drive",
         {{Plextor, Trois, repondre(), {{Source::Liste, 6}}}},
         liste({{&Plextor, 6}}),
         {},
         true},
        {"an unlisted drive, remembered across a restart",
         {{Pioneer, Trois, repondre(), {{Source::DetecteIci, 667}}}},
         liste({}),
         {},
         true},
        {"a negative offset from the list",
         {{Sony, Trois, repondre(), {{Source::Liste, -1164}}}},
         liste({{&Sony, -1164}}),
         {},
         false,
         true},
        {"a negative offset detected, the database giving v1",
         {{Sony, Trois, repondre(true), {{Source::DetecteIci, -1164}}}},
         liste({}),
         {}},
        {"the user's value for the drive wins over the list",
         {{Lg, Trois, repondre(), {{Source::Reglage, 6}}}},
         liste({{&Lg, 48}}),
         "\r\n[Brumo - Vorlak v2.0 - Lecteurs]\r\nDecalage HL-DT-ST - DVDRAM GH24NSB0 - "
         "LN01=+6\r\n"},
        {"the user's value for every drive wins over the list",
         {{Lg, Trois, repondre(), {{Source::Reglage, 6}}}},
         liste({{&Lg, 48}}),
         "DecalageLecture=6\r\n",
         false,
         true},
        {"two drives with different offsets",
         {{Asus, Deux, repondre(), {{Source::Liste, 6}}},
          {Pioneer, Trois, repondre(), {{Source::DetecteIci, 667}}}},
         liste({{&Asus, 6}}),
         {},
         false,
         true},
        // Playing catches up with reading: each track's end is heard as soon as it is read.
        {"a drive that reads no faster than it plays",
         {{Lg, Trois, repondre(), {{Source::Reglage, 6}}}},
         liste({}),
         "DecalageLecture=6\r\n",
         false,
         true,
         int(Rythme * 75 * 4 / 5)},
        {"a disc AccurateRip does not know",
         {{Pioneer,
           Trois,
           [](const Disque&) { return Reponse::statut(404, "Not Found"); },
           {{Source::Inconnue}}}},
         liste({}),
         {}},
        // AccurateRip's sector-450 sums made at the drive's offset plus Faux: whole tracks
        // summed there match no pressing, so that offset is never taken.
        {"a sector 450 matching only at a wrong offset",
         {{Pioneer, Trois, repondre(false, {Faux, Aucun, Aucun}), {{Source::Inconnue}}}},
         liste({}),
         {}},
        {"a sector 450 matching at a wrong offset, outvoted",
         {{Pioneer, Trois, repondre(false, {Faux, 0, 0}), {{Source::DetecteIci, 667}}}},
         liste({}),
         {}},
        // Still outvoted when the third track's whole sums settle it: the fourth is verified.
        {"sectors 450 matching at a wrong offset, outvoting the right one",
         {{Pioneer,
           Quatre,
           repondre(true, {Faux, Faux, 0, 0}),
           {{Source::DetecteIci, 667}, {Source::Inconnue}}}},
         liste({}),
         {}},
    };
}

class Lecteurs : public ::testing::TestWithParam<size_t> {};

} // namespace

TEST_P(Lecteurs, EachDriveIsReadAtItsOwnOffset) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    ASSERT_TRUE(drivePrechargee()) << "run with LD_PRELOAD=bin/vorlak-fake-drive.so";
    const Rangee c = rangees()[GetParam()];
    SCOPED_TRACE(c.nom);
    std::vector<std::unique_ptr<Disque>> disques;
    QTemporaryDir cache;
    ServeurHttp serveur;
    if (!c.liste.isEmpty())
        serveur.repondre("/accuraterip/DriveOffsets.bin", Reponse::ok(c.liste));
    for (const Place& p : c.places) {
        disques.push_back(std::make_unique<Disque>(p.pistes));
        serveur.repondre(disques.back()->chemin8(), p.reponse(*disques.back()));
    }
    const QByteArray reglages = Config + c.reglages;

    // --verify, in a process of its own.
    {
        SCOPED_TRACE("--verify");
        const Verification v =
            verifier(c.places, disques, reglages, QString::fromLatin1(serveur.url("")));
        ASSERT_EQ(v.tables.size(), c.places.size()) << v.sortie.toStdString();
        int statut = 0;
        for (size_t i = 0; i < c.places.size(); ++i) {
            const Place& p = c.places[i];
            EXPECT_EQ(v.tables[i].lecteur, p.lecteur.cle());
            const auto trouve =
                std::find_if(p.attendus.begin(), p.attendus.end(), [&](const Attendu& a) {
                    return v.tables[i].decalage == ligneDecalage(a);
                });
            ASSERT_NE(trouve, p.attendus.end())
                << "Read offset: " << v.tables[i].decalage.toStdString() << "\n"
                << v.sortie.toStdString();
            EXPECT_EQ(v.tables[i].verdicts,
                      verdictsVerify(*trouve, qsizetype(disques[i]->pistes())))
                << v.sortie.toStdString();
            statut = std::max(statut, trouve->source == Source::Inconnue ? 2 : 0);
        }
        EXPECT_EQ(v.statut, statut) << v.sortie.toStdString();
    }

    // The window, as many times as the row says, the settings kept between.
    QByteArray gardes = reglages;
    for (int tour = 0; tour < (c.relancer ? 2 : 1); ++tour) {
        SCOPED_TRACE(tour ? "the window, started again" : "the window");
        Variable ar("VORLAK_ACCURATERIP_SERVER", serveur.url(""));
        Variable mb("VORLAK_MUSICBRAINZ_SERVER", serveur.url(""));
        Variable pochettes("VORLAK_COVERART_SERVER", serveur.url(""));
        Variable cacheDir("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        // At rest at first: the drive list is in before the first sample is read, AccurateRip's
        // answer while the first tracks are heard, at four times real time.
        QByteArrayList avant{"spinup 1500"};
        if (c.lecture)
            avant << "slow " + QByteArray::number(c.lecture);
        Drives lecteurs(c.places, disques, avant);
        Harness h;
        h.services.makeCdDevice = [] {
            return std::make_unique<player::LecteurCd>(std::make_unique<Capture>(Rythme));
        };
        for (size_t i = 0; i < c.places.size(); ++i)
            h.drives.list << QStringLiteral("/dev/sr%1").arg(i);
        h.installLanguages();
        testing_support::ecrireOctets(h.settingsFile(), gardes);
        if (c.listeGardee)
            testing_support::ecrireOctets(
                cache.path() + QStringLiteral("/vorlak/accuraterip/DriveOffsets.bin"), c.liste);
        app::Main& m = h.start();
        ASSERT_NE(m.mpris, nullptr);
        std::vector<bool> trouves; // offsets found on the disc, or earlier
        for (size_t i = 0; i < c.places.size(); ++i) {
            const Place& p = c.places[i];
            SCOPED_TRACE(p.lecteur.cle().toStdString());
            const Vu vu = jouer(h, m, int(i), int(disques[i]->pistes()));
            EXPECT_EQ(vu.cle, p.lecteur.cle());
            std::optional<Attendu> trouve;
            for (const Attendu& a : p.attendus)
                if (vu.decalage == decalageDe(apres(a, tour == 1)))
                    trouve = apres(a, tour == 1);
            EXPECT_TRUE(trouve) << "offset " << vu.decalage.samples << ", origin "
                                << int(vu.decalage.origin);
            const Attendu attendue = trouve.value_or(apres(p.attendus.front(), tour == 1));
            // The drive spins up first: an offset known by then is known before any sample.
            const bool connuAuDebut = vu.auDebut && *vu.auDebut == decalageDe(attendue);
            EXPECT_TRUE(verdictsPermis(vu.verdicts, attendue, connuAuDebut))
                << vu.verdicts.join(QStringLiteral(" / ")).toStdString()
                << (connuAuDebut ? " (offset known from the start)" : "");
            EXPECT_EQ(vu.infobulle, vu.verdicts.value(0));
            // Nothing to fetch or to look for: read at it from the start.
            if (tour == 1 || attendue.source == Source::Reglage ||
                (attendue.source == Source::Liste && c.listeGardee)) {
                EXPECT_TRUE(connuAuDebut);
            }
            trouves.push_back(attendue.source == Source::DetecteIci ||
                              attendue.source == Source::DetecteAvant);
        }
        h.close();
        gardes = testing_support::lireOctets(h.settingsFile());
        // An offset found is kept with the settings, under the drive's name.
        for (size_t i = 0; i < c.places.size(); ++i) {
            const int n = c.places[i].lecteur.decalage;
            const QByteArray ligne = "\r\nDetecte " + c.places[i].lecteur.cle().toLatin1() + '=' +
                                     (n > 0 ? "+" : "") + QByteArray::number(n) + "\r\n";
            EXPECT_EQ(gardes.contains(ligne), trouves[i]) << gardes.toStdString();
        }
    }
    if (c.relancer) {
        // --verify with the settings the window kept.
        SCOPED_TRACE("--verify after the window");
        const Verification v =
            verifier(c.places, disques, gardes, QString::fromLatin1(serveur.url("")));
        ASSERT_EQ(v.tables.size(), c.places.size()) << v.sortie.toStdString();
        for (size_t i = 0; i < c.places.size(); ++i) {
            const Attendu attendue = apres(c.places[i].attendus.front(), true);
            EXPECT_EQ(v.tables[i].decalage, ligneDecalage(attendue));
            EXPECT_EQ(v.tables[i].verdicts,
                      verdictsVerify(attendue, qsizetype(disques[i]->pistes())));
        }
        EXPECT_EQ(v.statut, 0) << v.sortie.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Rangees, Lecteurs, ::testing::Range(size_t(0), rangees().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             std::string n = rangees()[i.param].nom;
                             std::string r;
                             bool haut = true;
                             for (char ch : n) {
                                 if (std::isalnum(static_cast<unsigned char>(ch))) {
                                     r += haut ? char(std::toupper(static_cast<unsigned char>(ch)))
                                               : ch;
                                     haut = false;
                                 } else {
                                     haut = true;
                                 }
                             }
                             return r;
                         });
