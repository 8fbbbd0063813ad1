// The main window as it opens: every control at its place, with its font and first text.
#include "platform/Ui.h"
#include "tests/support/Harness.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <gtest/gtest.h>

using testing_support::Harness;

namespace {

struct ControlCase {
    const char* name;
    const char* kind;
    int left, top, width, height; // twips
    double points;                // 0: the window's font
    bool bold;
    const char* text;
    bool visible;
};

const ControlCase controls[] = {
    {"volp", "QPushButton", 4440, 720, 255, 285, 9.75, true, "+", true},
    {"volm", "QPushButton", 4200, 720, 255, 285, 9.75, true, "-", true},
    {"Command7", "QPushButton", 4800, 720, 345, 345, 0, false, "", true},
    {"cbchoix", "QComboBox", 2760, 600, 1215, 345, 8.25, false, "Selectionnez votre lecteur", true},
    {"Command6", "QPushButton", 3000, 120, 975, 375, 9.75, false, "&Ejecter", true},
    {"Command2", "QPushButton", 2280, 120, 735, 375, 9.75, false, "&Stop", true},
    {"Command5", "QPushButton", 1920, 120, 375, 375, 9.75, false, "||", true},
    {"Command4", "QPushButton", 1560, 120, 375, 375, 9.75, false, ">>", true},
    {"Command1", "QPushButton", 480, 120, 1095, 375, 9.75, false, "&Lecture", true},
    {"Command3", "QPushButton", 120, 120, 375, 375, 9.75, false, "<<", true},
    {"txtvolume", "QLineEdit", 4200, 360, 495, 345, 9.75, true, "54", true},
    {"Pichook", "QWidget", 600, 0, 495, 495, 0, false, nullptr, false},
    {"Image2", "QLabel", 0, 240, 195, 195, 0, false, nullptr, false},
    {"Image1", "QLabel", 0, 0, 195, 195, 0, false, nullptr, false},
    {"Imgcdaud", "QLabel", 600, 1080, 3900, 3900, 0, false, nullptr, true},
    {"lblvol", "QLabel", 4125, 0, 645, 270, 9.75, false, "Volume", true},
    {"Label2", "QLabel", 1320, 600, 1275, 345, 9.75, false, "Durée", true},
    {"Label1", "QLabel", 120, 600, 1155, 345, 9.75, false, "Piste ", true},
};

QString textOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return {};
}

} // namespace

TEST(MainWindow, EveryControlHasItsKindPlaceFontAndText) {
    Harness h;
    app::Main& m = h.start(false);
    m.showCentred();
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.name);
        auto* w = m.findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(c.kind));
        EXPECT_EQ(w->geometry(), platform::pxRect(c.left, c.top, c.width, c.height));
        if (c.points > 0) {
            EXPECT_EQ(w->font().family(), QStringLiteral("Comic Sans MS"));
            EXPECT_DOUBLE_EQ(w->font().pointSizeF(), c.points);
            EXPECT_EQ(w->font().bold(), c.bold);
        }
        if (c.text) {
            EXPECT_EQ(textOf(w), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(w->isVisible(), c.visible);
    }
    EXPECT_EQ(m.font().family(), QStringLiteral("Comic Sans MS"));
    EXPECT_DOUBLE_EQ(m.font().pointSizeF(), 12.0);
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Vorlak"));
    EXPECT_EQ(m.txtvolume->toolTip(), QStringLiteral("Volume (0 - 100)"));
    EXPECT_EQ(m.txtvolume->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_FALSE(m.Command7->icon().isNull());
    EXPECT_FALSE(m.Imgcdaud->pixmap().isNull());
    EXPECT_TRUE(m.Imgcdaud->hasScaledContents());
    EXPECT_EQ(m.Image1->pixmap().size(), QSize(13, 13));
    EXPECT_EQ(m.Image2->pixmap().size(), QSize(13, 13));
}

TEST(MainWindow, OpensCollapsedFixedAndWithoutMaximise) {
    Harness h;
    app::Main& m = h.start(false);
    m.showCentred();
    EXPECT_EQ(m.Height(), 1845);
    EXPECT_EQ(m.centralWidget()->size(), QSize(342, 71));
    EXPECT_EQ(m.minimumSize(), m.maximumSize());
    const Qt::WindowFlags f = m.windowFlags();
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(m.windowIcon().isNull());
    for (int size : {16, 32, 48, 128})
        EXPECT_EQ(m.windowIcon().pixmap(size, size).width(), size);
    m.setHeight(5850);
    EXPECT_EQ(m.Height(), 5850);
}

TEST(MainWindow, MenusCarryTheirCaptionsAndSeparators) {
    Harness h;
    app::Main& m = h.start(false);
    const QList<QAction*> bar = m.menuBar()->actions();
    ASSERT_EQ(bar.size(), 3);
    const QStringList titles{QStringLiteral("&Fichier"), QStringLiteral("&Options"),
                             QStringLiteral("&?")};
    const std::vector<QStringList> items{
        {QStringLiteral("mnureduire:&Réduire la fenêtre"), QStringLiteral("tiret:-"),
         QStringLiteral("mnuCopier:Copier le disque\u2026"), QStringLiteral("mnuQuitter:&Quitter")},
        {QStringLiteral("mnuLangue:&Langue"),
         QStringLiteral("mnuOptUpd:&Mettre a jour au demarage"),
         QStringLiteral("mnuAlbum:Album\u2026"),
         QStringLiteral("mnuInternet:Titres et pochettes depuis Internet")},
        {QStringLiteral("mnuAstuce:&Astuces"), QStringLiteral("tiret3:-"),
         QStringLiteral("mnuUpd:Update"), QStringLiteral("tiret2:-"),
         QStringLiteral("mnuApropos:A &propos")}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bar[i]->text(), titles[i]);
        QStringList seen;
        for (QAction* a : bar[i]->menu()->actions())
            seen << a->objectName() + QLatin1Char(':') +
                        (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_EQ(seen, items[i]);
    }
    // Titles and covers from the Internet are on unless switched off.
    for (QAction* a : m.findChildren<QAction*>())
        EXPECT_EQ(a->isChecked(), a == m.mnuInternet) << a->objectName().toStdString();
}

TEST(MainWindow, FocusMovesInTheWindowsOrder) {
    Harness h;
    app::Main& m = h.start(false);
    const QList<QWidget*> order{m.Command1, m.Command4, m.Command3, m.Command5,
                                m.Command2, m.Command6, m.volm,     m.volp,
                                m.cbchoix,  m.Command7, m.txtvolume};
    for (int i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        // A combo box's editor sits between it and the next control in the chain.
        while (next && next->focusProxy() == order[i])
            next = next->nextInFocusChain();
        while (next && next->parentWidget() == order[i])
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << order[i]->objectName().toStdString();
    }
    for (QLabel* l : std::initializer_list<QLabel*>{m.Label1, m.Label2, m.lblvol, m.Imgcdaud})
        EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
}
