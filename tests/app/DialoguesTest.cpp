// The dialogs the menus show, and the help the menu and the cover picture open.
#include "desktop/Apropos.h"
#include "settings/Langue.h"
#include "tests/desktop/Outils.h"
#include "tests/support/Harness.h"

#include <QAction>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace desktop_tests;
using testing_support::Harness;

namespace {

void deferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(Apropos, OneDialogLoadedOnceUntilItIsClosed) {
    Harness h;
    app::Main& m = h.start();
    langue(h, QStringLiteral("Premier"));
    m.mnuApropos->trigger();
    QPointer<desktop::Apropos2> first = m.apropos;
    ASSERT_TRUE(first);
    // Shown, as a window without an owner.
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Premier Vorlak v2"));
    // Shown again: the same dialog, not loaded again.
    langue(h, QStringLiteral("Second"));
    first->Label9->setText(QStringLiteral("touched"));
    m.mnuApropos->trigger();
    EXPECT_EQ(m.apropos, first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Premier Vorlak v2"));
    EXPECT_EQ(first->Label9->text(), QStringLiteral("touched"));
    // A hidden-behind-others dialog comes back too.
    first->hide();
    m.mnuApropos->trigger();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(m.apropos, first);
    // Closing unloads it; the next click loads a new one with the texts of now.
    first->close();
    m.mnuApropos->trigger(); // even before the closed one is deleted
    deferredDeletes();
    EXPECT_FALSE(first);
    ASSERT_TRUE(m.apropos);
    EXPECT_EQ(m.apropos->windowTitle(), QStringLiteral("Second Vorlak v2"));
    EXPECT_EQ(m.apropos->Label9->text(), QStringLiteral("Vorlak"));
    EXPECT_TRUE(m.apropos->isVisible());
    // The main window's unload takes it down.
    QPointer<desktop::Apropos2> second = m.apropos;
    h.close();
    deferredDeletes();
    EXPECT_FALSE(second);
    EXPECT_TRUE(h.box.shown.empty());
}

// The help menu item and a click on the cover picture each open the help page, when there is
// one.
TEST(Help, TheMenuAndTheCoverOpenThePage) {
    for (bool page : {true, false})
        for (bool viaCover : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (page ? "page" : "no page") << (viaCover ? " (cover)" : " (menu)"));
            Harness h;
            if (page)
                h.writeProgramFile(QStringLiteral("Aide/index.html"), "<html></html>");
            app::Main& m = h.start();
            if (viaCover)
                QTest::mouseClick(m.Imgcdaud, Qt::LeftButton);
            else
                m.mnuAstuce->trigger();
            EXPECT_EQ(h.desktop.opened,
                      page ? QStringList{h.programFolder() + QStringLiteral("/Aide/index.html")}
                           : QStringList{});
            EXPECT_TRUE(h.box.shown.empty());
        }
}
