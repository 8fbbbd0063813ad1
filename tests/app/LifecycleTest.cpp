// Start-up and shutdown, as the user sees them and as they leave the CD device.
#include "tests/player/Images.h"
#include "tests/support/Harness.h"

#include <QAction>
#include <QSignalSpy>
#include <gtest/gtest.h>

using testing_support::Harness;
using State = platform::CdSnapshot::State;

namespace {

qint32 tmsf(int track, int minutes, int seconds) {
    return track | minutes << 8 | seconds << 16;
}

// Whether the labels come to show that position of their own, from the device's periodic
// event, within a little more than its interval.
bool suivent(app::Main& m, fakes::RecordingCdDevice& device, int track, int minutes, int seconds) {
    device.pos = tmsf(track, minutes, seconds);
    return attendre(
        [&] {
            return m.Label1->text() == QStringLiteral("Piste  %1").arg(track) &&
                   m.Label2->text() == QStringLiteral("%1 : %2")
                                           .arg(minutes, 2, 10, QLatin1Char('0'))
                                           .arg(seconds, 2, 10, QLatin1Char('0'));
        },
        1600);
}

} // namespace

// The default drive is opened with the device's notifications, waits and sharing off; from
// then on the labels follow the position by themselves about every second, in TMSF.
TEST(Lifecycle, StartOpensTheDefaultDeviceAndTheLabelsFollowItsPosition) {
    Harness h;
    h.installLanguages();
    app::Main& m = h.start();
    EXPECT_TRUE(h.device->isOpen());
    EXPECT_TRUE(h.device->fileName().isEmpty());
    EXPECT_EQ(h.device->deviceType(), QStringLiteral("CDAudio"));
    EXPECT_FALSE(h.device->notify());
    EXPECT_FALSE(h.device->wait());
    EXPECT_FALSE(h.device->shareable());
    EXPECT_EQ(h.device->updateInterval(), 999);
    EXPECT_EQ(h.device->timeFormat(), platform::CdDevice::FormatTmsf);
    EXPECT_TRUE(suivent(m, *h.device, 3, 1, 2));
    EXPECT_TRUE(suivent(m, *h.device, 4, 0, 7));
    EXPECT_TRUE(h.box.shown.empty());
}

// Quit and the close box stop the disc and close the device: nothing plays, the labels stand;
// the unload runs once.
TEST(Lifecycle, QuitAndCloseBoxStopThenCloseTheDevice) {
    for (bool viaMenu : {true, false}) {
        SCOPED_TRACE(viaMenu ? "Quit menu" : "close box");
        Harness h;
        h.installLanguages();
        app::Main& m = h.start();
        QSignalSpy unloaded(&m, &app::Main::unloaded);
        m.Command1->click();
        ASSERT_EQ(h.device->state(), State::Playing);
        ASSERT_TRUE(suivent(m, *h.device, 1, 0, 4));
        if (viaMenu)
            m.mnuQuitter->trigger();
        else
            m.close();
        EXPECT_EQ(h.device->state(), State::Stopped);
        EXPECT_FALSE(h.device->isOpen());
        EXPECT_FALSE(suivent(m, *h.device, 1, 0, 5));
        EXPECT_EQ(unloaded.count(), 1);
        EXPECT_TRUE(h.box.shown.empty());
        // A second close does not unload again.
        m.close();
        EXPECT_EQ(unloaded.count(), 1);
        EXPECT_FALSE(h.device->isOpen());
        EXPECT_TRUE(h.box.shown.empty());
    }
}

// The close that fails: the disc was stopped before it, the device stays open, one box under
// 10, and the window unloads all the same.
TEST(Lifecycle, UnloadThatFailsHalfWayReportsTenAndStops) {
    Harness h;
    app::Main& m = h.start();
    m.Command1->click();
    ASSERT_EQ(h.device->state(), State::Playing);
    h.device->failOn = QStringLiteral("Close");
    QSignalSpy unloaded(&m, &app::Main::unloaded);
    m.close();
    EXPECT_EQ(h.device->state(), State::Stopped);
    EXPECT_TRUE(h.device->isOpen());
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_TRUE(h.box.shown[0].prompt.contains(QStringLiteral("ID : 10")));
    EXPECT_EQ(unloaded.count(), 1); // the window closes all the same
}

// The device that cannot be opened ends the load there: one box under 8, the device neither
// open nor telling its position, and nothing after that stage (the texts stay the initial
// ones).
TEST(Lifecycle, LoadErrorEndsTheLoadAtThatStage) {
    Harness h;
    h.services.makeCdDevice = [&h] {
        auto d = std::make_unique<fakes::RecordingCdDevice>(&h.deviceLog);
        d->failOn = QStringLiteral("Open");
        h.device = d.get();
        return std::unique_ptr<platform::CdDevice>(std::move(d));
    };
    app::Main& m = h.start();
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_TRUE(h.box.shown[0].prompt.contains(QStringLiteral("ID : 8")));
    EXPECT_FALSE(h.device->isOpen());
    EXPECT_NE(h.device->updateInterval(), 999);
    EXPECT_FALSE(suivent(m, *h.device, 3, 1, 2));
    EXPECT_EQ(m.Label1->text(), QStringLiteral("Piste "));
    EXPECT_EQ(m.Command1->text(), QStringLiteral("&Lecture"));
}
