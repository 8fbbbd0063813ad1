// The CD device on generated disc images read by libcdio, heard through a capturing output.
#include "player/LecteurCd.h"
#include "tests/player/Capture.h"
#include "tests/player/Images.h"

#include <QDir>
#include <QFile>
#include <cdio/cdio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

using player::LecteurCd;

namespace {

constexpr double Frames = 44100.0;

// A device playing into a capture.
struct Banc {
    explicit Banc(double vitesse = 0, int64_t tampon = 4410) {
        auto c = std::make_unique<Capture>(vitesse, tampon);
        capture = c.get();
        device = std::make_unique<LecteurCd>(std::move(c));
        device->setUpdateInterval(999);
    }
    // As the window does when a drive is picked, without the play.
    void ouvrir(const QString& fichier) {
        commande("Stop");
        commande("Close");
        device->setFileName(fichier);
        commande("Open");
        device->setTimeFormat(platform::CdDevice::FormatTmsf);
    }
    void commande(const char* c) { device->setCommand(QString::fromLatin1(c)); }
    Tmsf position() const { return Tmsf(device->position()); }
    // Frames of the current stretch heard so far.
    int64_t entendues() const { return capture->entendues(); }
    size_t nombreDeTroncons() const { return capture->troncons().size(); }
    std::vector<int16_t> dernier() const {
        const auto t = capture->troncons();
        return t.empty() ? std::vector<int16_t>{} : t.back();
    }
    // Waits until the disc has played to its end and gone back to its start.
    bool jusquALaFin(int ms = 15000) {
        return attendre(
            [&] {
                const auto t = capture->troncons();
                return !t.empty() && capture->ecritesDuTroncon() == 0 && position().minutes == 0 &&
                       position().secondes == 0;
            },
            ms);
    }

    Capture* capture = nullptr;
    std::unique_ptr<LecteurCd> device;
};

std::vector<int16_t> debut(const std::vector<int16_t>& s, double secondes) {
    const size_t n = std::min(s.size(), size_t(secondes * Frames) * 2);
    return {s.begin(), s.begin() + long(n)};
}

double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * double(s[i]);
    return std::sqrt(sum / double(to - from));
}

} // namespace

struct CasDisque {
    const char* nom;
    int premiere;
    QStringList pistes;
    std::vector<int> entendues; // indices of the tracks that must be heard, in order
};

void PrintTo(const CasDisque& c, std::ostream* os) {
    *os << c.nom;
}

class DisqueEntier : public ::testing::TestWithParam<CasDisque> {};

TEST_P(DisqueEntier, PlaysEveryAudioTrackBitPerfectAndGaplessThenStopsAtTheStart) {
    const CasDisque& cas = GetParam();
    ImageTest image(cas.pistes, cas.premiere);
    ASSERT_TRUE(image.ok());
    Banc b;
    b.ouvrir(image.fichier());
    const int premiereAudio = cas.premiere + cas.entendues.front();
    EXPECT_EQ(b.device->position(), premiereAudio); // stopped at the first audio track
    b.commande("Play");
    ASSERT_TRUE(b.jusquALaFin());
    const auto troncons = b.capture->troncons();
    ASSERT_EQ(troncons.size(), 1u);
    const auto attendu = image.suite(cas.entendues);
    ASSERT_EQ(troncons[0].size(), attendu.size());
    EXPECT_TRUE(troncons[0] == attendu);
    EXPECT_EQ(b.device->position(), premiereAudio);
}

