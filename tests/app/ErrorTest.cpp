// Every handler catches its own errors: one box with its identifier, and the program goes on.
#include "online/Erreurs.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "tests/support/Harness.h"

#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

using testing_support::Harness;

// The fake device fails on the command named in failOn. Clearing the log first leaves only what
// choosing the first drive sends, and that handler's box must carry ID 0.
TEST(Errors, HandlerFailingHalfWayKeepsWhatItDidAndReportsOnce) {
    Harness h;
    h.drives.list = {QStringLiteral("/dev/sr0")};
    app::Main& m = h.start();
    h.device->failOn = QStringLiteral("Open");
    h.deviceLog.clear();
    // Setting the index and emitting activated stands in for a user picking the drive.
    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    // Stopped and closed before the failure, and left so.
    EXPECT_EQ(h.deviceLog, (QStringList{QStringLiteral("Stop"), QStringLiteral("Close"),
                                        QStringLiteral("FileName=/dev/sr0\\Track01.cda")}));
    EXPECT_FALSE(h.device->isOpen());
    // Exactly one box must appear, so the failure is reported once and not again by any outer
    // layer.
    ASSERT_EQ(h.box.shown.size(), 1u);
    const fakes::Box& box = h.box.shown[0];
    EXPECT_EQ(box.style, 20);
    EXPECT_EQ(box.title, QStringLiteral(" [BUG]"));
    EXPECT_EQ(box.prompt, QStringLiteral("57\r\nDevice I/O error\r\nVorlak\r\nID : 0\r\n"
                                         "\r\n\r\n"));
    // The failing command reaches the box as its own detail and stays out of the prompt.
    EXPECT_EQ(box.detail, QStringLiteral("Open")); // apart from the description
    // The pending error is cleared after the report, so the next handler starts with nothing
    // pending.
    EXPECT_EQ(platform::Err().number, 0);
    // The program goes on.
    h.device->failOn.clear();
    h.deviceLog.clear();
    // With failOn cleared, the stop button sends its command normally and adds no box, so the
    // count stays at one.
    m.Command2->click();
    EXPECT_EQ(h.deviceLog, QStringList{QStringLiteral("Stop")});
    EXPECT_EQ(h.box.shown.size(), 1u);
}

// Each transport button is made to fail on its own command, and its box must end with that
// button's identifier. The list is cleared for each case so every count starts at zero.
TEST(Errors, EachTransportHandlerReportsUnderItsIdentifier) {
    Harness h;
    app::Main& m = h.start();
    const std::tuple<QPushButton*, const char*, int> cases[] = {
        {m.Command1, "Play", 1}, {m.Command2, "Stop", 2},  {m.Command3, "Prev", 3},
        {m.Command4, "Next", 4}, {m.Command5, "Pause", 5}, {m.Command6, "Eject", 6}};
    for (const auto& [button, command, id] : cases) {
        h.box.shown.clear();
        h.device->failOn = QLatin1String(command);
        button->click();
        ASSERT_EQ(h.box.shown.size(), 1u) << command;
        EXPECT_TRUE(h.box.shown[0].prompt.endsWith(QStringLiteral("ID : %1\r\n\r\n\r\n").arg(id)))
            << command;
    }
}

TEST(Errors, AnyExceptionBecomesAReportAndNoErrorLeavesNoBox) {
    Harness h;
    // Gerer runs a handler and catches what it throws. A standard exception and an error raised
    // through platform::raise each become one box.
    platform::Gerer(Id::txtvolumeChange, [] { throw std::runtime_error("boom"); });
    platform::Gerer(Id::mnuOptUpdClick, [] { platform::raise(-5, QStringLiteral("x")); });
    ASSERT_EQ(h.box.shown.size(), 2u);
    // A library's message may name the user's files: a detail beside the plain description.
    EXPECT_TRUE(h.box.shown[0].prompt.contains(
        QStringLiteral("\r\nInvalid procedure call or argument\r\n")));
    EXPECT_EQ(h.box.shown[0].detail, QStringLiteral("boom"));
    EXPECT_TRUE(h.box.shown[0].prompt.contains(QStringLiteral("ID : 20\r\n")));
    // The number given to raise leads the prompt.
    EXPECT_TRUE(h.box.shown[1].prompt.startsWith(QStringLiteral("-5\r\n")));
    EXPECT_TRUE(h.box.shown[1].prompt.contains(QStringLiteral("ID : 20\r\n")));
    // Nothing pending: no box, and the state stays clear.
    online::GererErreur(Id::MainLoad);
    EXPECT_EQ(h.box.shown.size(), 2u);
    EXPECT_EQ(platform::Err().number, 0);
}
