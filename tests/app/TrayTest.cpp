// Hiding the window behind the tray icon, and the icon's messages.
#include "app/Tray.h"
#include "platform/LinuxServices.h"
#include "tests/desktop/Outils.h"
#include "tests/support/Harness.h"

#include <QAction>
#include <gtest/gtest.h>

using namespace desktop_tests;
using testing_support::Harness;

namespace {

// Shows the main window with a caption, as while a disc plays.
app::Main& montrer(Harness& h, const QString& caption = QStringLiteral("Piste 3 - 01:23")) {
    app::Main& m = h.start();
    m.show();
    m.setWindowTitle(caption);
    return m;
}

// A desktop without a notification area.
class TrayIndisponible : public fakes::RecordingTray {
  public:
    bool add(const QIcon& icon, const QString& tip) override {
        fakes::RecordingTray::add(icon, tip);
        shown = false;
        return false;
    }
};

} // namespace

TEST(Tray, MenuAndMinimiseHideBehindTheIconWithTheCaptionOfThatMoment) {
    for (bool minimise : {false, true}) {
        SCOPED_TRACE(minimise ? "minimise" : "menu");
        Harness h;
        app::Main& m = montrer(h);
        if (minimise)
            m.setWindowState(1);
        else
            m.mnureduire->trigger();
        EXPECT_FALSE(m.isVisible());
        EXPECT_EQ(m.WindowState(), minimise ? 1 : 0);
        EXPECT_EQ(h.tray.adds, 1);
        EXPECT_EQ(h.tray.lastTip, QStringLiteral("Piste 3 - 01:23"));
        EXPECT_EQ(h.tray.lastIcon.cacheKey(), m.windowIcon().cacheKey());
        // The caption goes on changing; the icon is never touched again.
        m.setWindowTitle(QStringLiteral("Piste 4 - 00:01"));
        EXPECT_EQ(h.tray.adds, 1);
        EXPECT_EQ(h.tray.lastTip, QStringLiteral("Piste 3 - 01:23"));
        EXPECT_EQ(h.tray.removes, 0);
        EXPECT_TRUE(h.box.shown.empty());
    }
}

TEST(Tray, OtherResizesDoNotHide) {
    Harness h;
    app::Main& m = montrer(h);
    m.Command7->click(); // expanding changes the height
    m.setWindowState(0);
    m.showMaximized(); // refused by the fixed size, but a state change all the same
    EXPECT_EQ(h.tray.adds, 0);
    EXPECT_TRUE(m.isVisible());
}

TEST(Tray, TipIsTheCaptionCutToSixtyThreeCharacters) {
    const QString x = QStringLiteral("Piste 12 - 03:45 ");
    const struct {
        int length;
        int tip;
    } cases[] = {{0, 0}, {1, 1}, {62, 62}, {63, 63}, {64, 63}, {70, 63}, {200, 63}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Harness h;
        const QString caption = x.repeated(20).left(c.length);
        app::Main& m = montrer(h, caption);
        m.mnureduire->trigger();
        EXPECT_EQ(h.tray.lastTip, caption.left(c.tip));
        EXPECT_EQ(h.tray.lastTip.size(), c.tip);
    }
}

TEST(Tray, MessagesOfTheIcon) {
    enum Effet { Rien, Premier, Restaure };
    const struct {
        int message;
        Effet effet;
    } cases[] = {{514, Premier}, {515, Restaure}, {517, Restaure}, {512, Rien}, {513, Rien},
                 {516, Rien},    {518, Rien},     {519, Rien},     {0, Rien}};
    for (bool minimised : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.message << (minimised ? " minimised" : ""));
            Harness h;
            app::Main& m = montrer(h);
            if (minimised)
                m.setWindowState(1);
            else
                m.mnureduire->trigger();
            ASSERT_FALSE(m.isVisible());
            emit h.tray.message(c.message);
            EXPECT_EQ(m.isVisible(), c.effet == Restaure);
            EXPECT_EQ(h.tray.removes, c.effet == Restaure ? 1 : 0);
            EXPECT_EQ(h.tray.shown, c.effet != Restaure);
            EXPECT_EQ(m.WindowState(), c.effet == Restaure ? 0 : (minimised ? 1 : 0));
            EXPECT_EQ(h.desktop.raised, c.effet == Premier
                                            ? QStringList{QStringLiteral("Piste 3 - 01:23")}
                                            : QStringList{});
            // Restoring raised one resize, which did not hide again.
            EXPECT_EQ(h.tray.adds, 1);
            EXPECT_TRUE(h.box.shown.empty());
        }
}

TEST(Tray, SingleClickLooksForTheCurrentCaption) {
    Harness h;
    app::Main& m = montrer(h);
    m.mnureduire->trigger();
    m.setWindowTitle(QStringLiteral("Piste 5 - 02:00"));
    emit h.tray.message(514);
    EXPECT_EQ(h.desktop.raised, QStringList{QStringLiteral("Piste 5 - 02:00")});
    EXPECT_FALSE(m.isVisible());
}

TEST(Tray, DoubleClickRaisesThenRestoresOnce) {
    Harness h;
    app::Main& m = montrer(h);
    m.setWindowState(1);
    for (int n : {513, 514, 515})
        emit h.tray.message(n);
    EXPECT_EQ(h.desktop.raised.size(), 1);
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.WindowState(), 0);
    EXPECT_EQ(h.tray.removes, 1);
    // Hidden and restored again: one icon each time.
    m.mnureduire->trigger();
    emit h.tray.message(517);
    EXPECT_EQ(h.tray.adds, 2);
    EXPECT_EQ(h.tray.removes, 2);
    EXPECT_TRUE(m.isVisible());
}

TEST(Tray, MessageNumberIsComparedExactly) {
    Harness h;
    app::Main& m = montrer(h);
    m.mnureduire->trigger();
    for (double x : {515 * 15.0 - 1, 515 * 15.0 + 0.5, 515.0, 517 * 16.0})
        m.Pichook_MouseDown(1, 0, x, 0);
    EXPECT_FALSE(m.isVisible());
    // Button, keys and Y are not looked at.
    m.Pichook_MouseDown(2, 7, 517 * 15.0, 999);
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(h.tray.removes, 1);
}

TEST(Tray, WithoutANotificationAreaTheWindowStaysReachable) {
    // The fake of a desktop without a tray, and the real icon on the offscreen platform.
    TrayIndisponible indisponible;
    platform::QtTray reel;
    for (platform::Tray* tray :
         {static_cast<platform::Tray*>(&indisponible), static_cast<platform::Tray*>(&reel)}) {
        for (bool minimise : {false, true}) {
            SCOPED_TRACE(minimise ? "minimise" : "menu");
            Harness h;
            h.services.tray = tray;
            app::Main& m = montrer(h);
            if (minimise)
                m.setWindowState(1);
            else
                m.mnureduire->trigger();
            // Minimised to the taskbar rather than hidden with no way back.
            EXPECT_TRUE(m.isVisible());
            EXPECT_EQ(m.WindowState(), 1);
            EXPECT_TRUE(h.box.shown.empty());
            m.setWindowState(0);
            EXPECT_TRUE(m.isVisible());
        }
    }
    EXPECT_GE(indisponible.adds, 2);
}
