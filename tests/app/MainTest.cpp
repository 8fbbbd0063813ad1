// The real CD device inside the real main window, on generated disc images.
#include "player/LecteurCd.h"
#include "player/Peripherique.h"
#include "tests/player/Images.h"
#include "tests/player/Puit.h"
#include "tests/support/Harness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::Harness;

namespace {
void choisir(app::Main& m, const QString& entree) {
    const int i = m.cbchoix->findText(entree);
    ASSERT_GE(i, 0);
    m.cbchoix->setCurrentIndex(i);
    emit m.cbchoix->activated(i);
}
} // namespace

TEST(MainAvecLecteur, PickingAnImagePlaysItAndBrokenEntriesStayQuiet) {
    ImageTest image({"audio:3:440", "audio:3:660"});
    ASSERT_TRUE(image.ok());
    QTemporaryDir dir;
    const QString casse = dir.path() + QStringLiteral("/casse.cue");
    {
        QFile f(casse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a cue sheet");
    }
    const QString absent = dir.path() + QStringLiteral("/absent.cue");

    Harness h;
    h.services.makeCdDevice = player::makeCdDevice; // the real device, the real sound server
    h.drives.list = {image.chemin(), casse, absent};
    app::Main& m = h.start();
    ASSERT_NE(dynamic_cast<player::LecteurCd*>(m.test), nullptr);
    EXPECT_EQ(m.test->position(), 0); // no drive here: nothing at start

    for (const QString& entree : {casse, absent}) {
        choisir(m, entree);
        for (QPushButton* b : {m.Command1, m.Command3, m.Command4, m.Command5, m.Command2})
            b->click();
        EXPECT_EQ(m.test->position(), 0);
    }
    EXPECT_TRUE(h.box.shown.empty());

    choisir(m, image.chemin());
    EXPECT_EQ(m.test->fileName(), image.fichier());
    ASSERT_TRUE(attendre([&] { return Tmsf(m.test->position()).enSecondes() >= 1.0; }));
    EXPECT_EQ(Tmsf(m.test->position()).piste, 1);
    m.Command4->click(); // >>
    EXPECT_EQ(Tmsf(m.test->position()).piste, 2);
    ASSERT_TRUE(attendre([&] { return Tmsf(m.test->position()).enSecondes() >= 0.5; }));
    m.Command5->click(); // pause
    const int32_t tenue = m.test->position();
    QThread::msleep(300);
    EXPECT_EQ(m.test->position(), tenue);
    m.Command2->click(); // stop
    EXPECT_EQ(m.test->position(), 1);
    m.Command6->click(); // eject: the image is out
    EXPECT_EQ(m.test->position(), 0);
    EXPECT_TRUE(h.box.shown.empty());
    h.close();
    EXPECT_TRUE(m.isUnloaded());
}

TEST(MainAvecLecteur, EndsAtOnceWhenTheDiscsBinIsReplacedByAFifoWhilePlaying) {
    ImageTest image({"audio:30:440"});
    ASSERT_TRUE(image.ok());
    Harness h;
    h.services.makeCdDevice = player::makeCdDevice;
    h.drives.list = {image.chemin()};
    app::Main& m = h.start();
    choisir(m, image.chemin());
    ASSERT_TRUE(attendre([&] { return Tmsf(m.test->position()).enSecondes() >= 0.5; }));
    ASSERT_TRUE(QFile::rename(image.bin(), image.bin() + QStringLiteral(".old")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(image.bin()).constData(), 0600), 0);
    // Picked again: the disc is opened anew, on the FIFO. The window does not freeze.
    QElapsedTimer t;
    t.start();
    choisir(m, image.chemin());
    EXPECT_LT(t.elapsed(), 3000);
    // The unload, then the device goes with the window: all within a few seconds.
    t.restart();
    h.close();
    EXPECT_TRUE(m.isUnloaded());
    h.main.reset();
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(h.box.shown.empty());
    // Let a reader stuck opening it go, so that the test ends cleanly.
    const int fd = ::open(QFile::encodeName(image.bin()).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
}

// A damaged cover beside a disc image: the window plays the disc all the same, heard on the
// sink, and nothing is reported.
TEST(MainAvecLecteur, ADamagedCoverDoesNotStopTheMusic) {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no sound server for the tests (run through tools/test)";
    ImageTest image({"audio:2:440"});
    ASSERT_TRUE(image.ok());
    {
        QFile cover(image.dossier() + QStringLiteral("/pochette.jpg"));
        ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
        cover.write(QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01 truncated", 24));
    }
    PuitPrive puit;
    ASSERT_TRUE(puit.ok());
    const QString brut = image.dossier() + QStringLiteral("/monitor.raw");
    puit.enregistrer(brut);
    ASSERT_TRUE(attendre([&] { return QFileInfo(brut).size() > 17640; }));

    Harness h;
    h.services.makeCdDevice = player::makeCdDevice;
    h.drives.list = {image.chemin()};
    app::Main& m = h.start();
    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    ASSERT_TRUE(attendre([&] { return Tmsf(m.test->position()).enSecondes() >= 1.0; }));
    QThread::msleep(300);
    m.Command2->click();
    puit.arreter();
    EXPECT_TRUE(h.box.shown.empty());
    const auto enregistre = lire(brut);
    const int16_t fort =
        enregistre.empty() ? 0 : *std::max_element(enregistre.begin(), enregistre.end());
    EXPECT_GT(fort, 1000) << "nothing was heard";
}
