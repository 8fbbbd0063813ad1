// Drives plugged in and out and discs going in and out, told by the device manager's events or,
// without them, by the drive's status request: never by reading a disc.
#include "platform/DriveWatcher.h"
#include "tests/player/Images.h"
#include "tests/support/Fakes.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::DriveState;
using platform::DriveWatcher;

namespace {

const QString Sr0 = QStringLiteral("/dev/sr0");
const QString Sr1 = QStringLiteral("/dev/sr1");

// What the watcher told, in order, as "added /dev/sr1", "disc /dev/sr0", ...
struct Told {
    explicit Told(DriveWatcher& w) {
        QObject::connect(&w, &DriveWatcher::driveAdded,
                         [this](const QString& d) { log << QStringLiteral("added ") + d; });
        QObject::connect(&w, &DriveWatcher::driveRemoved,
                         [this](const QString& d) { log << QStringLiteral("removed ") + d; });
        QObject::connect(&w, &DriveWatcher::discChanged,
                         [this](const QString& d) { log << QStringLiteral("disc ") + d; });
    }
    QStringList take() {
        QStringList t = log;
        log.clear();
        return t;
    }
    QStringList log;
};

} // namespace

TEST(DriveWatcher, WithoutEventsTheStatusIsAskedAndOnlyChangesAreTold) {
    fakes::ScriptedDriveEvents events;
    events.running = false; // no device manager here
    fakes::ScriptedDriveStatus status;
    const ImageTest image({"audio:1:440"});
    ASSERT_TRUE(image.ok());
    QStringList system{Sr0, image.chemin()};
    status.set(Sr0, DriveState::NoDisc);
    DriveWatcher w(&events, &status, [&] { return system; });
    Told told(w);
    w.start(system);
    EXPECT_TRUE(w.polling());
    EXPECT_EQ(w.drives(), QStringList{Sr0}); // the image is not a drive
    EXPECT_FALSE(status.asked.contains(image.chemin()));

    struct Step {
        const char* what;
        std::function<void()> change;
        QStringList told;
    };
    const Step steps[] = {
        {"nothing happens", [] {}, {}},
        {"the tray opens", [&] { status.set(Sr0, DriveState::TrayOpen); }, {}},
        {"a disc goes in and spins up", [&] { status.set(Sr0, DriveState::NotReady); }, {}},
        {"it is ready", [&] { status.set(Sr0, DriveState::Disc); }, {"disc /dev/sr0"}},
        {"it stays", [] {}, {}},
        {"swapped between two looks",
         [&] { status.set(Sr0, DriveState::Disc, true); },
         {"disc /dev/sr0"}},
        {"taken out", [&] { status.set(Sr0, DriveState::NoDisc); }, {"disc /dev/sr0"}},
        {"a drive is plugged in",
         [&] {
             system << Sr1;
             status.set(Sr1, DriveState::NoDisc);
         },
         {"added /dev/sr1"}},
        {"a listed name that is no drive", [&] { system << QStringLiteral("/dev/sda"); }, {}},
        {"the first is unplugged",
         [&] {
             system.removeAll(Sr0);
             status.answers.remove(Sr0);
         },
         {"removed /dev/sr0"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        w.poll();
        EXPECT_EQ(told.take(), s.told);
    }
    EXPECT_EQ(w.drives(), QStringList{Sr1});
}

TEST(DriveWatcher, AMinuteWithoutChangeTellsNothing) {
    fakes::ScriptedDriveStatus status;
    status.set(Sr0, DriveState::Disc);
    DriveWatcher w(nullptr, &status, [] { return QStringList{Sr0}; });
    Told told(w);
    w.start({Sr0});
    status.asked.clear();
    for (int second = 0; second < 60; ++second)
        w.poll();
    EXPECT_TRUE(told.log.isEmpty());
    // One status request a second, and nothing told: the device is never asked to look.
    EXPECT_EQ(status.asked.count(Sr0), 60);
}

TEST(DriveWatcher, TheTimerAsksOnceAnInterval) {
    fakes::ScriptedDriveStatus status;
    status.set(Sr0, DriveState::NoDisc);
    DriveWatcher w(nullptr, &status, nullptr);
    w.setInterval(5);
    QSignalSpy disc(&w, &DriveWatcher::discChanged);
    w.start({Sr0});
    status.set(Sr0, DriveState::Disc);
    EXPECT_TRUE(disc.wait(2000));
    EXPECT_EQ(disc.count(), 1);
}

// With no drive to ask, nothing wakes the program until the device folder changes.
TEST(DriveWatcher, WithoutDrivesOnlyTheDeviceFolderIsWatched) {
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    const QString drive = dev.filePath(QStringLiteral("sr0"));
    fakes::ScriptedDriveStatus status;
    QStringList system;
    DriveWatcher w(nullptr, &status, [&] { return system; });
    Told told(w);
    w.start({}, dev.path());
    EXPECT_TRUE(w.polling());
    EXPECT_FALSE(w.ticking());

    // The node appears, and the system lists it.
    status.set(drive, DriveState::NoDisc);
    system << drive;
    QFile node(drive);
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    QSignalSpy added(&w, &DriveWatcher::driveAdded);
    EXPECT_TRUE(added.wait(5000));
    EXPECT_EQ(told.take(), QStringList{QStringLiteral("added ") + drive});
    // A disc going in is only known by asking.
    EXPECT_TRUE(w.ticking());

    status.answers.remove(drive);
    system.clear();
    w.poll();
    EXPECT_EQ(told.take(), QStringList{QStringLiteral("removed ") + drive});
    EXPECT_FALSE(w.ticking());
}

TEST(DriveWatcher, WithEventsTheyArePassedOnAndNothingIsAsked) {
    fakes::ScriptedDriveEvents events;
    fakes::ScriptedDriveStatus status;
    DriveWatcher w(&events, &status, [] { return QStringList{Sr0, Sr1}; });
    Told told(w);
    w.start({Sr0});
    EXPECT_EQ(events.starts, 1);
    EXPECT_FALSE(w.polling());

    struct Step {
        const char* what;
        std::function<void()> event;
        QStringList told;
    };
    const Step steps[] = {
        {"a disc goes in", [&] { emit events.mediaChanged(Sr0); }, {"disc /dev/sr0"}},
        {"a drive is plugged in", [&] { emit events.added(Sr1); }, {"added /dev/sr1"}},
        {"told again", [&] { emit events.added(Sr1); }, {}},
        {"the first is unplugged", [&] { emit events.removed(Sr0); }, {"removed /dev/sr0"}},
        {"a drive never known goes", [&] { emit events.removed(Sr0); }, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.event();
        EXPECT_EQ(told.take(), s.told);
    }
    for (int second = 0; second < 60; ++second)
        w.poll(); // the timer does not run with events; called anyway, it does nothing
    EXPECT_TRUE(told.log.isEmpty());
    EXPECT_TRUE(status.asked.isEmpty());
}

// udev's monitor answers only where its daemon runs; elsewhere (containers, CI) the watcher
// falls back on the status request.
TEST(DriveWatcher, WithoutAUdevDaemonTheStatusIsAsked) {
    const bool daemon = QFile::exists(QStringLiteral("/run/udev/control"));
    platform::UdevDriveEvents udev;
    fakes::ScriptedDriveStatus status;
    DriveWatcher w(&udev, &status, nullptr);
    w.start({});
    EXPECT_EQ(w.polling(), !daemon);
}

TEST(DriveWatcher, TheStatusRequestSaysANonDriveIsAbsent) {
    platform::LinuxDriveStatus status;
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& d : {QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("plain")),
                             dir.filePath(QStringLiteral("missing")), dir.path()}) {
        SCOPED_TRACE(d.toStdString());
        EXPECT_EQ(status.ask(d).state, DriveState::Absent);
    }
}
