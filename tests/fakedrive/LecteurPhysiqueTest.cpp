// The physical-drive path, end to end: the real device and drive list go through libcdio's
// Linux driver to a software drive preloaded into this test (vorlak-fake-drive.so), which
// serves a generated disc image as a drive would.
#include "desktop/Mpris.h"
#include "disc/Identifiants.h"
#include "disc/ImageDisque.h"
#include "platform/DriveWatcher.h"
#include "platform/LinuxServices.h"
#include "player/LecteurCd.h"
#include "player/Peripherique.h"
#include "tests/player/Capture.h"
#include "tests/player/Images.h"
#include "tests/support/Harness.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using player::LecteurCd;

namespace {

const QString Lecteur = QStringLiteral("/dev/sr0");

// Once VORLAK_FAKE_DRIVE names it, the drive is there as a block device.
bool drivePrechargee() {
    struct stat st {};
    const char* p = std::getenv("LD_PRELOAD");
    return p && std::strstr(p, "vorlak-fake-drive") && std::getenv("VORLAK_FAKE_DRIVE") &&
           ::stat("/dev/sr0", &st) == 0 && S_ISBLK(st.st_mode);
}

// Adds CD-Text lines to a generated cue sheet: the disc's, then one title a track.
void ajouterTexte(const QString& cue, const QByteArray& disque, const QList<QByteArray>& titres) {
    QFile f(cue);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray texte = f.readAll();
    f.close();
    int at = 0;
    for (const QByteArray& titre : titres) {
        at = texte.indexOf("TRACK", at);
        ASSERT_GE(at, 0);
        at = texte.indexOf("\n", at) + 1;
        const QByteArray ligne = "    TITLE \"" + titre + "\"\r\n";
        texte.insert(at, ligne);
        at += ligne.size();
    }
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(disque + texte);
}

// Handles events for a while.
void patienter(int ms) {
    attendre([] { return false; }, ms);
}

// One run: a disc in the software drive, the device playing it into a capture and told of
// disc changes by the drive watcher as the window tells it (no udev here: the drive's status
// request once a second), and the drive's control and state files.
struct Essai {
    explicit Essai(const QStringList& pistes, double rythme) : image(pistes) {
        controle = dossier.filePath(QStringLiteral("control"));
        etat = dossier.filePath(QStringLiteral("state"));
        qputenv("VORLAK_FAKE_DRIVE_CONTROL", QFile::encodeName(controle));
        qputenv("VORLAK_FAKE_DRIVE_STATE", QFile::encodeName(etat));
        // Beside it, a drive with nothing in it. Set before any thread runs: the drive reads
        // the variable at every call.
        qputenv("VORLAK_FAKE_DRIVE",
                QFile::encodeName(Lecteur + u'=' + image.chemin() + QStringLiteral(":/dev/sr1=")));
        auto c = std::make_unique<Capture>(rythme, 4410);
        capture = c.get();
        device = std::make_unique<LecteurCd>(std::move(c));
        device->setUpdateInterval(999);
        QObject::connect(&veilleur, &platform::DriveWatcher::discChanged, device.get(),
                         [this](const QString& d) {
                             if (d == Lecteur)
                                 device->discMayHaveChanged();
                         });
        veilleur.start({Lecteur});
    }
    ~Essai() {
        device.reset();
        qunsetenv("VORLAK_FAKE_DRIVE");
    }

    // As the window does when the drive is picked, without the play.
    void choisir() {
        commande("Stop");
        commande("Close");
        device->setFileName(Lecteur + QStringLiteral("\\Track01.cda"));
        commande("Open");
        device->setTimeFormat(platform::CdDevice::FormatTmsf);
    }
    void commande(const char* c) { device->setCommand(QString::fromLatin1(c)); }
    Tmsf position() const { return Tmsf(device->position()); }
    double entendu() const { return double(capture->entendues()) / 44100; }
    std::vector<int16_t> dernier() const {
        const auto t = capture->troncons();
        return t.empty() ? std::vector<int16_t>{} : t.back();
    }
    bool jusquALaFin() {
        return attendre(
            [&] {
                return !capture->troncons().empty() && capture->ecritesDuTroncon() == 0 &&
                       position().minutes == 0 && position().secondes == 0;
            },
            20000);
    }