INSTANTIATE_TEST_SUITE_P(
    Images, DisqueEntier,
    ::testing::Values(
        CasDisque{"ThreeTones", 1, {"audio:1:440", "audio:1.2:660", "audio:0.8:880"}, {0, 1, 2}},
        CasDisque{"FirstTrackSeven", 7, {"audio:1:440", "audio:0.5:660"}, {0, 1}},
        CasDisque{"DataBetween", 1, {"audio:1:440", "data:1", "audio:1:660"}, {0, 2}},
        CasDisque{"DataFirst", 1, {"data:1", "audio:1:440", "audio:1:660"}, {1, 2}},
        CasDisque{"DataLast", 1, {"audio:1:440", "audio:1:660", "data:1.5"}, {0, 1}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(LecteurCd, DeemphasisesFlaggedTracksAlongTheAnalogueCurveAndLeavesOthersAlone) {
    ImageTest image({"audio:1:1000", "audio:1:1000:pre", "audio:1:10000", "audio:1:10000:pre"});
    ASSERT_TRUE(image.ok());
    Banc b;
    b.ouvrir(image.fichier());
    b.commande("Play");
    ASSERT_TRUE(b.jusquALaFin());
    const auto troncons = b.capture->troncons();
    ASSERT_EQ(troncons.size(), 1u);
    const auto& tout = troncons[0];
    ASSERT_EQ(tout.size(), image.suite({0, 1, 2, 3}).size());
    std::vector<std::vector<int16_t>> pistes;
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t n = size_t(image.secteurs(i)) * 588 * 2;
        pistes.emplace_back(tout.begin() + long(at), tout.begin() + long(at + n));
        at += n;
    }
    EXPECT_TRUE(pistes[0] == image.echantillons(0));
    EXPECT_TRUE(pistes[2] == image.echantillons(2));
    const auto analogique = [](double hz) {
        const double w = 2 * M_PI * hz;
        return 20 * std::log10(std::hypot(1, w * 15e-6) / std::hypot(1, w * 50e-6));
    };
    for (int i : {1, 3}) {
        const double hz = i == 1 ? 1000 : 10000;
        const size_t from = 4410 * 2, to = pistes[i].size() - 4410 * 2; // past the fades
        const double db = 20 * std::log10(rms(pistes[i], from, to) / rms(pistes[i - 1], from, to));
        EXPECT_NEAR(db, analogique(hz), 0.5) << hz << " Hz";
    }
    // The filter starts without a thump: the flagged track opens as quietly as the other.
    EXPECT_LT(std::abs(pistes[1][0]), 50);
}

// Paced at four times real time, with a tenth of a second buffered ahead.
class TransportCd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(image.ok());
        b.ouvrir(image.fichier());
    }
    // Waits until the position has reached that many seconds into the given track.
    bool jusqua(int piste, double secondes) {
        return attendre([&] {
            const Tmsf p = b.position();
            return p.piste > piste || (p.piste == piste && p.enSecondes() >= secondes);
        });
    }
    std::vector<int16_t> piste(int numero) const { return image.echantillons(numero - 1); }

    ImageTest image{{"audio:4:440", "audio:4:660", "audio:4:880"}};
    Banc b{4.0};
};

TEST_F(TransportCd, PositionFollowsWhatIsHeard) {
    b.commande("Play");
    int vues = 0;
    for (int i = 0; i < 40; ++i) {
        const double avant = double(b.entendues()) / Frames;
        const Tmsf p = b.position();
        const double apres = double(b.entendues()) / Frames;
        const double absolu = double(image.debut(p.piste - 1)) / 75 + p.enSecondes();
        EXPECT_GE(absolu, avant - 1.0);
        EXPECT_LE(absolu, apres + 1.0);
        vues |= 1 << p.piste;
        QThread::msleep(60);
    }
    EXPECT_EQ(vues & 0b110, 0b110) << "tracks 1 and 2 both shown";
}

TEST_F(TransportCd, NextAndPrevJumpToTrackStartsAndKeepPlaying) {
    b.commande("Play");
    ASSERT_TRUE(jusqua(1, 1.0));
    b.commande("Next");
    EXPECT_EQ(b.device->position(), 2); // track 2, 00:00:00 at once
    ASSERT_TRUE(jusqua(2, 1.0));
    ASSERT_EQ(b.nombreDeTroncons(), 2u);
    const auto troncons = b.capture->troncons();
    EXPECT_TRUE(commencePar(piste(1), troncons[0])); // track 1 as heard before the jump
    EXPECT_TRUE(commencePar(troncons[1], debut(piste(2), 0.5)));

    // Under 3 s into track 2: back to track 1.
    b.commande("Prev");
    EXPECT_EQ(b.device->position(), 1);
    ASSERT_TRUE(jusqua(1, 3.2));
    EXPECT_TRUE(commencePar(b.dernier(), debut(piste(1), 3.0)));
    // Past 3 s: back to the start of the same track.
    b.commande("Prev");
    EXPECT_EQ(b.device->position(), 1);
    ASSERT_TRUE(jusqua(1, 0.5));
    EXPECT_TRUE(commencePar(b.dernier(), debut(piste(1), 0.4)));

    b.commande("Next");
    b.commande("Next");
    EXPECT_EQ(b.device->position(), 3);
    ASSERT_TRUE(jusqua(3, 0.5));
    // Nothing after the last track: Next changes nothing.
    const size_t troncons3 = b.nombreDeTroncons();
    b.commande("Next");
    EXPECT_EQ(b.position().piste, 3);
    ASSERT_TRUE(jusqua(3, 1.0));
    EXPECT_EQ(b.nombreDeTroncons(), troncons3);
    ASSERT_TRUE(b.jusquALaFin());
    EXPECT_TRUE(b.dernier() == piste(3));
}

