// What a new user meets in the first minute: the drive list, the volume box, the covers.
#include "platform/Ui.h"
#include "tests/desktop/Outils.h"
#include "tests/support/Harness.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace desktop_tests;
using testing_support::Harness;

namespace {

// Calling setCurrentIndex alone does not emit activated, which Qt raises only for user picks, so
// the signal is emitted by hand to run the same handler a user's choice would.
void choisir(app::Main& m, int index) {
    m.cbchoix->setCurrentIndex(index);
    emit m.cbchoix->activated(index);
}

// One wheel notch is 120 units of angle delta, so crans counts notches; a negative count turns the
// wheel down, toward the next entry.
void molette(QWidget* w, int crans) {
    QWheelEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120 * crans),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// A grey PNG of the size, written a row at a time: its whole picture would not fit in the
// memory Qt allows one picture. With alpha, Qt reads it scaled itself; without, it would
// read it whole.
bool ecrirePngGeant(const QString& path, int side, bool alpha) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Each PNG chunk is a big-endian length, the four-byte type, the data, then a CRC taken over
    // type and data only, which is why the CRC starts four bytes into c, past the length.
    auto chunk = [&](const char* type, const QByteArray& data) {
        QByteArray c;
        const quint32 n = quint32(data.size());
        c.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        c.append(type, 4).append(data);
        const uLong crc =
            crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(c.constData() + 4),
                  uInt(c.size() - 4));
        c.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
        f.write(c);
    };
    // The fixed eight-byte PNG signature must precede the first chunk.
    f.write("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    // Width and height are both side, each as four big-endian bytes; the five bytes after them
    // give bit depth, colour type, compression, filter and interlace.
    for (int v : {side, side})
        ihdr.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    ihdr.append(alpha ? QByteArray("\x08\x04\x00\x00\x00", 5)   // 8-bit grey and alpha
                      : QByteArray("\x08\x00\x00\x00\x00", 5)); // 8-bit grey
    chunk("IHDR", ihdr);
    z_stream z{};
    // Level 1 is zlib's fastest, which keeps a 20000-pixel square quick to write.
    if (deflateInit(&z, 1) != Z_OK)
        return false;
    // out is a 64 KiB buffer reused for every deflate call; idat collects the whole compressed
    // stream.
    QByteArray row, out(1 << 16, Qt::Uninitialized), idat;
    row.append(char(0)); // filter: none
    // Every row is the same, so it is built once: for side 20000 it is 1 + 20000 bytes in grey, or
    // 1 + 40000 with alpha.
    for (int x = 0; x < side; ++x) {
        row.append(char(90));
        if (alpha)
            row.append(char(255));
    }
    // The loop runs side + 1 times; the last pass gives no input and Z_FINISH so deflate writes
    // the stream's end.
    for (int y = 0; y <= side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = y < side ? uInt(row.size()) : 0;
        const int flush = y < side ? Z_NO_FLUSH : Z_FINISH;
        // A completely filled buffer means deflate may have more to give, so it is drained until
        // some space is left over.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            idat.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return true;
}

} // namespace

// A device name and two disc images in folders with long names feed the list.
TEST(PremiereMinute, DriveListShowsItsStartNamesImagesFirstAndFitsItsLongestEntry) {
    QTemporaryDir discs;
    const QString a = discs.path() + QStringLiteral("/Une collection bien rangée/Rock/disc.cue");
    const QString b = discs.path() + QStringLiteral("/Autre dossier/disc.cue");
    for (const QString& p : {a, b})
        ecrireOctets(p, "FILE \"disc.bin\" BINARY\r\n");
    Harness h;
    h.installLanguages();
    h.drives.list = {QStringLiteral("/dev/sr0"), a, b};
    app::Main& m = h.start();
    m.show();
    ASSERT_EQ(m.cbchoix->count(), 3);

    // The prompt, then a picked entry, read from their first character.
    EXPECT_EQ(m.cbchoix->lineEdit()->cursorPosition(), 0);
    const int ia = m.cbchoix->findText(a);
    ASSERT_GE(ia, 0);
    choisir(m, ia);
    EXPECT_EQ(m.cbchoix->currentText(), a);
    EXPECT_EQ(m.cbchoix->lineEdit()->cursorPosition(), 0);
    // The handlers still use the path.
    EXPECT_EQ(h.device->fileName(), a + QStringLiteral("\\Track01.cda"));

    // Each entry: its full path as tooltip; an image's file name first in the drop-down.
    QString longest;
    // longest tracks the widest text the drop-down actually draws: an image's shown name, or the
    // raw entry for a device.
    for (int i = 0; i < m.cbchoix->count(); ++i) {
        const QString entry = m.cbchoix->itemText(i);
        EXPECT_EQ(m.cbchoix->itemData(i, Qt::ToolTipRole).toString(), entry);
        const QString shown = m.cbchoix->itemData(i, platform::RoleAffiche).toString();
        if (entry.startsWith(QStringLiteral("/dev/")))
            EXPECT_TRUE(shown.isEmpty());
        else
            EXPECT_EQ(shown, QStringLiteral("disc.cue \u2014 ") + QFileInfo(entry).absolutePath());
        const QString drawn = shown.isEmpty() ? entry : shown;
        if (drawn.size() > longest.size())
            longest = drawn;
    }

    m.cbchoix->showPopup();
    QAbstractItemView* view = m.cbchoix->view();
    // The popup opens asynchronously; the test waits up to two seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 2000));
    EXPECT_GE(view->viewport()->width(), view->fontMetrics().horizontalAdvance(longest));
    EXPECT_LE(view->window()->width(), m.screen()->availableGeometry().width());
    EXPECT_GT(view->width(), m.cbchoix->width());
    m.cbchoix->hidePopup();
}