    // Picks the drive and plays it to the end: stopped first at the track given, then the
    // tracks given (their indices) heard sample by sample in one stretch.
    void toutEntendre(int premiere, const std::vector<int>& pistes) {
        choisir();
        EXPECT_EQ(device->position(), premiere);
        commande("Play");
        ASSERT_TRUE(jusquALaFin());
        const auto t = capture->troncons();
        ASSERT_EQ(t.size(), 1u);
        const auto attendu = image.suite(pistes);
        ASSERT_EQ(t[0].size(), attendu.size());
        EXPECT_TRUE(t[0] == attendu);
    }

    // A line for the drive, carried out at its next request.
    void ordonner(const QString& ordre) {
        QFile f(controle);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QFile::encodeName(Lecteur + u' ' + ordre + u'\n'));
    }
    // What the drive's state file says under a key.
    std::string lire(const std::string& cle) const {
        std::ifstream f(QFile::encodeName(etat).toStdString());
        std::string ligne;
        const std::string debut = Lecteur.toStdString() + ' ' + cle + ' ';
        while (std::getline(f, ligne))
            if (ligne.rfind(debut, 0) == 0)
                return ligne.substr(debut.size());
        return {};
    }
    int nombre(const std::string& cle) const { return std::atoi(lire(cle).c_str()); }

    QTemporaryDir dossier;
    QString controle, etat;
    ImageTest image;
    Capture* capture = nullptr;
    std::unique_ptr<LecteurCd> device;
    platform::LinuxDriveStatus statut;
    platform::CdioDriveList liste{{}};
    platform::DriveWatcher veilleur{nullptr, &statut, [this] { return liste.drives(); }};
};

} // namespace

struct CasLecteur {
    const char* nom;
    QStringList pistes;
    double rythme; // of the capture: 0 plays at once
    void (*scenario)(Essai&);
};

void PrintTo(const CasLecteur& c, std::ostream* os) {
    *os << c.nom;
}

class LecteurPhysique : public ::testing::TestWithParam<CasLecteur> {};

