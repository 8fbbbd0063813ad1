// The CD device on generated disc images, read by the program's own reader and heard through a
// capturing output.
#include "player/LecteurCd.h"
#include "disc/Identifiants.h"
#include "player/Desaccentuation.h"
#include "player/MoteurCd.h"
#include "settings/Reglages.h"
#include "tests/player/Capture.h"
#include "tests/player/Images.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cdio/cdio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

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

struct CasDisposition {
    const char* nom;
    const char* disposition; // a make-test-disc layout
    int premiere;
    QStringList pistes;
    bool ailleurs = false; // opened with the current folder elsewhere
};

void PrintTo(const CasDisposition& c, std::ostream* os) {
    *os << c.nom;
}

namespace {

// What a drive plays of the disc: from the first audio track's INDEX 01 to the end of the
// last, data tracks and the gap before them left out; a track's stretch runs to the next
// one's INDEX 01, so its pregap plays as the end of the track before, as on a CD.
struct Troncon {
    int numero;
    int64_t de, a; // sectors of the disc, a excluded
};

std::vector<Troncon> ceQuiSeJoue(const std::vector<ImageTest::Piste>& pistes) {
    std::vector<Troncon> r;
    for (size_t i = 0; i < pistes.size(); ++i) {
        const auto& p = pistes[i];
        if (!p.audio)
            continue;
        int64_t a = p.fin;
        if (i + 1 < pistes.size())
            a = pistes[i + 1].audio ? pistes[i + 1].index1 : pistes[i + 1].debutGaps;
        r.push_back({p.numero, p.index1, a});
    }
    return r;
}

int32_t tmsf(int piste, int64_t secteurs) {
    return int32_t(piste | (secteurs / 4500) << 8 | (secteurs / 75 % 60) << 16 |
                   (secteurs % 75) << 24);
}

} // namespace

class Disposition : public ::testing::TestWithParam<CasDisposition> {};

TEST_P(Disposition, PlaysBitExactAcrossEveryTrackBoundaryAndShowsTheRightPosition) {
    const CasDisposition& cas = GetParam();
    ImageTest image(cas.pistes, cas.premiere, QLatin1String(cas.disposition));
    ASSERT_TRUE(image.ok());
    const auto troncons = ceQuiSeJoue(image.pistes());
    ASSERT_FALSE(troncons.empty());
    std::vector<int16_t> attendu;
    std::vector<int64_t> departs; // frame of the stream where each stretch begins
    for (const Troncon& t : troncons) {
        departs.push_back(int64_t(attendu.size()) / 2);
        const auto s = image.secteursDe(t.de, t.a);
        attendu.insert(attendu.end(), s.begin(), s.end());
    }

    QTemporaryDir ailleurs;
    const QString ici = QDir::currentPath();
    if (cas.ailleurs)
        QDir::setCurrent(ailleurs.path());
    Banc b;
    b.capture->plafond = 0; // nothing heard until the test says so
    b.ouvrir(image.fichier());
    QDir::setCurrent(ici);
    EXPECT_EQ(b.device->position(), troncons.front().numero); // stopped at the first
    b.commande("Play");
    ASSERT_TRUE(attendre([&] {
        return b.capture->ecritesDuTroncon() >= int64_t(attendu.size()) / 2;
    })) << b.capture->ecritesDuTroncon()
        << " of " << attendu.size() / 2 << " frames";
    QThread::msleep(50); // nothing more comes
    const auto joue = b.capture->troncons();
    ASSERT_EQ(joue.size(), 1u);
    ASSERT_EQ(joue[0].size(), attendu.size());
    // Where the first difference lies tells more than a failed comparison of the whole.
    const auto ecart = std::mismatch(attendu.begin(), attendu.end(), joue[0].begin());
    EXPECT_TRUE(ecart.first == attendu.end())
        << "first wrong sample at frame " << (ecart.first - attendu.begin()) / 2;

    // At every boundary: the new track at 00:00:00, the frame before it the old one's end.
    for (size_t i = 0; i < troncons.size(); ++i) {
        SCOPED_TRACE(troncons[i].numero);
        b.capture->plafond = departs[i];
        EXPECT_EQ(b.device->position(), tmsf(troncons[i].numero, 0));
        const int64_t milieu = (troncons[i].a - troncons[i].de) / 2;
        b.capture->plafond = departs[i] + milieu * 588 + 300;
        EXPECT_EQ(b.device->position(), tmsf(troncons[i].numero, milieu));
        if (i == 0)
            continue;
        b.capture->plafond = departs[i] - 1;
        const Troncon& avant = troncons[i - 1];
        EXPECT_EQ(b.device->position(), tmsf(avant.numero, avant.a - avant.de - 1));
    }
    b.capture->plafond = -1;
    ASSERT_TRUE(b.jusquALaFin());
    EXPECT_EQ(b.device->position(), troncons.front().numero);
}

