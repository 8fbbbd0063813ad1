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
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cdio/cdio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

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

// The drive's control and state files, new ones for each run.
struct Fichiers {
    Fichiers() {
        controle = dossier.filePath(QStringLiteral("control"));
        etat = dossier.filePath(QStringLiteral("state"));
        qputenv("VORLAK_FAKE_DRIVE_CONTROL", QFile::encodeName(controle));
        qputenv("VORLAK_FAKE_DRIVE_STATE", QFile::encodeName(etat));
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
};

// One run: a disc in the software drive, the device playing it into a capture and told of
// disc changes by the drive watcher as the window tells it (no udev here: the drive's status
// request once a second), and the drive's control and state files.
struct Essai : Fichiers {
    explicit Essai(const QStringList& pistes, double rythme) : image(pistes) {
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

    ImageTest image;
    Capture* capture = nullptr;
    std::unique_ptr<LecteurCd> device;
    platform::LinuxDriveStatus statut;
    platform::CdioDriveList liste{{}};
    platform::DriveWatcher veilleur{nullptr, &statut, [this] { return liste.drives(); }};
};

// A disc in the drive alone, with lines for it written before it appears: as for a program
// started after they were, they are carried out before its first request.
struct Banc : Fichiers {
    Banc(const QStringList& pistes, const QStringList& lignes) : image(pistes) {
        for (const QString& l : lignes)
            ordonner(l);
        qputenv("VORLAK_FAKE_DRIVE", QFile::encodeName(Lecteur + u'=' + image.chemin()));
    }
    ~Banc() { qunsetenv("VORLAK_FAKE_DRIVE"); }
    ImageTest image;
};

// A handle of libcdio's Linux driver on the drive.
struct FermerCdio {
    void operator()(CdIo_t* c) const { cdio_destroy(c); }
};
using Cdio = std::unique_ptr<CdIo_t, FermerCdio>;
Cdio ouvrirCdio() {
    return Cdio(cdio_open("/dev/sr0", DRIVER_LINUX));
}
bool lireCdio(CdIo_t* cd, int32_t lsn, int n, int16_t* tampon) {
    return cdio_read_audio_sectors(cd, tampon, lsn, uint32_t(n)) == DRIVER_OP_SUCCESS;
}

// A handle of its own on the drive, as a status poll opens one.
struct Descripteur {
    Descripteur() : fd(::open("/dev/sr0", O_RDONLY | O_NONBLOCK)) {}
    ~Descripteur() {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// An MMC command that reads, through SG_IO; true when the drive carried it out.
bool commander(int fd, std::vector<uint8_t> cdb) {
    std::vector<uint8_t> donnees(4096), sense(32);
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    h.cmd_len = uint8_t(cdb.size());
    h.cmdp = cdb.data();
    h.dxfer_len = uint32_t(donnees.size());
    h.dxferp = donnees.data();
    h.mx_sb_len = uint8_t(sense.size());
    h.sbp = sense.data();
    return ::ioctl(fd, SG_IO, &h) == 0 && h.status == 0;
}

// How long something takes, in ms.
template <class F> int64_t duree(F f) {
    QElapsedTimer t;
    t.start();
    f();
    return t.elapsed();
}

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
        CasLecteur{"PlayingCommandsReadNoTableAndAnInsertionReadsItOnce",
                   {"audio:3:440", "audio:3:660", "audio:3:880"},
                   1.0,
                   [](Essai& e) {
                       ImageTest autre({"audio:1:550", "audio:1:660", "audio:1:770"});
                       ASSERT_TRUE(autre.ok());
                       e.choisir();
                       e.commande("Play");
                       ASSERT_TRUE(attendre([&] { return e.entendu() > 0.3; }));
                       const int toc = e.nombre("tocreads"), texte = e.nombre("cdtextreads");
                       EXPECT_GT(toc, 0);
                       EXPECT_GT(texte, 0);
                       platform::CdEngine* moteur = e.device->engine();
                       for (const char* c : {"Pause", "Play", "Next", "Prev"}) {
                           e.commande(c);
                           patienter(150);
                       }
                       moteur->seek(2, 44100);
                       moteur->goToTrack(3);
                       moteur->setRepeat(platform::CdEngine::Repeat::Track);
                       patienter(300);
                       e.commande("Stop");
                       patienter(300);
                       EXPECT_EQ(e.nombre("tocreads"), toc) << "the table read for a command";
                       EXPECT_EQ(e.nombre("cdtextreads"), texte) << "CD-Text read for a command";
                       // Another disc goes in: its table and CD-Text are read once.
                       e.ordonner(QStringLiteral("disc ") + autre.chemin());
                       ASSERT_TRUE(attendre([&] { return pistesAudio(*e.device) == 3; }, 5000));
                       patienter(1500);
                       EXPECT_EQ(e.nombre("tocreads"), toc + 1);
                       EXPECT_EQ(e.nombre("cdtextreads"), texte + 1);
                   }},
        CasLecteur{"EjectOpensTheTrayOfADataOnlyDisc",
                   {"data:2"},
                   0,
                   [](Essai& e) {
                       e.choisir();
                       EXPECT_TRUE(pistesAudio(*e.device) == 0);
                       e.commande("Eject");
                       EXPECT_TRUE(attendre([&] { return e.lire("tray") == "open"; }));
                   }},
        CasLecteur{"EjectOpensTheTrayOfAnEmptyDrive",
                   {"audio:1:440"},
                   0,
                   [](Essai& e) {
                       e.ordonner(QStringLiteral("disc"));
                       e.choisir();
                       EXPECT_TRUE(pistesAudio(*e.device) == 0);
                       EXPECT_EQ(e.lire("tray"), "closed");
                       e.commande("Eject");
                       EXPECT_TRUE(attendre([&] { return e.lire("tray") == "open"; }));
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

// The drive reads audio with its read offset, by either way of reading: the frames of a
// sector start that many earlier on the disc, zeros beyond its ends. A scratch stays on the
// sector asked for.
TEST(DriveLogicielle, ReadsAudioWithItsOffset) {
    Banc b({"audio:1:440", "audio:1.2:660"}, {});
    ASSERT_TRUE(b.image.ok());
    ASSERT_TRUE(drivePrechargee());
    const Cdio cd = ouvrirCdio();
    ASSERT_TRUE(cd);
    const Descripteur d;
    ASSERT_GE(d.fd, 0);
    const int32_t fin = cdio_get_track_lsn(cd.get(), CDIO_CDROM_LEADOUT_TRACK);
    ASSERT_EQ(fin, b.image.pistes().back().fin);
    const std::vector<int16_t> disque = b.image.secteursDe(0, fin);
    const struct {
        const char* nom;
        std::function<bool(int32_t, int, int16_t*)> lire;
    } voies[] = {
        {"READ CD through libcdio",
         [&](int32_t lsn, int n, int16_t* t) { return lireCdio(cd.get(), lsn, n, t); }},
        {"CDROMREADAUDIO",
         [&](int32_t lsn, int n, int16_t* t) {
             cdrom_read_audio r{};
             r.addr.lba = lsn;
             r.addr_format = CDROM_LBA;
             r.nframes = n;
             r.buf = reinterpret_cast<__u8*>(t);
             return ::ioctl(d.fd, CDROMREADAUDIO, &r) == 0;
         }},
    };
    constexpr int Secteurs = 3, Frames = 588;
    for (const int decalage : {6, 667, -1164, 0}) {
        b.ordonner(QStringLiteral("offset %1").arg(decalage));
        for (const auto& voie : voies)
            for (const int32_t debut : {0, fin / 2 - 1, fin - Secteurs}) {
                SCOPED_TRACE(testing::Message()
                             << "offset " << decalage << ", " << voie.nom << ", sector " << debut);
                std::vector<int16_t> lu(Secteurs * Frames * 2, 1);
                ASSERT_TRUE(voie.lire(debut, Secteurs, lu.data()));
                std::vector<int16_t> attendu(lu.size(), 0);
                for (int64_t i = 0; i < Secteurs * Frames; ++i) {
                    const int64_t f = int64_t(debut) * Frames + i - decalage;
                    if (f >= 0 && f < int64_t(fin) * Frames) {
                        attendu[size_t(2 * i)] = disque[size_t(2 * f)];
                        attendu[size_t(2 * i + 1)] = disque[size_t(2 * f + 1)];
                    }
                }
                EXPECT_TRUE(lu == attendu);
            }
    }
    // Sector 4 is read from the disc's sectors 2 and 3 here, and 3 is the one scratched.
    b.ordonner(QStringLiteral("offset 667"));
    b.ordonner(QStringLiteral("bad 3 1"));
    std::vector<int16_t> lu(Frames * 2);
    EXPECT_TRUE(lireCdio(cd.get(), 4, 1, lu.data()));
    EXPECT_FALSE(lireCdio(cd.get(), 3, 1, lu.data()));
    EXPECT_TRUE(lireCdio(cd.get(), 3, 1, lu.data()));
}

// INQUIRY tells the model given, each field cut or padded with spaces to its size as a real
// drive's, which libcdio gives back whole.
TEST(DriveLogicielle, TellsTheModelGiven) {
    const struct {
        const char* ligne;
        const char *vendeur, *modele, *revision;
    } cas[] = {
        {nullptr, "VORLAK  ", "FAKE CD-ROM     ", "1.0 "},
        {R"(model "PLEXTOR" "DVDR   PX-760A" "1.07")", "PLEXTOR ", "DVDR   PX-760A  ", "1.07"},
        {R"(model "HL-DT-ST DVD" "BH16NS40 LONGER THAN" "")", "HL-DT-ST", "BH16NS40 LONGER ",
         "    "},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.ligne ? c.ligne : "no line");
        Banc b({"audio:1:440"},
               c.ligne ? QStringList{QString::fromLatin1(c.ligne)} : QStringList{});
        ASSERT_TRUE(drivePrechargee());
        const Cdio cd = ouvrirCdio();
        ASSERT_TRUE(cd);
        cdio_hwinfo_t hw{};
        ASSERT_TRUE(cdio_get_hwinfo(cd.get(), &hw));
        EXPECT_STREQ(hw.psz_vendor, c.vendeur);
        EXPECT_STREQ(hw.psz_model, c.modele);
        EXPECT_STREQ(hw.psz_revision, c.revision);
    }
    // Given while the program runs, at its next request.
    Banc b({"audio:1:440"}, {});
    const Cdio cd = ouvrirCdio();
    ASSERT_TRUE(cd);
    b.ordonner(QStringLiteral(R"(model "ASUS" "DRW-24D5MT" "1.00")"));
    cdio_hwinfo_t hw{};
    ASSERT_TRUE(cdio_get_hwinfo(cd.get(), &hw));
    EXPECT_STREQ(hw.psz_model, "DRW-24D5MT      ");
}

// A drive at rest spins up before its first read answers, and answers everything else
// meanwhile; it rests again after a while without reading, and once a disc goes in.
TEST(DriveLogicielle, SpinsUpBeforeTheFirstReadFromRest) {
    constexpr int Demarrage = 600, Repos = 1000;
    Banc b({"audio:2:440"}, {QStringLiteral("spinup %1 %2").arg(Demarrage).arg(Repos)});
    ASSERT_TRUE(drivePrechargee());
    const Cdio cd = ouvrirCdio();
    ASSERT_TRUE(cd);
    const Descripteur autre;
    ASSERT_GE(autre.fd, 0);
    std::vector<int16_t> tampon(588 * 2);
    const auto lecture = [&] {
        bool lu = false;
        const int64_t ms = duree([&] { lu = lireCdio(cd.get(), 10, 1, tampon.data()); });
        EXPECT_TRUE(lu);
        return ms;
    };
    // Another handle asks for the drive's status while the first read waits.
    std::atomic<int64_t> attenteStatut{-1};
    std::atomic<int> statut{-1};
    std::thread t([&] {
        QThread::msleep(150);
        attenteStatut =
            duree([&] { statut = ::ioctl(autre.fd, CDROM_DRIVE_STATUS, CDSL_CURRENT); });
    });
    const int64_t premiere = lecture();
    t.join();
    EXPECT_GE(premiere, Demarrage - 5);
    EXPECT_LT(premiere, Demarrage + 1000);
    EXPECT_EQ(statut, CDS_DISC_OK);
    EXPECT_GE(attenteStatut, 0);
    EXPECT_LT(attenteStatut, 200);
    EXPECT_LT(lecture(), 200);

    const struct {
        const char* nom;
        std::function<void()> avant;
        bool attend;
    } cas[] = {
        {"read again before resting", [] { QThread::msleep(Repos / 2); }, false},
        {"at rest", [] { QThread::msleep(Repos + 200); }, true},
        {"tray opened and closed",
         [&] {
             b.ordonner(QStringLiteral("eject"));
             b.ordonner(QStringLiteral("close"));
         },
         true},
        {"a disc put in", [&] { b.ordonner(QStringLiteral("disc ") + b.image.chemin()); }, true},
        {"the line given again",
         [&] { b.ordonner(QStringLiteral("spinup %1 %2").arg(Demarrage).arg(Repos)); }, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        c.avant();
        const int64_t ms = lecture();
        if (c.attend) {
            EXPECT_GE(ms, Demarrage - 5);
        } else {
            EXPECT_LT(ms, 200);
        }
        EXPECT_LT(lecture(), 200);
    }
}

// A disc taken out or changed while a read waits for it to spin up: that read finds no disc,
// and the tray and status requests meanwhile answer at once.
TEST(DriveLogicielle, AReadWaitingForTheDiscFailsWhenTheDiscGoes) {
    ImageTest autreDisque({"audio:1:660"});
    ASSERT_TRUE(autreDisque.ok());
    const struct {
        const char* ligne;
        int statut;
    } cas[] = {
        {"eject", CDS_TRAY_OPEN},
        {"disc ", CDS_DISC_OK},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.ligne);
        Banc b({"audio:2:440"}, {QStringLiteral("spinup 800")});
        ASSERT_TRUE(drivePrechargee());
        const Cdio cd = ouvrirCdio();
        ASSERT_TRUE(cd);
        const Descripteur autre;
        ASSERT_GE(autre.fd, 0);
        std::atomic<int64_t> attenteStatut{-1};
        std::atomic<int> statut{-1};
        std::thread t([&] {
            QThread::msleep(150);
            QString ligne = QString::fromLatin1(c.ligne);
            if (ligne == QStringLiteral("disc "))
                ligne += autreDisque.chemin();
            b.ordonner(ligne);
            attenteStatut =
                duree([&] { statut = ::ioctl(autre.fd, CDROM_DRIVE_STATUS, CDSL_CURRENT); });
        });
        std::vector<int16_t> tampon(588 * 2);
        EXPECT_FALSE(lireCdio(cd.get(), 10, 1, tampon.data()));
        t.join();
        EXPECT_EQ(statut, c.statut);
        EXPECT_GE(attenteStatut, 0);
        EXPECT_LT(attenteStatut, 200);
    }
}

// The state file counts readings of the table, one a handle (and disc) however many
// requests it takes; CD-Text apart.
TEST(DriveLogicielle, CountsTheReadingsOfTheTableOnePerHandle) {
    Banc b({"audio:1:440", "audio:1:660"}, {});
    ajouterTexte(b.image.chemin(), "TITLE \"Nocturnes\"\r\n", {"Un", "Deux"});
    b.ordonner(QStringLiteral("disc ") + b.image.chemin()); // as written now
    ASSERT_TRUE(drivePrechargee());
    const auto tableCdio = [](CdIo_t* cd) {
        EXPECT_EQ(cdio_get_first_track_num(cd), 1);
        EXPECT_EQ(cdio_get_num_tracks(cd), 2);
        lsn_t session = -1;
        EXPECT_EQ(cdio_get_last_session(cd, &session), DRIVER_OP_SUCCESS);
        EXPECT_EQ(cdio_get_track_lsn(cd, CDIO_CDROM_LEADOUT_TRACK), 150);
    };
    const auto tableNoyau = [](int fd) {
        cdrom_tochdr h{};
        EXPECT_EQ(::ioctl(fd, CDROMREADTOCHDR, &h), 0);
        for (const int piste : {1, 2, CDROM_LEADOUT}) {
            cdrom_tocentry e{};
            e.cdte_track = uint8_t(piste);
            e.cdte_format = CDROM_LBA;
            EXPECT_EQ(::ioctl(fd, CDROMREADTOCENTRY, &e), 0);
        }
        cdrom_multisession m{};
        m.addr_format = CDROM_LBA;
        EXPECT_EQ(::ioctl(fd, CDROMMULTISESSION, &m), 0);
    };
    const auto lireToc = [](int fd, uint8_t format) {
        return commander(fd, {0x43, 0, format, 0, 0, 0, 0, 0x10, 0, 0});
    };
    const struct {
        const char* nom;
        std::function<void()> lire;
        int table, texte;
    } cas[] = {
        {"libcdio's table", [&] { tableCdio(ouvrirCdio().get()); }, 1, 0},
        {"libcdio's table on two handles",
         [&] {
             tableCdio(ouvrirCdio().get());
             tableCdio(ouvrirCdio().get());
         },
         2, 0},
        {"libcdio's CD-Text", [&] { EXPECT_TRUE(cdio_get_cdtext(ouvrirCdio().get())); }, 0, 1},
        {"libcdio's table and CD-Text",
         [&] {
             const Cdio cd = ouvrirCdio();
             tableCdio(cd.get());
             EXPECT_TRUE(cdio_get_cdtext(cd.get()));
         },
         1, 1},
        {"the kernel's table requests, twice over",
         [&] {
             const Descripteur d;
             tableNoyau(d.fd);
             tableNoyau(d.fd);
         },
         1, 0},
        {"READ TOC of formats 0 to 2 and READ DISC INFORMATION",
         [&] {
             const Descripteur d;
             for (const uint8_t format : {0, 1, 2})
                 EXPECT_TRUE(lireToc(d.fd, format));
             EXPECT_TRUE(commander(d.fd, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}));
         },
         1, 0},
        {"READ TOC for CD-Text, twice",
         [&] {
             const Descripteur d;
             EXPECT_TRUE(lireToc(d.fd, 5));
             EXPECT_TRUE(lireToc(d.fd, 5));
         },
         0, 1},
        {"the table again once the disc changed",
         [&] {
             const Descripteur d;
             tableNoyau(d.fd);
             b.ordonner(QStringLiteral("disc ") + b.image.chemin());
             tableNoyau(d.fd);
         },
         2, 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const int table = b.nombre("tocreads"), texte = b.nombre("cdtextreads");
        c.lire();
        EXPECT_EQ(b.nombre("tocreads") - table, c.table);
        EXPECT_EQ(b.nombre("cdtextreads") - texte, c.texte);
    }
}

namespace {

// The window with the real drive list and device on the software drive, its lines given
// before the first request.
struct Fenetre : Fichiers {
    explicit Fenetre(const QStringList& lignes, const QStringList& pistes) : image(pistes) {
        for (const QString& l : lignes)
            ordonner(l);
        qputenv("VORLAK_FAKE_DRIVE", QFile::encodeName(Lecteur + u'=' + image.chemin()));
        h.services.driveList = &lecteurs;
        h.services.makeCdDevice = [] { return player::makeCdDevice(); };
    }
    ~Fenetre() { qunsetenv("VORLAK_FAKE_DRIVE"); }
    app::Main& demarrer() {
        app::Main& m = h.start();
        m.cbchoix->setCurrentIndex(0);
        emit m.cbchoix->activated(0); // picked: opened and played
        return m;
    }
    // What the media controls say once the window has taken in what the engine told.
    QString statut(app::Main& m) {
        QCoreApplication::processEvents();
        return m.mpris->playbackStatus();
    }

    ImageTest image;
    platform::CdioDriveList lecteurs{{}};
    testing_support::Harness h;
};

} // namespace

// A drive that takes seconds to spin up: the window and the media controls answer meanwhile,
// and what they ask takes effect while it still spins.
TEST(DriveLogicielle, ADriveSpinningUpHoldsNothing) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    constexpr int Demarrage = 3000;
    {
        Fenetre f({QStringLiteral("spinup %1").arg(Demarrage)}, {"audio:8:440", "audio:8:660"});
        ASSERT_TRUE(drivePrechargee());
        QElapsedTimer depuis;
        depuis.start();
        app::Main& m = f.demarrer();
        ASSERT_NE(m.mpris, nullptr);
        EXPECT_TRUE(attendre([&] { return f.statut(m) == QLatin1String("Playing"); }, 1000));
        m.Command5->click(); // pause
        EXPECT_EQ(f.statut(m), QLatin1String("Paused"));
        m.Command1->click();
        EXPECT_EQ(f.statut(m), QLatin1String("Playing"));
        m.Command2->click(); // stop
        EXPECT_EQ(f.statut(m), QLatin1String("Stopped"));
        m.Command1->click();
        m.Command6->click(); // eject: no disc any more, the tray opens once the read ends
        EXPECT_EQ(f.statut(m), QLatin1String("Stopped"));
        EXPECT_FALSE(m.mpris->canSeek()); // no disc any more
        EXPECT_LT(depuis.elapsed(), Demarrage) << "answered only once the drive had spun up";
        EXPECT_TRUE(attendre([&] { return f.lire("tray") == "open"; }, 5000));
        EXPECT_TRUE(f.h.box.shown.empty());
    }
    {
        // Quit while it spins up: at once.
        Fenetre f({QStringLiteral("spinup %1").arg(Demarrage)}, {"audio:8:440"});
        app::Main& m = f.demarrer();
        QElapsedTimer depuis;
        depuis.start();
        ASSERT_TRUE(attendre([&] { return f.statut(m) == QLatin1String("Playing"); }, 1000));
        f.h.close();
        f.h.main.reset();
        EXPECT_LT(depuis.elapsed(), Demarrage) << "quitting waited for the drive";
    }
}

// The sound server stopped for a while: the window's buttons and the media controls still
// answer, and take effect, while it is stopped.
TEST(DriveLogicielle, ASoundServerThatStopsHoldsNothing) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    // A server of the test's own, to stop without stopping anyone else's.
    QTemporaryDir dossier;
    const QString socket = dossier.filePath(QStringLiteral("native"));
    QProcess serveur;
    serveur.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dossier.path());
    env.remove(QStringLiteral("LD_PRELOAD"));
    serveur.setProcessEnvironment(env);
    serveur.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--load=module-null-sink sink_name=arret rate=44100 channels=2"),
         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket});
    ASSERT_TRUE(serveur.waitForStarted());
    ASSERT_TRUE(attendre([&] { return QFileInfo::exists(socket); }, 5000));
    const QByteArray ancien = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
    {
        Fenetre f({}, {"audio:8:440", "audio:8:660"});
        ASSERT_TRUE(drivePrechargee());
        app::Main& m = f.demarrer();
        ASSERT_NE(m.mpris, nullptr);
        ASSERT_TRUE(attendre([&] { return Tmsf(m.test->position()).enSecondes() >= 1.0; }));
        constexpr int Arret = 3000;
        ASSERT_EQ(::kill(pid_t(serveur.processId()), SIGSTOP), 0);
        QElapsedTimer depuis;
        depuis.start();
        m.Command5->click(); // pause
        EXPECT_EQ(f.statut(m), QLatin1String("Paused"));
        const qint32 tenue = m.test->position();
        m.Command1->click();
        EXPECT_EQ(f.statut(m), QLatin1String("Playing"));
        m.Command4->click();         // next
        for (int i = 0; i < 15; ++i) // the window and the media controls ask the position
            emit m.test->StatusUpdate();
        EXPECT_EQ(Tmsf(m.test->position()).piste, 2);
        m.Command2->click();
        EXPECT_EQ(f.statut(m), QLatin1String("Stopped"));
        EXPECT_LT(depuis.elapsed(), Arret) << "the window waited for the sound server";
        EXPECT_NE(tenue, 0);
        QThread::msleep(std::max<qint64>(0, Arret - depuis.elapsed()));
        ::kill(pid_t(serveur.processId()), SIGCONT);
        // Playing again once it is back.
        m.Command1->click();
        EXPECT_TRUE(attendre([&] { return Tmsf(m.test->position()).enSecondes() >= 0.5; }));
        EXPECT_TRUE(f.h.box.shown.empty());
    }
    ::kill(pid_t(serveur.processId()), SIGCONT);
    serveur.terminate();
    serveur.waitForFinished(5000);
    qputenv("PULSE_SERVER", ancien);
}