TEST_P(LecteurPhysique, ThroughLibcdiosLinuxDriver) {
    Essai e(GetParam().pistes, GetParam().rythme);
    ASSERT_TRUE(drivePrechargee()) << "run with LD_PRELOAD=bin/vorlak-fake-drive.so";
    ASSERT_TRUE(e.image.ok());
    GetParam().scenario(e);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, LecteurPhysique,
    ::testing::Values(
        CasLecteur{"AppearsInTheDriveListWithAnEmptyOne",
                   {"audio:1:440"},
                   0,
                   [](Essai& e) {
                       EXPECT_EQ(e.liste.drives(), (QStringList{QStringLiteral("/dev/sr0"),
                                                                QStringLiteral("/dev/sr1")}));
                   }},
        CasLecteur{"PlaysTheDiscBitExactAndGapless",
                   {"audio:1:440", "audio:1.2:660", "audio:0.8:880"},
                   0,
                   [](Essai& e) {
                       e.toutEntendre(1, {0, 1, 2});
                   }},
        CasLecteur{"SetsALowReadSpeedAtEachPlay",
                   {"audio:6:440"},
                   4,
                   [](Essai& e) {
                       e.choisir();
                       e.commande("Play");
                       ASSERT_TRUE(attendre([&] { return e.entendu() > 0.2; }));
                       EXPECT_GE(e.nombre("speed"), 2);
                       EXPECT_LE(e.nombre("speed"), 4);
                       // Something else sets the drive to full speed meanwhile.
                       e.ordonner(QStringLiteral("speed 0"));
                       ASSERT_TRUE(attendre([&] { return e.lire("speed") == "0"; }));
                       e.commande("Pause");
                       e.commande("Play"); // the drive slowed in the background
                       EXPECT_TRUE(attendre([&] { return e.nombre("speed") >= 2; }));
                       EXPECT_LE(e.nombre("speed"), 4);
                   }},
        CasLecteur{"EjectOpensTheTrayAndTheDriveThenReadsAsEmpty",
                   {"audio:4:440", "audio:2:660"},
                   4,
                   [](Essai& e) {
                       e.ordonner(QStringLiteral("slow 300")); // a read may be under way
                       e.choisir();
                       e.commande("Play");
                       ASSERT_TRUE(attendre([&] { return e.entendu() > 0.3; }));
                       e.commande("Eject"); // the tray opens once the read ends
                       EXPECT_TRUE(attendre([&] { return e.lire("tray") == "open"; }));
                       EXPECT_EQ(e.device->position(), 0);
                       const double entendu = e.entendu();
                       e.commande("Play");
                       QThread::msleep(300);
                       EXPECT_EQ(e.device->position(), 0);
                       EXPECT_EQ(e.entendu(), entendu);
                       e.choisir(); // picked again: still nothing in it
                       EXPECT_EQ(e.device->position(), 0);
                       EXPECT_TRUE(pistesAudio(*e.device) == 0);
                       EXPECT_EQ(e.lire("tray"), "open");
                       // Pushed back in: the disc is there again.
                       e.ordonner(QStringLiteral("close"));
                       EXPECT_TRUE(attendre([&] { return e.device->position() == 1; }, 5000));
                   }},
        CasLecteur{"AScratchedSectorIsReadAgainThenSkipped",
                   {"audio:4:440", "audio:4:660"}, // sectors 0-299 and 300-599
                   0,
                   [](Essai& e) {
                       e.ordonner(QStringLiteral("bad 50 2"));   // reads at the third try
                       e.ordonner(QStringLiteral("bad 100 -1")); // never reads
                       e.choisir();
                       e.commande("Play");
                       ASSERT_TRUE(e.jusquALaFin());
                       const auto tout = e.image.suite({0, 1});
                       std::vector<int16_t> attendu(tout.begin(), tout.begin() + 100 * 1176);
                       attendu.insert(attendu.end(), tout.begin() + 175 * 1176, tout.end());
                       const auto t = e.capture->troncons();
                       ASSERT_EQ(t.size(), 1u);
                       EXPECT_EQ(t[0].size(), attendu.size());
                       EXPECT_TRUE(t[0] == attendu);
                   }},
        CasLecteur{"ADiscChangedWhileIdleIsNoticedWithoutReadingTheTableMeanwhile",
                   {"audio:2:440"},
                   0,
                   [](Essai& e) {
                       ImageTest autre({"audio:1:550", "audio:1:660", "audio:1:770"});
                       ASSERT_TRUE(autre.ok());
                       e.choisir();
                       ASSERT_EQ(pistesAudio(*e.device), 1u);
                       patienter(500);
                       const int avant = e.nombre("tocreads");
                       EXPECT_GT(avant, 0);
                       patienter(2500); // idle, nothing changes
                       EXPECT_EQ(e.nombre("tocreads"), avant) << "table read while nothing changed";
                       e.ordonner(QStringLiteral("eject"));
                       ASSERT_TRUE(attendre([&] { return e.lire("tray") == "open"; }, 3000));
                       EXPECT_TRUE(attendre([&] { return pistesAudio(*e.device) == 0; }, 3000));
                       patienter(1000); // the tray stays open a moment
                       e.ordonner(QStringLiteral("disc ") + autre.chemin());
                       ASSERT_TRUE(attendre([&] { return pistesAudio(*e.device) == 3; }, 5000));
                       EXPECT_GT(e.nombre("tocreads"), avant);
                       e.commande("Play");
                       ASSERT_TRUE(e.jusquALaFin());
                       ASSERT_EQ(e.dernier().size(), autre.suite({0, 1, 2}).size());
                       EXPECT_TRUE(e.dernier() == autre.suite({0, 1, 2}));
                   }},
        CasLecteur{"GivesTheDiscsCdText",
                   {"audio:1:440", "audio:1:660"},
                   0,
                   [](Essai& e) {
                       ajouterTexte(
                           e.image.chemin(),
                           "PERFORMER \"Les Tons\"\r\nTITLE \"\xc3\x89t\xc3\xa9 indien\"\r\n",
                           {"Pr\xc3\xa9lude", "Fugue"});
                       e.ordonner(QStringLiteral("disc ") + e.image.chemin()); // as written now
                       e.choisir();
                       const platform::CdSnapshot s = etat(*e.device);
                       const auto pistes = s.table->audibles();
                       EXPECT_EQ(texte(s.table->titre), QStringLiteral("Été indien"));
                       EXPECT_EQ(texte(s.table->interprete), QStringLiteral("Les Tons"));
                       ASSERT_EQ(pistes.size(), 2u);
                       EXPECT_EQ(texte(pistes[0]->titre), QStringLiteral("Prélude"));
                       EXPECT_EQ(texte(pistes[1]->titre), QStringLiteral("Fugue"));
                   }},
        CasLecteur{"SkipsTheDataTrackOfAMixedModeDisc",
                   {"data:1", "audio:1:440", "audio:1:660"},
                   0,
                   [](Essai& e) {
                       e.toutEntendre(2, {1, 2});
                   }}),
    [](const auto& info) { return std::string(info.param.nom); });