TEST_F(TransportCd, PrevInTheFirstTrackGoesToItsStart) {
    b.commande("Play");
    ASSERT_TRUE(jusqua(1, 1.0));
    b.commande("Prev");
    EXPECT_EQ(b.device->position(), 1);
    ASSERT_TRUE(jusqua(1, 0.3));
    EXPECT_TRUE(commencePar(b.dernier(), debut(piste(1), 0.25)));
}

TEST_F(TransportCd, PauseHoldsThePositionAndPlayGoesOnWithoutALostSample) {
    b.commande("Play");
    ASSERT_TRUE(jusqua(1, 1.5));
    b.commande("Pause");
    const int32_t tenue = b.device->position();
    const int64_t entendues = b.entendues();
    QThread::msleep(300);
    EXPECT_EQ(b.device->position(), tenue);
    EXPECT_EQ(b.entendues(), entendues);
    b.commande("Pause"); // a second pause changes nothing
    EXPECT_EQ(b.device->position(), tenue);
    b.commande("Play");
    ASSERT_TRUE(jusqua(2, 0.5));
    EXPECT_EQ(b.nombreDeTroncons(), 1u);
    EXPECT_TRUE(commencePar(b.dernier(), debut(image.suite({0, 1}), 4.4)));
}

TEST_F(TransportCd, StopGoesBackToTheFirstTrackAndPlayStartsThere) {
    b.commande("Play");
    ASSERT_TRUE(jusqua(2, 0.5));
    b.commande("Stop");
    EXPECT_EQ(b.device->position(), 1);
    QThread::msleep(200);
    EXPECT_EQ(b.device->position(), 1);
    const size_t avant = b.nombreDeTroncons();
    b.commande("Play");
    ASSERT_TRUE(jusqua(1, 0.5));
    EXPECT_EQ(b.nombreDeTroncons(), avant + 1);
    EXPECT_TRUE(commencePar(b.dernier(), debut(piste(1), 0.4)));
}

TEST_F(TransportCd, NextWhilePausedOrStoppedMovesWithoutPlaying) {
    b.commande("Play");
    ASSERT_TRUE(jusqua(1, 0.5));
    b.commande("Pause");
    b.commande("Next");
    EXPECT_EQ(b.device->position(), 2);
    QThread::msleep(250);
    EXPECT_EQ(b.device->position(), 2);
    b.commande("Stop");
    b.commande("Next");
    b.commande("Next");
    EXPECT_EQ(b.device->position(), 3);
    QThread::msleep(250);
    EXPECT_EQ(b.device->position(), 3);
    b.commande("Play");
    ASSERT_TRUE(jusqua(3, 0.5));
    EXPECT_TRUE(commencePar(b.dernier(), debut(piste(3), 0.4)));
}

TEST_F(TransportCd, EjectTakesTheImageOutUntilItIsOpenedAgain) {
    b.commande("Play");
    ASSERT_TRUE(jusqua(1, 0.5));
    b.commande("Eject");
    EXPECT_EQ(b.device->position(), 0);
    for (const char* c : {"Play", "Next", "Prev", "Pause", "Stop", "Play"})
        b.commande(c);
    QThread::msleep(200);
    EXPECT_EQ(b.device->position(), 0);
    EXPECT_EQ(b.entendues(), 0);
    b.ouvrir(image.fichier());
    b.commande("Play");
    ASSERT_TRUE(jusqua(1, 0.5));
}

TEST_F(TransportCd, CloseStopsAndForgetsTheDisc) {
    b.commande("Play");
    ASSERT_TRUE(jusqua(1, 0.3));
    b.commande("Stop");
    b.commande("Close");
    EXPECT_EQ(b.device->position(), 0);
    EXPECT_FALSE(b.device->isOpen());
    b.commande("Play");
    QThread::msleep(150);
    EXPECT_EQ(b.device->position(), 0);
}

