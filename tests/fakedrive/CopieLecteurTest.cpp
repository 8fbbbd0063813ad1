// A disc copied from the software drive through the window while an image plays: the copy
// of the drive and the engine on the image each go on, and the drive was stopped first.
#include "app/Copie.h"
#include "tests/app/AvecCapture.h"
#include "tests/player/Images.h"
#include "tests/support/Harness.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using State = platform::CdSnapshot::State;
using testing_support::instantane;

namespace {

bool drivePrechargee() {
    struct stat st {};
    const char* p = std::getenv("LD_PRELOAD");
    return p && std::strstr(p, "vorlak-fake-drive") && ::stat("/dev/sr0", &st) == 0 &&
           S_ISBLK(st.st_mode);
}

void choisir(app::Main& m, const QString& entree) {
    const int i = m.cbchoix->findText(entree);
    ASSERT_GE(i, 0) << entree.toStdString();
    m.cbchoix->setCurrentIndex(i);
    emit m.cbchoix->activated(i);
}

} // namespace

TEST(DriveLogicielle, AnImagePlaysWhileTheDriveIsCopied) {
    ImageTest disque({"audio:10:440", "audio:10:660", "audio:10:880"}), image({"audio:60:550"});
    ASSERT_TRUE(disque.ok() && image.ok());
    QTemporaryDir dossier;
    const QString controle = dossier.filePath(QStringLiteral("control"));
    {
        QFile f(controle);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("/dev/sr0 slow 750\n"); // ten times real time: the copy lasts seconds
    }
    qputenv("VORLAK_FAKE_DRIVE_CONTROL", QFile::encodeName(controle));
    qputenv("VORLAK_FAKE_DRIVE", QFile::encodeName(QStringLiteral("/dev/sr0=") + disque.chemin()));
    if (!drivePrechargee()) {
        qunsetenv("VORLAK_FAKE_DRIVE");
        GTEST_SKIP() << "the software drive is not preloaded";
    }
    {
        testing_support::Harness h;
        WithCapture heard(h);
        QFile dirs(h.configFolder() + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(dossier.path()) + "/musique\"\n");
        dirs.close();
        h.drives.list = {QStringLiteral("/dev/sr0"), image.chemin()};
        app::Main& m = h.start();
        if (m.mnuInternet->isChecked())
            m.mnuInternet->trigger();
        choisir(m, QStringLiteral("/dev/sr0"));
        ASSERT_TRUE(attendre([&] { return instantane(m).state == State::Playing; }, 20000));

        m.mnuCopier->trigger();
        auto* d = qobject_cast<app::DialogueCopie*>(m.copie.data());
        ASSERT_NE(d, nullptr);
        // The drive's disc stopped for the copy; then the image plays meanwhile.
        EXPECT_TRUE(attendre([&] { return instantane(m).state == State::Stopped; }));
        choisir(m, image.chemin());
        EXPECT_TRUE(attendre([&] { return instantane(m).state == State::Playing; }));
        // A second of it heard.
        const auto entendu = [&] {
            size_t n = 0;
            for (const auto& t : heard.capture->troncons())
                n += t.size();
            return n;
        };
        const size_t avant = entendu();
        EXPECT_TRUE(attendre([&] { return entendu() >= avant + 44100 * 2; }, 5000));
        EXPECT_FALSE(d->copie().finie()) << "the copy ended before the image was heard";

        ASSERT_TRUE(attendre([&] { return d->copie().finie(); }, 60000));
        EXPECT_EQ(d->copie().statut(), 0) << d->copie().erreur().toStdString();
        QStringList flac;
        QDirIterator it(dossier.path() + QStringLiteral("/musique"), {QStringLiteral("*.flac")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            flac << QFileInfo(it.next()).fileName();
        flac.sort();
        EXPECT_EQ(flac,
                  (QStringList{QStringLiteral("Piste 01.flac"), QStringLiteral("Piste 02.flac"),
                               QStringLiteral("Piste 03.flac")}));
        EXPECT_EQ(instantane(m).state, State::Playing);
        h.close();
    }
    qunsetenv("VORLAK_FAKE_DRIVE");
    qunsetenv("VORLAK_FAKE_DRIVE_CONTROL");
}