// The real window, with the real drive list and device: the disc's CD-Text, read from the
// drive's lead-in, is what the media controls publish.
TEST(DriveLogicielle, TheDiscsCdTextReachesTheMediaControls) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    ImageTest image({"audio:3:440", "audio:3:660"});
    ASSERT_TRUE(image.ok());
    ajouterTexte(image.chemin(), "PERFORMER \"Les Tons\"\r\nTITLE \"\xc3\x89t\xc3\xa9 indien\"\r\n",
                 {"Pr\xc3\xa9lude", "Fugue"});
    qputenv("VORLAK_FAKE_DRIVE", QFile::encodeName(Lecteur + u'=' + image.chemin()));
    ASSERT_TRUE(drivePrechargee());
    testing_support::Harness h;
    platform::CdioDriveList lecteurs({});
    h.services.driveList = &lecteurs;
    h.services.makeCdDevice = [] { return player::makeCdDevice(); };
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    ASSERT_EQ(testing_support::driveList(m), QStringList{Lecteur});
    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    const auto titre = [&] { return m.mpris->metadata().value(QStringLiteral("xesam:title")); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return titre() == QStringLiteral("Prélude"); }, 5000))
        << titre().toString().toStdString();
    EXPECT_EQ(m.mpris->metadata().value(QStringLiteral("xesam:album")),
              QStringLiteral("Été indien"));
    EXPECT_TRUE(h.box.shown.empty());
    h.close();
    qunsetenv("VORLAK_FAKE_DRIVE");
}

// The drive says once, on standard error, what it was asked and does not answer.
TEST(DriveLogicielle, TellsOnceOfEachRequestItDoesNotAnswer) {
    qputenv("VORLAK_FAKE_DRIVE", "/dev/sr0=");
    ASSERT_TRUE(drivePrechargee());
    const int fd = ::open("/dev/sr0", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(::ioctl(fd, CDROMPLAYMSF, nullptr), -1);
        unsigned char cdb[10] = {0xA4}, sense[32] = {};
        sg_io_hdr_t h{};
        h.interface_id = 'S';
        h.dxfer_direction = SG_DXFER_NONE;
        h.cmd_len = sizeof cdb;
        h.cmdp = cdb;
        h.mx_sb_len = sizeof sense;
        h.sbp = sense;
        EXPECT_EQ(::ioctl(fd, SG_IO, &h), 0);
        EXPECT_EQ(h.status, 0x02); // CHECK CONDITION: ILLEGAL REQUEST, invalid opcode
        EXPECT_EQ(sense[2], 0x05);
        EXPECT_EQ(sense[12], 0x20);
    }
    EXPECT_EQ(::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT), CDS_NO_DISC);
    const std::string dit = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dit, "vorlak-fake-drive: unanswered ioctl 0x5303 on /dev/sr0\n"
                   "vorlak-fake-drive: unanswered SCSI command 0xa4 on /dev/sr0\n");
    ::close(fd);
    qunsetenv("VORLAK_FAKE_DRIVE");
}