TEST(LecteurCd, CueSheetNamingABinOfAnotherNameIsFollowedWithinItsFolder) {
    ImageTest image({"audio:1:440", "audio:1:660"});
    ASSERT_TRUE(image.ok());
    const auto attendu = image.suite({0, 1});
    const QString bin = image.dossier() + QStringLiteral("/Autre nom \xe9.bin");
    ASSERT_TRUE(QFile::rename(image.bin(), bin));
    QFile source(image.cue());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray texte = source.readAll();
    texte.replace("disque.bin", "Autre nom \xe9.bin"); // a Windows sheet: Latin-1 name
    const std::pair<const char*, QByteArray> feuilles[] = {
        {"/album.cue", texte},
        {"/sous-dossier.cue", QByteArray(texte).replace("Autre", "../Autre")}};
    for (const auto& [nom, contenu] : feuilles) {
        QFile f(image.dossier() + QLatin1String(nom));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenu);
    }
    Banc b;
    b.ouvrir(image.dossier() + QStringLiteral("/album.cue\\Track01.cda"));
    b.commande("Play");
    ASSERT_TRUE(b.jusquALaFin());
    ASSERT_EQ(b.capture->troncons().size(), 1u);
    EXPECT_TRUE(b.capture->troncons()[0] == attendu);
    // A name that leaves the sheet's folder is not followed.
    b.ouvrir(image.dossier() + QStringLiteral("/sous-dossier.cue\\Track01.cda"));
    EXPECT_EQ(b.device->position(), 0);
}

TEST(LecteurCd, ShortBinPlaysWhatItHoldsAndEnds) {
    ImageTest image({"audio:1:440", "audio:1:660", "audio:1:880"});
    ASSERT_TRUE(image.ok());
    // Cut in the middle of the last track (a track missing altogether refuses the image):
    // what is there plays, and the rest of the cut sector is silence.
    const int64_t garde = (image.debut(2) + 30) * 2352 + 1000;
    ASSERT_TRUE(QFile::resize(image.bin(), garde));
    Banc b;
    b.ouvrir(image.fichier());
    EXPECT_EQ(b.device->position(), 1);
    b.commande("Play");
    ASSERT_TRUE(b.jusquALaFin());
    const auto t = b.capture->troncons();
    ASSERT_EQ(t.size(), 1u);
    auto attendu = image.suite({0, 1, 2});
    attendu.resize(size_t(image.debut(2) + 30) * 588 * 2 + 500);
    attendu.resize(size_t(image.debut(2) + 31) * 588 * 2, 0);
    EXPECT_TRUE(t[0] == attendu);
}

// A disc with bad patches: a read over a bad sector fails; each fails so many times before
// it reads (-1: never).
class DisqueRaye : public player::Disque {
  public:
    std::map<int32_t, int> mauvais;

  protected:
    bool lireSecteurs(int32_t lsn, int n, uint8_t* tampon) override {
        for (int i = 0; i < n; ++i) {
            auto m = mauvais.find(lsn + i);
            if (m != mauvais.end() && m->second != 0) {
                if (m->second > 0)
                    --m->second;
                return false;
            }
        }
        return Disque::lireSecteurs(lsn, n, tampon);
    }
};

struct CasRayure {
    const char* nom;
    std::map<int32_t, int> mauvais;
    std::vector<std::pair<int32_t, int32_t>> entendus; // sector ranges heard, end excluded
};

void PrintTo(const CasRayure& c, std::ostream* os) {
    *os << c.nom;
}

class Rayure : public ::testing::TestWithParam<CasRayure> {};

