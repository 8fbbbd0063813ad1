// Start-up and shutdown as the CD device sees them.
#include "tests/support/Harness.h"

#include <QAction>
#include <gtest/gtest.h>

using testing_support::Harness;

TEST(Lifecycle, StartOpensTheDefaultDeviceThenSetsIntervalAndFormat) {
    Harness h;
    h.start();
    const QStringList expected{
        QStringLiteral("Notify=0"),           QStringLiteral("Wait=0"),
        QStringLiteral("Shareable=0"),        QStringLiteral("Open"),
        QStringLiteral("UpdateInterval=999"), QStringLiteral("TimeFormat=10")};
    EXPECT_EQ(h.deviceLog, expected);
    EXPECT_TRUE(h.device->fileName().isEmpty());
    EXPECT_EQ(h.device->deviceType(), QStringLiteral("CDAudio"));
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Lifecycle, QuitAndCloseBoxStopThenCloseTheDevice) {
    for (bool viaMenu : {true, false}) {
        SCOPED_TRACE(viaMenu ? "Quit menu" : "close box");
        Harness h;
        app::Main& m = h.start();
        bool unloaded = false;
        QObject::connect(&m, &app::Main::unloaded, [&] { unloaded = true; });
        h.deviceLog.clear();
        if (viaMenu)
            m.mnuQuitter->trigger();
        else
            m.close();
        EXPECT_EQ(h.deviceLog, (QStringList{QStringLiteral("Stop"), QStringLiteral("Close")}));
        EXPECT_TRUE(unloaded);
        EXPECT_TRUE(h.box.shown.empty());
        // A second close does not unload again.
        m.close();
        EXPECT_EQ(h.deviceLog.size(), 2);
    }
}

TEST(Lifecycle, UnloadThatFailsHalfWayReportsTenAndStops) {
    Harness h;
    app::Main& m = h.start();
    h.device->failOn = QStringLiteral("Close");
    h.deviceLog.clear();
    bool unloaded = false;
    QObject::connect(&m, &app::Main::unloaded, [&] { unloaded = true; });
    m.close();
    EXPECT_EQ(h.deviceLog, QStringList{QStringLiteral("Stop")});
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_TRUE(h.box.shown[0].prompt.contains(QStringLiteral("ID : 10")));
    EXPECT_TRUE(unloaded); // the window closes all the same
}

TEST(Lifecycle, LoadErrorEndsTheLoadAtThatStage) {
    Harness h;
    h.services.makeCdDevice = [&h] {
        auto d = std::make_unique<fakes::RecordingCdDevice>(&h.deviceLog);
        d->failOn = QStringLiteral("Open");
        h.device = d.get();
        return std::unique_ptr<platform::CdDevice>(std::move(d));
    };
    app::Main& m = h.start();
    EXPECT_FALSE(h.deviceLog.contains(QStringLiteral("UpdateInterval=999")));
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_TRUE(h.box.shown[0].prompt.contains(QStringLiteral("ID : 8")));
    EXPECT_EQ(m.Command1->text(), QStringLiteral("&Lecture"));
}