// Three tones; the second with 0.4 s of another tone as its INDEX 00, in the file.
const QStringList Trois{"audio:1.1:440", "audio:1.2:660", "audio:1.1:880"};
const QStringList AvecIndex0{"audio:1.1:440", "audio:1.2:660,index0=0.4", "audio:1.1:880"};

INSTANTIATE_TEST_SUITE_P(
    Images, Disposition,
    ::testing::Values(
        CasDisposition{"BinLittleEndian", "bin", 1, Trois},
        CasDisposition{"FirstTrackSeven", "bin", 7, {"audio:1.1:440", "audio:1.2:660"}},
        CasDisposition{"Motorola", "motorola", 1, Trois},
        CasDisposition{"OneBinPerTrack", "bins", 1, AvecIndex0},
        CasDisposition{"OneWavPerTrack", "wavs", 4, AvecIndex0},
        CasDisposition{"OneFlacForTheDisc", "flac", 1, Trois},
        CasDisposition{"PregapPostgapAndIndex0",
                       "bin",
                       1,
                       {"audio:1.1:440", "audio:1.2:660,pregap=0.5,index0=0.4,postgap=0.3",
                        "audio:1.1:880,pregap=0.2"}},
        CasDisposition{"DataFirst", "bin", 1, {"data:1", "audio:1.1:440", "audio:1.2:660"}},
        CasDisposition{"DataBetween", "bin", 1, {"audio:1.1:440", "data:1", "audio:1.2:660"}},
        CasDisposition{"DataLast", "bins", 1, {"audio:1.1:440", "audio:1.2:660", "data:1.5"}},
        CasDisposition{"NeroTrackAtOnce", "nrg-tao", 1, Trois},
        CasDisposition{"NeroDiscAtOnce",
                       "nrg-dao",
                       1,
                       {"audio:1.1:440", "audio:1.2:660,index0=0.4", "audio:1.1:880,pregap=0.3"}},
        CasDisposition{"TocRelativePathFromElsewhere", "toc-wav", 1, AvecIndex0, true},
        CasDisposition{
            "TocBigEndianRaw",
            "toc",
            1,
            {"audio:1.1:440", "audio:1.2:660,pregap=0.3,postgap=0.2", "audio:1.1:880,index0=0.3"}},
        CasDisposition{"TocOneFilePerTrack", "toc-tracks", 1, Trois}),
    [](const auto& info) { return std::string(info.param.nom); });

// Plays the whole disc from its start, heard as one stretch.
void toutJouer(const ImageTest& image, std::vector<int16_t>& tout) {
    Banc b;
    b.ouvrir(image.fichier());
    b.commande("Play");
    ASSERT_TRUE(b.jusquALaFin());
    const auto troncons = b.capture->troncons();
    ASSERT_EQ(troncons.size(), 1u);
    tout = troncons[0];
}