// The same disc read from its image and through the drive that plays that image: one table,
// in everything a drive tells (a drive knows no INDEX 00, so each track is compared as heard).
TEST(DriveLogicielle, AnImageAndTheDrivePlayingItGiveTheSameTable) {
    const QStringList audio{"audio:1.1:440", "audio:1.2:660,index0=0.4", "audio:1:880:pre"};
    // The drive's CD-Text is 8-bit: a sheet's text beyond Latin-1 cannot reach it.
    const struct {
        const char* disposition;
        QStringList pistes;
        bool texte8Bits = true;
    } cas[] = {
        {"bin", QStringList{"data:1"} + audio},
        {"bin-utf16", audio, false},
        {"motorola", audio},
        {"bins", QStringList{"data:1"} + audio},
        {"wavs", audio},
        {"flac", audio},
        {"nrg-dao", audio},
        {"nrg-tao", {"audio:1.1:440", "audio:1.2:660", "audio:1:880:pre"}},
        {"toc", audio},
        {"toc-datafile", audio},
        {"toc-wav", audio},
        {"toc-tracks", audio},
    };
    struct Entendue {
        int numero;
        int32_t debut, fin;
        bool audio, preaccentuation, copiePermise;
        std::string isrc, titre, interprete;
        bool operator==(const Entendue&) const = default;
    };
    const auto entendues = [](const disc::Table& t, bool texte) {
        std::vector<Entendue> v;
        for (const disc::Piste& p : t.pistes)
            v.push_back({p.numero, p.index1, t.audible(p) ? t.finEntendue(p) : -1, t.audible(p),
                         p.preaccentuation, p.copiePermise, p.isrc, texte ? p.titre : "",
                         texte ? p.interprete : ""});
        return v;
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.disposition);
        ImageTest image(c.pistes, 1, QLatin1String(c.disposition));
        ASSERT_TRUE(image.ok());
        std::string raison;
        const auto lue =
            disc::ImageDisque::ouvrir(QFile::encodeName(image.chemin()).toStdString(), raison);
        ASSERT_TRUE(lue) << raison;
        qputenv("VORLAK_FAKE_DRIVE", QFile::encodeName(Lecteur + u'=' + image.chemin()));
        if (!drivePrechargee())
            GTEST_SKIP() << "the software drive is not preloaded";
        player::Disque lecteur;
        ASSERT_TRUE(lecteur.ouvrir(Lecteur));
        const disc::Table parLeLecteur = lecteur.table();
        const disc::Table& parLImage = lue->table();
        EXPECT_EQ(entendues(parLeLecteur, c.texte8Bits), entendues(parLImage, c.texte8Bits));
        EXPECT_EQ(parLeLecteur.leadOut, parLImage.leadOut);
        EXPECT_EQ(parLeLecteur.catalogue, parLImage.catalogue);
        // The online look-ups find the disc by these, whether played or read as an image.
        const auto id = disc::identifiantMusicBrainz(parLImage);
        ASSERT_TRUE(id);
        EXPECT_EQ(disc::identifiantMusicBrainz(parLeLecteur), id);
        EXPECT_EQ(disc::identifiantsAccurateRip(parLeLecteur),
                  disc::identifiantsAccurateRip(parLImage));
        if (c.texte8Bits) {
            EXPECT_EQ(parLeLecteur.titre, parLImage.titre);
            EXPECT_EQ(parLeLecteur.interprete, parLImage.interprete);
        }
    }
    qunsetenv("VORLAK_FAKE_DRIVE");
}