TEST_P(Rayure, BadSectorsAreReadAgainThenSkippedASecondAtATime) {
    ImageTest image({"audio:4:440", "audio:4:660"}); // sectors 0-299 and 300-599
    ASSERT_TRUE(image.ok());
    auto disque = std::make_unique<DisqueRaye>();
    disque->mauvais = GetParam().mauvais;
    auto c = std::make_unique<Capture>();
    Capture* capture = c.get();
    LecteurCd device(std::move(c), std::move(disque));
    device.setFileName(image.fichier());
    device.setCommand(QStringLiteral("Open"));
    device.setCommand(QStringLiteral("Play"));
    ASSERT_TRUE(
        attendre([&] { return !capture->troncons().empty() && capture->ecritesDuTroncon() == 0; }));
    const auto tout = image.suite({0, 1});
    std::vector<int16_t> attendu;
    for (const auto& [de, a] : GetParam().entendus)
        attendu.insert(attendu.end(), tout.begin() + de * 1176, tout.begin() + a * 1176);
    const auto t = capture->troncons();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].size(), attendu.size());
    EXPECT_TRUE(t[0] == attendu);
}

INSTANTIATE_TEST_SUITE_P(
    Disques, Rayure,
    ::testing::Values(CasRayure{"ReadOnRetry", {{50, 2}, {130, 2}, {420, 1}}, {{0, 600}}},
                      CasRayure{"SkippedInATrack", {{100, -1}}, {{0, 100}, {175, 600}}},
                      CasRayure{"SkippedAcrossATrackEnd", {{290, -1}}, {{0, 290}, {365, 600}}},
                      CasRayure{
                          "TwoPatches", {{10, -1}, {90, -1}}, {{0, 10}, {85, 90}, {165, 600}}},
                      CasRayure{"AtTheVeryEnd", {{570, -1}}, {{0, 570}}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(LecteurCd, PositionJumpsWithASkippedPatch) {
    ImageTest image({"audio:4:440", "audio:4:660"});
    ASSERT_TRUE(image.ok());
    auto disque = std::make_unique<DisqueRaye>();
    disque->mauvais = {{75, -1}}; // one second in: the next second is skipped
    auto c = std::make_unique<Capture>(4.0);
    Capture* capture = c.get();
    LecteurCd device(std::move(c), std::move(disque));
    device.setFileName(image.fichier());
    device.setCommand(QStringLiteral("Open"));
    device.setCommand(QStringLiteral("Play"));
    ASSERT_TRUE(attendre([&] { return capture->entendues() >= int64_t(1.5 * Frames); }));
    const double entendu = double(capture->entendues()) / Frames;
    const Tmsf p(device.position());
    EXPECT_EQ(p.piste, 1);
    EXPECT_NEAR(p.enSecondes(), entendu + 1.0, 0.5); // what is heard, a second further on
}

struct CasCasse {
    const char* nom;
    // Writes what lies at the entry in the folder; returns the device file name to open.
    QString (*preparer)(const QString& dossier);
};

void PrintTo(const CasCasse& c, std::ostream* os) {
    *os << c.nom;
}

class EntreeCassee : public ::testing::TestWithParam<CasCasse> {};

namespace {
QString ecrire(const QString& chemin, const QByteArray& octets) {
    QFile f(chemin);
    if (f.open(QIODevice::WriteOnly))
        f.write(octets);
    return chemin + QStringLiteral("\\Track01.cda");
}
} // namespace

TEST_P(EntreeCassee, NoDiscMeansNoSoundNoErrorAndPositionZero) {
    QTemporaryDir dir;
    const QString fichier = GetParam().preparer(dir.path());
    Banc b(4.0);
    b.ouvrir(fichier);
    EXPECT_EQ(b.device->position(), 0);
    for (const char* c : {"Play", "Next", "Prev", "Pause", "Play", "Stop", "Play"}) {
        EXPECT_NO_THROW(b.commande(c)) << c;
        EXPECT_EQ(b.device->position(), 0) << c;
    }
    QThread::msleep(150);
    EXPECT_EQ(b.device->position(), 0);
    EXPECT_EQ(b.capture->ouvertures(), 0); // nothing to play: the sound is never opened
    b.commande("Eject");
    b.commande("Stop");
    b.commande("Close");
    EXPECT_EQ(b.device->position(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entrees, EntreeCassee,
    ::testing::Values(
        CasCasse{"Missing", [](const QString& d) { return d + "/absent.cue\\Track01.cda"; }},
        CasCasse{"GarbageCue",
                 [](const QString& d) {
                     ecrire(d + "/x.bin", QByteArray(2352 * 10, 'a'));
                     return ecrire(d + "/x.cue", "\x01\xff garbage\r\nTRACK ZZ\r\nINDEX 99:99:99");
                 }},
        CasCasse{"CueWithoutIndex",
                 [](const QString& d) {
                     ecrire(d + "/x.bin", QByteArray(2352 * 10, 'a'));
                     return ecrire(d + "/x.cue", "FILE \"x.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n");
                 }},
        CasCasse{"BinMissing",
                 [](const QString& d) {
                     fabriquerImage({"--track", "audio:1", d + "/y.cue"});
                     QFile::remove(d + "/y.bin");
                     return d + "/y.cue\\Track01.cda";
                 }},
        CasCasse{"BinEmpty",
                 [](const QString& d) {
                     fabriquerImage({"--track", "audio:1", d + "/y.cue"});
                     QFile::resize(d + "/y.bin", 0);
                     return d + "/y.cue\\Track01.cda";
                 }},
        CasCasse{"DataOnly",
                 [](const QString& d) {
                     fabriquerImage({"--track", "data:1", d + "/y.cue"});
                     return d + "/y.cue\\Track01.cda";
                 }},
        CasCasse{"Folder", [](const QString& d) { return d + "\\Track01.cda"; }},
        CasCasse{"PlainFile",
                 [](const QString& d) { return ecrire(d + "/notes.txt", "not a disc"); }},
        CasCasse{"CharacterDevice",
                 [](const QString&) { return QString("/dev/null\\Track01.cda"); }}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(LecteurCd, DefaultDriveNeverOpensAnImageOfTheCurrentFolder) {
    char** lecteurs = cdio_get_devices(DRIVER_DEVICE);
    const bool aUnLecteur = lecteurs && lecteurs[0];
    cdio_free_device_list(lecteurs);
    if (aUnLecteur)
        GTEST_SKIP() << "this machine has a drive of its own";
    QTemporaryDir dir;
    ASSERT_TRUE(fabriquerImage({"--track", "audio:1", dir.path() + "/ici.cue"}));
    const QString ancien = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Banc b;
    b.ouvrir(QString());
    b.commande("Play");
    QThread::msleep(100);
    EXPECT_EQ(b.device->position(), 0);
    EXPECT_EQ(b.entendues(), 0);
    QDir::setCurrent(ancien);
}

TEST(LecteurCd, WithoutASoundServerNothingPlaysUntilOneAnswers) {
    ImageTest image({"audio:2:440"});
    ASSERT_TRUE(image.ok());
    Banc b(4.0);
    b.capture->accepte = false;
    b.ouvrir(image.fichier());
    b.commande("Play");
    ASSERT_TRUE(attendre([&] { return b.capture->ouvertures() >= 2; }));
    QThread::msleep(100);
    EXPECT_EQ(b.device->position(), 0);
    for (const char* c : {"Next", "Prev", "Pause", "Stop"})
        EXPECT_NO_THROW(b.commande(c));
    EXPECT_EQ(b.device->position(), 0);
    // The server comes up: the next Play finds it.
    b.capture->accepte = true;
    b.commande("Play");
    ASSERT_TRUE(attendre([&] { return Tmsf(b.device->position()).enSecondes() >= 0.5; }));
    EXPECT_TRUE(commencePar(b.dernier(), debut(image.echantillons(0), 0.4)));
}

TEST(LecteurCd, SoundServerGoingAwayStopsPlaybackAndCloseStillReturns) {
    ImageTest image({"audio:4:440"});
    ASSERT_TRUE(image.ok());
    Banc b(2.0);
    b.ouvrir(image.fichier());
    b.commande("Play");
    ASSERT_TRUE(attendre([&] { return Tmsf(b.device->position()).enSecondes() >= 0.3; }));
    b.capture->tomber();
    ASSERT_TRUE(attendre([&] { return b.device->position() == 0; }));
    b.commande("Stop");
    b.commande("Close");
    EXPECT_FALSE(b.device->isOpen());
    b.device.reset(); // the threads end
}

TEST(LecteurCd, StatusUpdateComesOnTheWindowThreadWhileOpen) {
    ImageTest image({"audio:1:440"});
    ASSERT_TRUE(image.ok());
    Banc b;
    b.device->setUpdateInterval(20);
    int fois = 0;
    QObject::connect(b.device.get(), &platform::CdDevice::StatusUpdate, [&] {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++fois;
    });
    b.ouvrir(image.fichier());
    ASSERT_TRUE(attendre([&] { return fois >= 3; }));
}
