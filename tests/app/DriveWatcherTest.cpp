// Drives coming and going and their discs, told by the watcher to the real main window.
#include "platform/DriveWatcher.h"
#include "player/LecteurCd.h"
#include "tests/player/Capture.h"
#include "tests/player/Images.h"
#include "tests/support/Harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using platform::DriveState;
using testing_support::Harness;

namespace {

// A drive whose disc is the test image while `dedans` holds; counts every time the drive is
// opened to read its disc.
class LecteurDouble : public player::Disque {
  public:
    LecteurDouble(QString image, std::atomic<int>* lectures, std::atomic<bool>* dedans)
        : image_(std::move(image)), lectures_(lectures), dedans_(dedans) {}
    bool ouvrir(const QString& entree) override {
        fermer();
        if (entree.isEmpty())
            return false; // no default drive
        ++*lectures_;
        return *dedans_ && Disque::ouvrir(image_);
    }
    bool lecteur() const override { return true; }

  private:
    QString image_;
    std::atomic<int>* lectures_;
    std::atomic<bool>* dedans_;
};

const QString Faux = QStringLiteral("/dev/vorlak-test-sr0");

} // namespace

// The chosen drive, idle, with the real device: only its status is asked, its disc is read
// once when the status says it changed, and a disc going in starts nothing by itself.
TEST(DriveWatcherInTheWindow, AnIdleDriveIsReadOnlyWhenItsDiscChanged) {
    ImageTest image({"audio:2:440"});
    ASSERT_TRUE(image.ok());
    std::atomic<int> lectures{0};
    std::atomic<bool> dedans{false};
    fakes::ScriptedDriveStatus status;
    status.set(Faux, DriveState::NoDisc);
    Harness h;
    h.drives.list = {Faux};
    h.services.driveStatus = &status;
    h.services.makeCdDevice = [&] {
        return std::make_unique<player::LecteurCd>(
            std::make_unique<Capture>(),
            std::make_unique<LecteurDouble>(image.chemin(), &lectures, &dedans));
    };
    app::Main& m = h.start();
    ASSERT_NE(m.lecteurs, nullptr);
    EXPECT_TRUE(m.lecteurs->polling());
    m.ouvrirDisques({Faux}); // picked: opened, found empty
    EXPECT_GT(lectures.load(), 0);
    EXPECT_TRUE(pistesAudio(*m.test) == 0);

    lectures = 0;
    for (int second = 0; second < 60; ++second) // a minute without change
        m.lecteurs->poll();
    QThread::msleep(1500); // and the device does not look by itself either
    QCoreApplication::processEvents();
    EXPECT_EQ(lectures.load(), 0);

    // A disc goes in: read once, stopped.
    dedans = true;
    status.set(Faux, DriveState::Disc);
    m.lecteurs->poll();
    ASSERT_TRUE(attendre([&] { return !pistesAudio(*m.test) == 0; }));
    EXPECT_EQ(lectures.load(), 1);
    EXPECT_EQ(etat(*m.test).state, platform::CdSnapshot::State::Stopped);
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(etat(*m.test).state, platform::CdSnapshot::State::Stopped);

    // Taken out: read again, found empty.
    dedans = false;
    status.set(Faux, DriveState::NoDisc);
    m.lecteurs->poll();
    ASSERT_TRUE(attendre([&] { return pistesAudio(*m.test) == 0; }));
    EXPECT_EQ(lectures.load(), 2);
    EXPECT_TRUE(h.box.shown.empty());
}

// Drives plugged in and out while the window runs, by udev's events (the device's commands
// are the recording double's).
TEST(DriveWatcherInTheWindow, DrivesComeAndGoInTheSortedList) {
    fakes::ScriptedDriveEvents events;
    Harness h;
    const QString a = QStringLiteral("/dev/sr1"), b = QStringLiteral("/dev/sr0"),
                  c = QStringLiteral("/dev/sr2");
    const ImageTest image({"audio:1:440"});
    ASSERT_TRUE(image.ok());
    const QString img = image.chemin(); // sorted after the drives
    h.drives.list = {a, img};
    h.services.driveEvents = &events;
    app::Main& m = h.start();
    ASSERT_NE(m.lecteurs, nullptr);
    EXPECT_FALSE(m.lecteurs->polling());
    const QString prompt = m.cbchoix->currentText();

    struct Step {
        const char* what;
        std::function<void()> event;
        QStringList list;
        QString shown;
        QStringList commands;
    };
    const Step steps[] = {
        {"plugged in: in its sorted place", [&] { emit events.added(b); }, {b, a, img}, prompt, {}},
        {"told twice", [&] { emit events.added(b); }, {b, a, img}, prompt, {}},
        {"another one", [&] { emit events.added(c); }, {b, a, c, img}, prompt, {}},
        {"one is picked",
         [&] {
             m.cbchoix->setCurrentIndex(1);
             emit m.cbchoix->activated(1);
         },
         {b, a, c, img},
         a,
         {"Stop", "Close", "FileName=/dev/sr1\\Track01.cda", "Open", "TimeFormat=10", "Play"}},
        {"a disc goes into another drive",
         [&] { emit events.mediaChanged(b); },
         {b, a, c, img},
         a,
         {}},
        {"a disc goes into the chosen one",
         [&] { emit events.mediaChanged(a); },
         {b, a, c, img},
         a,
         {"Look"}},
        {"another is unplugged", [&] { emit events.removed(b); }, {a, c, img}, a, {}},
        {"the chosen one is unplugged: ejected",
         [&] { emit events.removed(a); },
         {c, img},
         QString(),
         {"Eject"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        h.deviceLog.clear();
        s.event();
        EXPECT_EQ(testing_support::driveList(m), s.list);
        if (!s.shown.isEmpty()) {
            EXPECT_EQ(m.cbchoix->currentText(), s.shown);
        }
        EXPECT_EQ(h.deviceLog, s.commands);
    }
    EXPECT_EQ(m.cbchoix->currentIndex(), -1);
    EXPECT_TRUE(h.box.shown.empty());
}
