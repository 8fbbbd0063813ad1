// Fichier > Copier le disque… in the real window: the copy runs in a small window of its own
// while the main window's buttons act and another disc plays.
#include "app/Copie.h"
#include "tests/app/AvecCapture.h"
#include "tests/player/Images.h"
#include "tests/support/Harness.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

using testing_support::Harness;
using testing_support::instantane;
using State = platform::CdSnapshot::State;

namespace {
void choisir(app::Main& m, const QString& entry) {
    const int i = m.cbchoix->findText(entry);
    ASSERT_GE(i, 0) << entry.toStdString();
    m.cbchoix->setCurrentIndex(i);
    emit m.cbchoix->activated(i);
}
} // namespace

TEST(CopieFenetre, TheMenuCopiesWhileTheWindowAndThePlayerGoOn) {
    ImageTest a({"audio:100:440", "audio:100:660", "audio:100:880"}), b({"audio:30:550"});
    ASSERT_TRUE(a.ok() && b.ok());
    Harness h;
    h.installLanguages();
    WithCapture heard(h);
    QTemporaryDir musique;
    // The music folder, as the desktop names it.
    QFile dirs(h.configFolder() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(musique.path()) + "\"\n");
    dirs.close();
    h.drives.list = {a.chemin(), b.chemin()};
    app::Main& m = h.start();
    if (m.mnuInternet->isChecked())
        m.mnuInternet->trigger(); // nothing to wait for from the network
    choisir(m, a.chemin());
    ASSERT_TRUE(attendre([&] { return instantane(m).state == State::Playing; }));

    m.mnuCopier->trigger();
    ASSERT_TRUE(m.copie);
    auto* d = qobject_cast<app::DialogueCopie*>(m.copie.data());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The buttons act, and another disc plays, while the copy runs.
    m.Command2->click();
    EXPECT_TRUE(attendre([&] { return instantane(m).state == State::Stopped; }));
    choisir(m, b.chemin());
    EXPECT_TRUE(attendre([&] { return instantane(m).state == State::Playing; }));
    EXPECT_FALSE(d->copie().finie()) << "the copy ended before the window was tried";
    // The menu again shows the same copy.
    m.mnuCopier->trigger();
    EXPECT_EQ(m.copie.data(), d);

    ASSERT_TRUE(attendre([&] { return d->copie().finie(); }, 60000));
    EXPECT_EQ(d->copie().statut(), 0) << d->copie().erreur().toStdString();
    QStringList flac;
    QDirIterator it(musique.path(), {QStringLiteral("*.flac")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        flac << QFileInfo(it.next()).fileName();
    flac.sort();
    EXPECT_EQ(flac, (QStringList{QStringLiteral("Piste 01.flac"), QStringLiteral("Piste 02.flac"),
                                 QStringLiteral("Piste 03.flac")}));
    EXPECT_EQ(instantane(m).state, State::Playing);
    d->close();
    EXPECT_TRUE(attendre([&] { return !m.copie; }));
}
