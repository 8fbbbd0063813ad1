// The expand button, and the disc's cover picture looked up before "Play".
#include "tests/desktop/Outils.h"
#include "tests/support/Harness.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace desktop_tests;
using testing_support::Harness;

namespace {

QImage picture(const QLabel* l) {
    return l->pixmap().toImage();
}
QImage picture(const QPushButton* b) {
    return b->icon().pixmap(QSize(13, 13)).toImage();
}

// The colour in the middle of the cover image.
QColor milieu(const app::Main& m) {
    const QImage img = picture(m.Imgcdaud);
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

bool proche(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

void choisir(app::Main& m, const QString& entry) {
    const int i = m.cbchoix->findText(entry);
    ASSERT_GE(i, 0) << entry.toStdString();
    m.cbchoix->setCurrentIndex(i);
    emit m.cbchoix->activated(i);
}

// Runs a body with the process in another current folder.
template <class Body> void dansLeDossier(const QString& dir, Body body) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir);
    body();
    QDir::setCurrent(before);
}

} // namespace

TEST(Cover, ToggleSwitchesHeightAndChevron) {
    Harness h;
    app::Main& m = h.start();
    ASSERT_EQ(m.Height(), 1845);
    const QImage down = picture(m.Image1), up = picture(m.Image2);
    ASSERT_NE(down, up);
    EXPECT_EQ(picture(m.Command7), down);
    // Any height other than the expanded one counts as collapsed.
    const struct {
        int before, after;
        bool upChevron;
    } cases[] = {{1845, 5850, true}, {5850, 1845, false}, {3000, 5850, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        m.setHeight(c.before);
        m.Command7->click();
        EXPECT_EQ(m.Height(), c.after);
        EXPECT_EQ(picture(m.Command7), c.upChevron ? up : down);
        // The cover is below the collapsed client area and inside the expanded one.
        EXPECT_EQ(m.Imgcdaud->geometry().bottom() < m.centralWidget()->height(), c.upChevron);
    }
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Cover, DiscsWithAndWithoutCoverInTurn) {
    Harness h;
    QTemporaryDir discs;
    const QString a = discs.path() + QStringLiteral("/a/Disc.cue");
    const QString b = discs.path() + QStringLiteral("/b/Disc.cue");
    const QString c = discs.path() + QStringLiteral("/c d/Disc.cue");
    for (const QString& image : {a, b, c})
        ecrireOctets(image, "FILE \"Disc.bin\" BINARY\r\n");
    // Of any size and proportion: both fill the image.
    ecrireJpeg(discs.path() + QStringLiteral("/a/pochette.jpg"), Qt::red, 40, 10);
    ecrireJpeg(discs.path() + QStringLiteral("/c d/pochette.jpg"), Qt::blue, 1200, 1600);
    h.drives.list = {a, b, c};
    app::Main& m = h.start();
    const QColor initial = milieu(m);

    const struct {
        const char* step;
        std::function<void()> act;
        int height;
        QColor cover;
    } steps[] = {
        {"cover, collapsed: shown and expanded", [&] { choisir(m, a); }, 5850, Qt::red},
        {"no cover: the earlier one stays", [&] { choisir(m, b); }, 5850, Qt::red},
        {"collapsed by hand", [&] { m.Command7->click(); }, 1845, Qt::red},
        {"play again: expands again", [&] { choisir(m, a); }, 5850, Qt::red},
        {"cover, expanded: only replaced", [&] { choisir(m, c); }, 5850, Qt::blue},
        {"collapsed again, then the play button",
         [&] {
             m.Command7->click();
             m.Command1->click();
         },
         5850, Qt::blue},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        h.deviceLog.clear();
        s.act();
        EXPECT_EQ(m.Height(), s.height);
        EXPECT_TRUE(proche(milieu(m), s.cover)) << milieu(m).name().toStdString();
        EXPECT_EQ(picture(m.Command7), picture(s.height == 5850 ? m.Image2 : m.Image1));
        EXPECT_EQ(picture(m.Imgcdaud).size(), m.Imgcdaud->size());
    }
    EXPECT_FALSE(proche(initial, Qt::red));
    EXPECT_EQ(h.deviceLog.last(), QStringLiteral("Play"));
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Cover, BeforeAnyDriveTheBareNameInTheCurrentFolderCounts) {
    Harness h;
    QTemporaryDir here;
    app::Main& m = h.start();
    const QColor initial = milieu(m);
    // Nothing in the current folder: nothing changes.
    dansLeDossier(here.path(), [&] { m.Command1->click(); });
    EXPECT_EQ(m.Height(), 1845);
    EXPECT_EQ(milieu(m), initial);
    // A drive's disc is never looked for there; only the empty file name is.
    ecrireJpeg(here.path() + QStringLiteral("/pochette.jpg"), Qt::green);
    dansLeDossier(here.path(), [&] { m.Command1->click(); });
    EXPECT_TRUE(h.device->fileName().isEmpty());
    EXPECT_EQ(m.Height(), 5850);
    EXPECT_TRUE(proche(milieu(m), Qt::green));
    EXPECT_EQ(h.deviceLog.last(), QStringLiteral("Play"));
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Cover, UnreadablePictureIsNoCoverAndTheDiscPlays) {
    Harness h;
    QTemporaryDir discs;
    const QString image = discs.path() + QStringLiteral("/Disc.cue");
    ecrireOctets(image, "FILE \"Disc.bin\" BINARY\r\n");
    h.drives.list = {image};
    app::Main& m = h.start();
    const QColor initial = milieu(m);
    const QByteArray broken[] = {QByteArray("not a picture at all"),
                                 QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), QByteArray(),
                                 QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)};
    for (const QByteArray& bytes : broken) {
        SCOPED_TRACE(bytes.size());
        ecrireOctets(discs.path() + QStringLiteral("/pochette.jpg"), bytes);
        h.box.shown.clear();
        h.deviceLog.clear();
        choisir(m, image);
        // A cover is an ornament: nothing is reported, the disc plays, the picture stays.
        EXPECT_TRUE(h.box.shown.empty());
        EXPECT_TRUE(h.deviceLog.contains(QStringLiteral("Play")));
        EXPECT_EQ(m.Height(), 1845);
        EXPECT_EQ(milieu(m), initial);
    }
}
