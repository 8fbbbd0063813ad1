// The window from the keyboard alone, and what assistive technologies are given to act on.
#include "settings/Accessibilite.h"
#include "tests/support/Harness.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::Harness;

namespace {

void montrer(app::Main& m) {
    m.show();
    QApplication::setActiveWindow(&m);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
}

// The control that has the focus (the drive list's edit part counts as the list).
QWidget* focus() {
    QWidget* w = QApplication::focusWidget();
    if (w && qobject_cast<QComboBox*>(w->parentWidget()))
        return w->parentWidget();
    return w;
}

} // namespace

TEST(Clavier, TabReachesEveryControlInTheWindowsOrder) {
    Harness h;
    app::Main& m = h.start();
    montrer(m);
    const QList<QWidget*> order{m.Command1, m.Command4, m.Command3, m.Command5,
                                m.Command2, m.Command6, m.volm,     m.volp,
                                m.cbchoix,  m.Command7, m.txtvolume};
    QList<QWidget*> reached;
    for (int i = 0; i < order.size(); ++i) {
        if (i > 0 || !focus())
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &m,
                            Qt::Key_Tab);
        reached << focus();
    }
    EXPECT_EQ(reached, order);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focus(), m.Command1); // round again
}

TEST(Clavier, KeysAndPressesActOnTheVolumeButtonsOnceAsAMouseDownDoes) {
    const struct {
        const char* what;
        bool plus;
        std::function<void(QWidget*)> act;
        const char* after;
    } cases[] = {
        {"Space", true, [](QWidget* b) { QTest::keyClick(b, Qt::Key_Space); }, "59"},
        {"Shift+Space", true,
         [](QWidget* b) { QTest::keyClick(b, Qt::Key_Space, Qt::ShiftModifier); }, "55"},
        {"Return", false, [](QWidget* b) { QTest::keyClick(b, Qt::Key_Return); }, "49"},
        {"keypad Enter", true,
         [](QWidget* b) { QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier); }, "59"},
        {"left click", true, [](QWidget* b) { QTest::mouseClick(b, Qt::LeftButton); }, "59"},
        {"Shift+left click", false,
         [](QWidget* b) { QTest::mouseClick(b, Qt::LeftButton, Qt::ShiftModifier); }, "53"},
        {"right click", true, [](QWidget* b) { QTest::mouseClick(b, Qt::RightButton); }, "59"},
        {"assistive press", true,
         [](QWidget* b) {
             QAccessible::queryAccessibleInterface(b)->actionInterface()->doAction(
                 QAccessibleActionInterface::pressAction());
         },
         "59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        app::Main& m = h.start();
        montrer(m);
        m.txtvolume->setText(QStringLiteral("54"));
        QWidget* b = c.plus ? static_cast<QWidget*>(m.volp) : m.volm;
        b->setFocus();
        c.act(b);
        QTest::qWait(250); // an animated click comes late: a second step would be seen
        EXPECT_EQ(m.txtvolume->text(), QLatin1String(c.after));
    }
}

TEST(Clavier, EnterActsOnTheButtonsAndAltDownOpensTheDriveList) {
    Harness h;
    h.drives.list = {QStringLiteral("/dev/sr0")};
    app::Main& m = h.start();
    montrer(m);
    const QString montrerPochette = m.Command7->accessibleName();
    EXPECT_EQ(montrerPochette, settings::TexteAccessible("NomAfficherPochette"));

    m.Command7->setFocus();
    QTest::keyClick(m.Command7, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.Height() == app::Main::ExpandedHeight; }, 2000));
    // The chevron now says what it will do next.
    EXPECT_EQ(m.Command7->accessibleName(), settings::TexteAccessible("NomMasquerPochette"));
    QTest::keyClick(m.Command7, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.Height() == app::Main::CollapsedHeight; }, 2000));
    EXPECT_EQ(m.Command7->accessibleName(), montrerPochette);

    h.deviceLog.clear();
    m.Command4->setFocus();
    QTest::keyClick(m.Command4, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.deviceLog.contains(QStringLiteral("Next")); }));

    m.cbchoix->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.cbchoix->view()->isVisible(); }, 2000));
    m.cbchoix->hidePopup();
}

TEST(Clavier, TheDriveListIsNamedAndGivesItsEntryAsValue) {
    Harness h;
    h.drives.list = {QStringLiteral("/home/u/Disques/Un disque.cue")};
    app::Main& m = h.start();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m.cbchoix);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::ComboBox);
    EXPECT_EQ(list->text(QAccessible::Name), settings::TexteAccessible("NomLecteur"));
    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    EXPECT_EQ(list->text(QAccessible::Name), settings::TexteAccessible("NomLecteur"));
    EXPECT_EQ(list->text(QAccessible::Value), QStringLiteral("/home/u/Disques/Un disque.cue"));
    // Its drop-down and edit part stay reachable, and it still opens.
    EXPECT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(1)->object(), m.cbchoix->lineEdit());
    EXPECT_EQ(list->indexOfChild(list->child(0)), 0);
    m.show();
    list->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.cbchoix->view()->isVisible(); }, 2000));
    m.cbchoix->hidePopup();
}