TEST(LecteurCd, DeemphasisesFlaggedTracksAlongTheAnalogueCurveAndLeavesOthersAlone) {
    ImageTest image({"audio:1:1000", "audio:1:1000:pre", "audio:1:10000", "audio:1:10000:pre"});
    ASSERT_TRUE(image.ok());
    std::vector<int16_t> tout;
    ASSERT_NO_FATAL_FAILURE(toutJouer(image, tout));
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

// A pregap belongs to its own track for its flags, while it is heard at the end of the track
// before: a flagged track's pregap is de-emphasised, an unflagged one after it is not.
TEST(LecteurCd, APregapTakesTheFlagsOfItsOwnTrack) {
    ImageTest image({"audio:1:10000", "audio:1:10000:pre,index0=0.5", "audio:1:10000,index0=0.5"});
    ASSERT_TRUE(image.ok());
    std::vector<int16_t> tout;
    ASSERT_NO_FATAL_FAILURE(toutJouer(image, tout));
    const auto entendu = [&](int64_t de, int64_t a) {
        return std::vector<int16_t>(tout.begin() + long(de * 588 * 2),
                                    tout.begin() + long(a * 588 * 2));
    };
    const ImageTest::Piste& deux = image.pistes()[1];
    const ImageTest::Piste& trois = image.pistes()[2];
    ASSERT_EQ(tout.size(), size_t(trois.fin) * 588 * 2);
    EXPECT_TRUE(entendu(trois.debutGaps, trois.index1) ==
                image.secteursDe(trois.debutGaps, trois.index1));
    const auto filtre = entendu(deux.debutGaps, deux.index1);
    const auto brut = image.secteursDe(deux.debutGaps, deux.index1);
    EXPECT_LT(rms(filtre, 4410, filtre.size() - 4410), 0.8 * rms(brut, 4410, brut.size() - 4410));
    // Played on from the unflagged track, the flagged one is filtered from its pregap's first
    // sample on, as one stretch.
    auto attendu = image.secteursDe(deux.debutGaps, trois.debutGaps);
    player::Desaccentuation().appliquer(attendu.data(), attendu.size() / 2);
    EXPECT_TRUE(entendu(deux.debutGaps, trois.debutGaps) == attendu);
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

TEST_F(TransportCd, PauseHoldsThePositionAndHearsNothingMore) {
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
}

// Pauses on an output holding two seconds not heard yet, which each pause flushes: what is
// heard from a point on, stretch after stretch, must be the disc from there, every sample once.
struct Etape {
    const char* commande; // null: only waits
    int piste = 0;        // then waits until this far into that track (0: does not wait)
    double secondes = 0;
};
// Gives the step's command, then waits as it says; false when the wait ran out.
bool suivre(Banc& b, const Etape& e) {
    if (e.commande)
        b.commande(e.commande);
    return !e.piste || attendre([&] {
        const Tmsf p = b.position();
        return p.piste > e.piste || (p.piste == e.piste && p.enSecondes() >= e.secondes);
    });
}

struct CasReprise {
    const char* nom;
    std::vector<Etape> etapes;
    size_t depuis;              // heard from the command of this step on...
    std::vector<int> attendues; // ...these tracks, from their first sample
};

void PrintTo(const CasReprise& c, std::ostream* os) {
    *os << c.nom;
}

class Reprise : public ::testing::TestWithParam<CasReprise> {};

TEST_P(Reprise, PlayAfterPauseGoesOnWithTheFirstSampleNotHeard) {
    ImageTest image({"audio:4:440", "audio:4:660", "audio:4:880"});
    ASSERT_TRUE(image.ok());
    Banc b(4.0, 88200);
    b.ouvrir(image.fichier());
    const auto& c = GetParam();
    size_t avant = 0;
    for (size_t i = 0; i < c.etapes.size(); ++i) {
        const Etape& e = c.etapes[i];
        if (i == c.depuis)
            avant = b.nombreDeTroncons();
        ASSERT_TRUE(suivre(b, e)) << e.commande;
    }
    b.commande("Pause");
    const auto troncons = b.capture->troncons();
    ASSERT_GT(troncons.size(), avant + 1) << "no pause flushed anything";
    std::vector<int16_t> entendu;
    for (size_t i = avant; i < troncons.size(); ++i)
        entendu.insert(entendu.end(), troncons[i].begin(), troncons[i].end());
    const auto attendu = image.suite(c.attendues);
    const Etape& fin = c.etapes.back();
    EXPECT_GE(entendu.size(), size_t(image.debut(fin.piste - 1) - image.debut(c.attendues[0]) +
                                     int64_t(fin.secondes * 75)) *
                                  1176);
    EXPECT_TRUE(commencePar(attendu, entendu)) << "samples lost or played twice";
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, Reprise,
    ::testing::Values(
        CasReprise{"InATrack",
                   {{"Play", 1, 1.5}, {"Pause"}, {"Play", 1, 2.5}, {"Pause"}, {"Play", 2, 0.5}},
                   0,
                   {0, 1, 2}},
        CasReprise{"AfterNext",
                   {{"Play", 1, 1.0}, {"Next", 2, 1.0}, {"Pause"}, {"Play", 3, 0.5}},
                   1,
                   {1, 2}},
        CasReprise{"AfterPrev",
                   {{"Play", 2, 1.0}, {"Prev", 1, 1.5}, {"Pause"}, {"Play", 2, 0.5}},
                   1,
                   {0, 1, 2}},
        CasReprise{
            "NextWhilePaused",
            {{"Play", 1, 1.5}, {"Pause"}, {"Next"}, {"Play", 2, 1.0}, {"Pause"}, {"Play", 2, 2.0}},
            2,
            {1, 2}},
        CasReprise{
            "PrevWhilePaused",
            {{"Play", 2, 1.5}, {"Pause"}, {"Prev"}, {"Play", 1, 1.0}, {"Pause"}, {"Play", 1, 2.0}},
            2,
            {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.nom); });

// What a pause hands over again comes from a ring of the last frames written: across its wrap
// and past its size it must still give the latest ones, in order.
TEST(Recentes, GivesTheLastFramesWrittenInOrder) {
    struct Cas {
        std::vector<int> ajouts; // frames added at a time, numbered on from 0
        size_t demandees;
        std::vector<int16_t> attendues; // the frames' numbers
    };
    const Cas cas[] = {
        {{3}, 2, {1, 2}},
        {{3, 4}, 5, {2, 3, 4, 5, 6}}, // across the wrap
        {{4, 4, 4}, 3, {9, 10, 11}},  // wrapped twice
        {{7}, 5, {2, 3, 4, 5, 6}},    // more at once than it holds
        {{2}, 4, {0, 1}},             // more asked than held
        {{4, 2}, 1, {5}},
    };
    for (const Cas& c : cas) {
        player::Recentes r(5);
        int16_t suivant = 0;
        for (int n : c.ajouts) {
            std::vector<int16_t> trames;
            for (int i = 0; i < n; ++i, ++suivant)
                trames.insert(trames.end(), {suivant, int16_t(-suivant)});
            r.ajouter(trames.data(), size_t(n));
        }
        std::vector<int16_t> obtenues{42, -42}; // appended to what is there
        r.dernieres(c.demandees, obtenues);
        std::vector<int16_t> attendues{42, -42};
        for (int16_t t : c.attendues)
            attendues.insert(attendues.end(), {t, int16_t(-t)});
        EXPECT_EQ(obtenues, attendues) << "after " << c.ajouts.size() << " additions";
    }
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
    QFile source(image.chemin());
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

// A reader that claims whole reads over a stretch it never writes (a faulty reader or drive).
class DisqueMenteur : public player::Disque {
  protected:
    bool lireSecteurs(int32_t lsn, int n, uint8_t* tampon) override {
        if (lsn < 192 && lsn + n > 96)
            return true;
        return Disque::lireSecteurs(lsn, n, tampon);
    }
};

TEST(LecteurCd, WhatAReadLeavesUnwrittenIsSilenceNeverTheReadBefore) {
    ImageTest image({"audio:4:440"});
    ASSERT_TRUE(image.ok());
    auto c = std::make_unique<Capture>();
    Capture* capture = c.get();
    LecteurCd device(std::move(c), std::make_unique<DisqueMenteur>());
    device.setFileName(image.fichier());
    device.setCommand(QStringLiteral("Open"));
    device.setCommand(QStringLiteral("Play"));
    ASSERT_TRUE(
        attendre([&] { return !capture->troncons().empty() && capture->ecritesDuTroncon() == 0; }));
    auto attendu = image.echantillons(0);
    std::fill(attendu.begin() + 96 * 1176, attendu.begin() + 192 * 1176, int16_t(0));
    const auto t = capture->troncons();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(t[0] == attendu);
}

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
                     fabriquerImage(d + "/y.cue", {"audio:1"});
                     QFile::remove(d + "/y.bin");
                     return d + "/y.cue\\Track01.cda";
                 }},
        CasCasse{"BinEmpty",
                 [](const QString& d) {
                     fabriquerImage(d + "/y.cue", {"audio:1"});
                     QFile::resize(d + "/y.bin", 0);
                     return d + "/y.cue\\Track01.cda";
                 }},
        CasCasse{"DataOnly",
                 [](const QString& d) {
                     fabriquerImage(d + "/y.cue", {"data:1"});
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
    ASSERT_TRUE(fabriquerImage(dir.path() + "/ici.cue", {"audio:1"}));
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

namespace {

// A disc whose reads past a sector never return, as on a stalled network mount: they wait
// on a FIFO that nobody writes to until the test lets them go. It owns the FIFO's end.
class DisqueFige : public player::Disque {
  public:
    DisqueFige(const QString& fifo, int32_t seuil) : seuil_(seuil) {
        fd_ = ::open(QFile::encodeName(fifo).constData(), O_RDWR); // never blocks
    }
    ~DisqueFige() override {
        detruit = true;
        if (fd_ >= 0)
            ::close(fd_);
    }
    static inline std::atomic<bool> bloque{false};
    static inline std::atomic<bool> detruit{false};
    static inline std::atomic<bool> libere{false};

  protected:
    bool lireSecteurs(int32_t lsn, int n, uint8_t* tampon) override {
        if (lsn + n <= seuil_)
            return Disque::lireSecteurs(lsn, n, tampon);
        bloque = true;
        char c = 0;
        if (!libere)
            libere = ::read(fd_, &c, 1) == 1; // until the test writes
        return false;
    }

  private:
    int32_t seuil_;
    int fd_ = -1;
};

// The time the window's last steps take: Stop, Close, then the device is gone.
qint64 finir(std::unique_ptr<LecteurCd>& device) {
    QElapsedTimer t;
    t.start();
    device->setCommand(QStringLiteral("Stop"));
    device->setCommand(QStringLiteral("Close"));
    device.reset();
    return t.elapsed();
}

} // namespace

TEST(LecteurCdFige, AReadThatNeverReturnsHoldsNeitherTheWindowNorTheEnd) {
    ImageTest image({"audio:20:440"});
    ASSERT_TRUE(image.ok());
    QTemporaryDir dir;
    const QString fifo = dir.path() + QStringLiteral("/fige");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    DisqueFige::bloque = false;
    DisqueFige::detruit = false;
    DisqueFige::libere = false;
    auto c = std::make_unique<Capture>(1.0);
    Capture* capture = c.get();
    auto device = std::make_unique<LecteurCd>(
        std::move(c), std::make_unique<DisqueFige>(fifo, player::SecteursParSeconde));
    device->setFileName(image.fichier());
    device->setCommand(QStringLiteral("Open"));
    device->setCommand(QStringLiteral("Play"));
    ASSERT_TRUE(attendre([&] { return DisqueFige::bloque.load(); }));
    ASSERT_TRUE(attendre([&] { return capture->entendues() > 0; }));
    // The window goes on: its commands come back, and the end is not held.
    EXPECT_LT(finir(device), 3000);
    EXPECT_FALSE(DisqueFige::detruit); // still in use by the thread left behind
    // The read returns at last: the thread ends and frees what it held, without a crash.
    {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    EXPECT_TRUE(attendre([&] { return DisqueFige::detruit.load(); }, 3000));
}

TEST(LecteurCdFige, ABinReplacedByAFifoWhilePlayingNeitherPlaysNoiseNorHoldsTheEnd) {
    ImageTest image({"audio:20:440"});
    ASSERT_TRUE(image.ok());
    auto c = std::make_unique<Capture>(1.0);
    Capture* capture = c.get();
    auto device = std::make_unique<LecteurCd>(std::move(c));
    device->setFileName(image.fichier());
    device->setCommand(QStringLiteral("Open"));
    device->setCommand(QStringLiteral("Play"));
    ASSERT_TRUE(attendre([&] { return capture->entendues() > 44100 / 4; }));
    ASSERT_TRUE(QFile::rename(image.bin(), image.bin() + QStringLiteral(".old")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(image.bin()).constData(), 0600), 0);
    // Picked again, as from the drive list: the disc is opened anew, on the FIFO.
    QElapsedTimer t;
    t.start();
    for (const char* commande : {"Stop", "Close", "Open", "Play"})
        device->setCommand(QLatin1String(commande));
    EXPECT_LT(t.elapsed(), 3000);
    QThread::msleep(300);
    // Whatever was heard after the change is silence or the disc's own samples.
    const auto troncons = capture->troncons();
    const auto tout = image.echantillons(0);
    for (size_t i = 1; i < troncons.size(); ++i)
        EXPECT_TRUE(
            commencePar(tout, troncons[i]) ||
            std::all_of(troncons[i].begin(), troncons[i].end(), [](int16_t s) { return s == 0; }));
    EXPECT_LT(finir(device), 3000);
    // Let a reader stuck opening the FIFO go, so that the test ends cleanly.
    const int fd = ::open(QFile::encodeName(image.bin()).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
}

// AccurateRip's checksums of the tracks heard whole, told once each has been heard to its end.
struct CasVerification {
    const char* nom;
    std::vector<Etape> etapes; // from the disc's start
    std::vector<int> verifiees;
    int decalage = 0; // the drive's read offset set: an image has none
};

void PrintTo(const CasVerification& c, std::ostream* os) {
    *os << c.nom;
}

class Verifiees : public ::testing::TestWithParam<CasVerification> {};

TEST_P(Verifiees, OnlyTracksHeardWholeWithoutAJumpAreTold) {
    ImageTest image({"audio:4:440", "audio:4:660", "audio:4:880"});
    ASSERT_TRUE(image.ok());
    const int decalage = settings::Reglages.DecalageLecture;
    settings::Reglages.DecalageLecture = GetParam().decalage;
    Banc b(4.0, 88200);
    b.ouvrir(image.fichier());
    settings::Reglages.DecalageLecture = decalage;
    std::vector<std::tuple<int, quint32, quint32>> dites;
    QObject::connect(
        b.device->engine(), &platform::CdEngine::trackVerified,
        [&](int piste, quint32 v1, quint32 v2, platform::ReadOffset d) {
            EXPECT_EQ(d, (platform::ReadOffset{0, platform::ReadOffset::Origin::Image}));
            dites.emplace_back(piste, v1, v2);
        });
    // Played into the last track, then to the end.
    auto etapes = GetParam().etapes;
    etapes.push_back({nullptr, 3, 3.5});
    for (const Etape& e : etapes)
        ASSERT_TRUE(suivre(b, e)) << (e.commande ? e.commande : "");
    ASSERT_TRUE(b.jusquALaFin());
    QCoreApplication::processEvents();
    std::vector<std::tuple<int, quint32, quint32>> attendues;
    for (int piste : GetParam().verifiees) {
        disc::SommeAccurateRip somme(piste == 1, piste == 3,
                                     int64_t(image.echantillons(piste - 1).size() / 2));
        somme.ajouter(image.echantillons(piste - 1));
        attendues.emplace_back(piste, somme.v1(), somme.v2());
    }
    EXPECT_EQ(dites, attendues);
}

INSTANTIATE_TEST_SUITE_P(
    Pistes, Verifiees,
    ::testing::Values(
        CasVerification{
            "PlayedThroughWithAPause", {{"Play", 2, 1.5}, {"Pause"}, {"Play"}}, {1, 2, 3}},
        CasVerification{"NextLeavesOneAndJumpsIntoAnother", {{"Play", 1, 1.0}, {"Next"}}, {3}},
        CasVerification{"PrevRestartsTheTrack", {{"Play", 2, 3.5}, {"Prev"}}, {1, 3}},
        CasVerification{"StoppedAndPlayedAgain", {{"Play", 1, 2.0}, {"Stop"}, {"Play"}}, {1, 2, 3}},
        CasVerification{"AnImageHasNoReadOffset", {{"Play"}}, {1, 2, 3}, 667}),
    [](const auto& info) { return std::string(info.param.nom); });
