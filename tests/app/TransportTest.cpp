// The drive list and the transport buttons, as the user sees and hears them: the real device
// on disc images, heard through a capture, and the window's labels.
#include "tests/app/AvecCapture.h"
#include "tests/player/Images.h"
#include "tests/support/Harness.h"

#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

using testing_support::Harness;
using testing_support::instantane;
using State = platform::CdSnapshot::State;

namespace {
void pick(app::Main& m, int index) {
    m.cbchoix->setCurrentIndex(index);
    emit m.cbchoix->activated(index);
}

// The track and time labels once the device's periodic event has come.
std::pair<QString, QString> labels(app::Main& m) {
    emit m.test->StatusUpdate();
    return {m.Label1->text(), m.Label2->text()};
}

// The first frames of a track's samples.
std::vector<int16_t> premieres(const std::vector<int16_t>& s, size_t frames) {
    return {s.begin(), s.begin() + long(std::min(s.size(), frames * 2))};
}
} // namespace

TEST(Transport, DrivesAreListedSortedAndThePromptStays) {
    Harness h;
    // Alphabetical without regard to case, each entry in its own case.
    h.drives.list = {QStringLiteral("/dev/sr1"), QStringLiteral("/home/u/b.cue"),
                     QStringLiteral("/home/u/Zeta.cue"), QStringLiteral("/dev/sr0"),
                     QStringLiteral("/home/u/A.cue")};
    app::Main& m = h.start();
    auto listed = [&m] {
        QStringList l;
        for (int i = 0; i < m.cbchoix->count(); ++i)
            l << m.cbchoix->itemText(i);
        return l;
    };
    EXPECT_EQ(listed(),
              (QStringList{QStringLiteral("/dev/sr0"), QStringLiteral("/dev/sr1"),
                           QStringLiteral("/home/u/A.cue"), QStringLiteral("/home/u/b.cue"),
                           QStringLiteral("/home/u/Zeta.cue")}));
    EXPECT_EQ(m.cbchoix->currentIndex(), -1);
    // Listed once per run: the list is not filled again.
    m.LettreCDROM();
    EXPECT_EQ(m.cbchoix->count(), 10);
}

// A pick stops what was heard, opens the entry and plays it from its first track's start, the
// drive already playing included; the labels count its tracks.
TEST(Transport, ChoosingADriveOpensItAndPlaysItFromItsStart) {
    ImageTest a({"audio:20:440", "audio:20:660"}), b({"audio:20:880"});
    ASSERT_TRUE(a.ok() && b.ok());
    Harness h;
    h.installLanguages();
    WithCapture heard(h);
    h.drives.list = {a.chemin(), b.chemin()};
    app::Main& m = h.start();
    const struct {
        const char* what;
        const ImageTest& image;
        bool next; // >> before the pick, so that the pick is heard to start again
    } steps[] = {{"a drive", a, false}, {"the drive playing", a, true}, {"another", b, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.next) {
            m.Command4->click();
            ASSERT_TRUE(attendre([&] { return instantane(m).track == 2; }));
        }
        const size_t before = heard.capture->troncons().size();
        pick(m, m.cbchoix->findText(s.image.chemin()));
        EXPECT_EQ(m.cbchoix->currentText(), s.image.chemin());
        const std::vector<int16_t> stretch = heard.newStretch(before, 4410);
        EXPECT_TRUE(commencePar(stretch, premieres(s.image.echantillons(0), 4410)));
        const platform::CdSnapshot now = instantane(m);
        EXPECT_EQ(now.state, State::Playing);
        EXPECT_EQ(now.source, s.image.chemin());
        EXPECT_EQ(now.track, 1);
        EXPECT_EQ(labels(m).first, QStringLiteral("Piste  1"));
        EXPECT_TRUE(labels(m).second.startsWith(QStringLiteral("00 : 0")));
    }
    EXPECT_TRUE(h.box.shown.empty());
    m.Command2->click();
}

// Without a drive the buttons do nothing and say nothing; on a disc chosen, each does its one
// thing: one step of the track, one pause.
TEST(Transport, EachButtonDoesItsOneThingEvenWithoutADrive) {
    ImageTest image({"audio:20:440", "audio:20:660", "audio:20:880"});
    ASSERT_TRUE(image.ok());
    Harness h; // no drive at all
    h.installLanguages();
    WithCapture heard(h);
    app::Main& m = h.start();
    EXPECT_EQ(m.cbchoix->count(), 0);
    EXPECT_EQ(m.cbchoix->currentIndex(), -1);
    for (QPushButton* b :
         {m.Command1, m.Command3, m.Command4, m.Command5, m.Command5, m.Command2, m.Command6})
        b->click();
    EXPECT_EQ(instantane(m).state, State::Stopped);
    EXPECT_EQ(labels(m).first, QStringLiteral("Piste  0"));
    EXPECT_TRUE(heard.capture->troncons().empty());
    EXPECT_TRUE(h.box.shown.empty());

    m.ouvrirDisques({image.chemin()}); // picked: it plays
    ASSERT_TRUE(attendre([&] { return instantane(m).frame > 4410; }));
    const struct {
        const char* what;
        QPushButton* button;
        State state;
        int track; // then shown on the track label
    } steps[] = {
        {"pause", m.Command5, State::Paused, 1},     {"pause again", m.Command5, State::Paused, 1},
        {"play", m.Command1, State::Playing, 1},     {">>", m.Command4, State::Playing, 2},
        {">> again", m.Command4, State::Playing, 3}, {"<<", m.Command3, State::Playing, 2},
        {"stop", m.Command2, State::Stopped, 1},     {"eject", m.Command6, State::Stopped, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.button->click();
        const platform::CdSnapshot now = instantane(m);
        EXPECT_EQ(now.state, s.state);
        EXPECT_EQ(now.track, s.track);
        EXPECT_EQ(labels(m).first, QStringLiteral("Piste  %1").arg(s.track));
        if (s.state != State::Playing) {
            // Nothing more is heard, and the time stands.
            const int64_t frames = heard.capture->entendues();
            const QString time = labels(m).second;
            QThread::msleep(300);
            EXPECT_EQ(heard.capture->entendues(), frames);
            EXPECT_EQ(labels(m).second, time);
        }
    }
    EXPECT_TRUE(instantane(m).table->audibles().empty()); // ejected: no disc
    EXPECT_TRUE(h.box.shown.empty());
}

// The play that ends a pick fails: its own box, and the device is left on the chosen drive,
// open, in TMSF, playing nothing.
TEST(Transport, FailedPlayInsideASelectionIsReportedUnderOne) {
    Harness h;
    h.drives.list = {QStringLiteral("/dev/sr0")};
    app::Main& m = h.start();
    m.Command1->click();
    ASSERT_EQ(h.device->state(), State::Playing);
    h.device->failOn = QStringLiteral("Play");
    pick(m, 0);
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_TRUE(h.box.shown[0].prompt.contains(QStringLiteral("ID : 1\r\n")));
    EXPECT_EQ(m.cbchoix->currentText(), QStringLiteral("/dev/sr0"));
    EXPECT_EQ(h.device->entry(), QStringLiteral("/dev/sr0"));
    EXPECT_TRUE(h.device->isOpen());
    EXPECT_EQ(h.device->timeFormat(), platform::CdDevice::FormatTmsf);
    EXPECT_EQ(h.device->state(), State::Stopped);
}