TEST(PremiereMinute, TheWheelChangesTheDiscOnlyWhenTheListHasTheFocus) {
    Harness h;
    h.drives.list = {QStringLiteral("/dev/sr0"), QStringLiteral("/dev/sr1")};
    app::Main& m = h.start();
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    choisir(m, 0);
    // The log is cleared so any Open found afterwards can only come from the wheel.
    h.deviceLog.clear();
    m.Command1->setFocus();
    molette(m.cbchoix, -1);
    EXPECT_EQ(m.cbchoix->currentIndex(), 0);
    EXPECT_FALSE(h.deviceLog.contains(QStringLiteral("Open")));

    // Focus only reaches a widget in the active window, so the window is made active before the
    // list takes focus.
    QApplication::setActiveWindow(&m);
    m.cbchoix->setFocus();
    ASSERT_TRUE(m.cbchoix->hasFocus());
    molette(m.cbchoix, -1);
    EXPECT_EQ(m.cbchoix->currentIndex(), 1);
}

TEST(PremiereMinute, TheVolumeBoxTakesDigitsOnlyThreeAtMost) {
    Harness h;
    app::Main& m = h.start();
    m.txtvolume->setFocus();
    const struct {
        // Letters, a minus sign, spaces and punctuation are refused; "x9" on "7" keeps only the 9,
        // and a fourth digit on "100" is dropped.
        const char *before, *keys, *after;
    } cases[] = {{"7", "a", "7"},   {"7", "-", "7"},     {"7", " .,", "7"},
                 {"7", "x9", "79"}, {"10", "0a", "100"}, {"100", "1", "100"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        m.txtvolume->setText(QLatin1String(c.before));
        // The cursor is put at the end with no selection, so the keys append to before.
        m.txtvolume->end(false);
        QTest::keyClicks(m.txtvolume, QLatin1String(c.keys));
        EXPECT_EQ(m.txtvolume->text(), QLatin1String(c.after));
    }
    // Refused keys raise no message box.
    EXPECT_TRUE(h.box.shown.empty());
    // Text set by the program is not limited: the box's own checks still apply to it.
    m.txtvolume->setText(QStringLiteral("abc"));
    EXPECT_EQ(identifiants(h.box), std::vector<int>{20});
}

TEST(PremiereMinute, AHugeCoverIsShownReadAtTheFramesSize) {
    for (bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "grey and alpha" : "grey");
        Harness h;
        QTemporaryDir discs;
        const QString image = discs.path() + QStringLiteral("/Disc.cue");
        ecrireOctets(image, "FILE \"Disc.bin\" BINARY\r\n");
        ASSERT_TRUE(ecrirePngGeant(discs.path() + QStringLiteral("/pochette.jpg"), 20000, alpha));
        h.drives.list = {image};
        app::Main& m = h.start();
        // With a single image in the list, index 0 picks it and starts play.
        choisir(m, 0);
        EXPECT_TRUE(h.box.shown.empty());
        EXPECT_TRUE(h.deviceLog.contains(QStringLiteral("Play")));
        EXPECT_EQ(m.Height(), 5850);
        const QImage shown = m.Imgcdaud->pixmap().toImage();
        EXPECT_EQ(shown.size(), m.Imgcdaud->size());
        // The centre pixel is checked against the grey level 90 that every pixel was written with.
        EXPECT_EQ(qGray(shown.pixel(shown.width() / 2, shown.height() / 2)), 90);
    }
}

TEST(PremiereMinute, TheDefaultCoverIsSquareAndDrawnWhole) {
    const QImage cover(QStringLiteral(":/cover.png"));
    ASSERT_FALSE(cover.isNull());
    EXPECT_EQ(cover.width(), cover.height());
    // Nothing is cut at the edges: a margin all round stays clear.
    const int margin = cover.width() / 50;
    int drawn = 0;
    for (int y = 0; y < cover.height(); ++y)
        for (int x = 0; x < cover.width(); ++x) {
            const bool edge = x < margin || y < margin || x >= cover.width() - margin ||
                              y >= cover.height() - margin;
            if (qAlpha(cover.pixel(x, y)) == 0)
                continue;
            ++drawn;
            EXPECT_FALSE(edge) << x << "," << y;
            // The first drawn pixel in the margin ends the scan, so one failure does not flood the
            // output.
            if (edge)
                return;
        }
    // More than a fifth of the area must be drawn, so an almost blank cover fails.
    EXPECT_GT(drawn, cover.width() * cover.height() / 5);
}
