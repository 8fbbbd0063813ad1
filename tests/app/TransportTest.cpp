// The drive list and the transport buttons, as the CD device receives them.
#include "tests/support/Harness.h"

#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

using testing_support::Harness;

namespace {
void pick(app::Main& m, int index) {
    m.cbchoix->setCurrentIndex(index);
    emit m.cbchoix->activated(index);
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

TEST(Transport, ChoosingADriveReopensTheDeviceOnItAndPlays) {
    Harness h;
    h.drives.list = {QStringLiteral("/dev/sr0"), QStringLiteral("/tmp/Disc.cue")};
    app::Main& m = h.start();
    for (int i : {1, 1, 0}) { // also the drive already playing
        h.deviceLog.clear();
        pick(m, i);
        const QString entry = m.cbchoix->itemText(i);
        const QStringList expected{QStringLiteral("Stop"),
                                   QStringLiteral("Close"),
                                   QStringLiteral("FileName=") + entry +
                                       QStringLiteral("\\Track01.cda"),
                                   QStringLiteral("Open"),
                                   QStringLiteral("TimeFormat=10"),
                                   QStringLiteral("Play")};
        EXPECT_EQ(h.deviceLog, expected);
        EXPECT_EQ(m.cbchoix->currentText(), entry);
    }
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Transport, EachButtonSendsItsOneCommandEvenWithoutADrive) {
    Harness h; // no drive at all
    app::Main& m = h.start();
    EXPECT_EQ(m.cbchoix->count(), 0);
    EXPECT_EQ(m.cbchoix->currentIndex(), -1);
    const std::pair<QPushButton*, const char*> buttons[] = {
        {m.Command1, "Play"},  {m.Command3, "Prev"}, {m.Command4, "Next"}, {m.Command5, "Pause"},
        {m.Command5, "Pause"}, {m.Command2, "Stop"}, {m.Command6, "Eject"}};
    for (const auto& [button, command] : buttons) {
        h.deviceLog.clear();
        button->click();
        EXPECT_EQ(h.deviceLog, QStringList{QLatin1String(command)});
    }
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Transport, FailedPlayInsideASelectionIsReportedUnderOne) {
    Harness h;
    h.drives.list = {QStringLiteral("/dev/sr0")};
    app::Main& m = h.start();
    h.device->failOn = QStringLiteral("Play");
    h.deviceLog.clear();
    pick(m, 0);
    EXPECT_EQ(h.deviceLog.last(), QStringLiteral("TimeFormat=10"));
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_TRUE(h.box.shown[0].prompt.contains(QStringLiteral("ID : 1\r\n")));
}
