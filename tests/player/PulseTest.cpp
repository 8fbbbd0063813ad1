// The CD device through the real sound server: a null sink of the test's own, recorded from
// its monitor, so that nothing else playing meanwhile gets mixed in.
#include "player/LecteurCd.h"
#include "player/Peripherique.h"
#include "player/SortiePulse.h"
#include "tests/player/Images.h"
#include "tests/player/Puit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST(Pulse, ATrackIsHeardOnTheMonitorAt440HzAndBitPerfect) {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no sound server for the tests (run through tools/test)";
    ImageTest image({"audio:1.5:440"});
    ASSERT_TRUE(image.ok());
    PuitPrive puit;
    ASSERT_TRUE(puit.ok());
    const QString brut = image.dossier() + QStringLiteral("/monitor.raw");
    puit.enregistrer(brut);
    // Recording for real once silence starts coming in.
    ASSERT_TRUE(attendre([&] { return QFileInfo(brut).size() > 17640; }));

    auto device = player::makeCdDevice();
    device->setFileName(image.fichier());
    device->setCommand(QStringLiteral("Open"));
    device->setTimeFormat(platform::CdDevice::FormatTmsf);
    device->setCommand(QStringLiteral("Play"));
    ASSERT_TRUE(attendre([&] { return Tmsf(device->position()).enSecondes() >= 0.5; }));
    ASSERT_TRUE(attendre([&] { return device->position() == 1; })); // played to the end
    QThread::msleep(300);
    device->setCommand(QStringLiteral("Close"));
    device.reset();
    puit.arreter();

    const auto enregistre = lire(brut);
    const auto piste = image.echantillons(0);
    ASSERT_GT(enregistre.size(), piste.size());
    // Where the track starts in the recording: found by a stretch from its middle, which the
    // noise under the tone makes unique.
    const size_t repere = 20000 * 2, longueur = 200;
    const auto trouve = std::search(enregistre.begin(), enregistre.end(), piste.begin() + repere,
                                    piste.begin() + repere + longueur);
    ASSERT_NE(trouve, enregistre.end()) << "the track's samples were not heard unchanged";
    const size_t debut = size_t(trouve - enregistre.begin()) - repere;
    ASSERT_LE(debut + piste.size(), enregistre.size());
    // The monitor misses the very start of a new stream (the sink had already rendered
    // silence that far ahead when the stream came in): up to 50 ms of it reads as silence.
    const auto ecart =
        std::mismatch(piste.rbegin(), piste.rend(),
                      enregistre.rbegin() + long(enregistre.size() - debut - piste.size()));
    const size_t exacts = size_t(ecart.first - piste.rbegin());
    EXPECT_GE(exacts, piste.size() - 2205 * 2) << "samples changed on the way";
    EXPECT_TRUE(std::all_of(enregistre.begin() + long(debut),
                            enregistre.begin() + long(debut + piste.size() - exacts),
                            [](int16_t v) { return v == 0; }));

    // The pitch: rising zero crossings of the left channel over the middle second.
    int montees = 0;
    for (size_t i = debut + 2 * 11025; i + 2 < debut + 2 * (11025 + 44100); i += 2)
        if (enregistre[i] < 0 && enregistre[i + 2] >= 0)
            ++montees;
    EXPECT_NEAR(montees, 440, 2);
}

TEST(Pulse, NoSoundServerLeavesTheDeviceQuiet) {
    ImageTest image({"audio:1:440"});
    ASSERT_TRUE(image.ok());
    const QByteArray ancien = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + image.dossier().toUtf8() + "/no-such-socket");
    {
        auto device = player::makeCdDevice();
        device->setFileName(image.fichier());
        device->setCommand(QStringLiteral("Open"));
        device->setCommand(QStringLiteral("Play"));
        QThread::msleep(300);
        EXPECT_EQ(device->position(), 0);
        for (const char* c : {"Next", "Prev", "Pause", "Play", "Stop", "Close"})
            EXPECT_NO_THROW(device->setCommand(QString::fromLatin1(c)));
        EXPECT_EQ(device->position(), 0);
    }
    if (ancien.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", ancien);
}

TEST(Pulse, ServerVanishingMidPlayNeitherHangsNorCrashes) {
    ImageTest image({"audio:20:440"});
    ASSERT_TRUE(image.ok());
    const QString d = image.dossier();
    QDir().mkpath(d + QStringLiteral("/run"));
    QDir().mkpath(d + QStringLiteral("/config"));
    QProcess serveur;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), d + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), d + QStringLiteral("/config"));
    serveur.setProcessEnvironment(env);
    serveur.setProcessChannelMode(QProcess::MergedChannels);
    serveur.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
                   QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                   QStringLiteral("--load=module-null-sink sink_name=s rate=44100 channels=2"),
                   QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                       d + QStringLiteral("/native")});
    if (!serveur.waitForStarted(5000))
        GTEST_SKIP() << "pulseaudio cannot be started here";
    ASSERT_TRUE(attendre([&] { return QFile::exists(d + QStringLiteral("/native")); }));
    const QByteArray ancien = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + d.toUtf8() + "/native");
    {
        auto device = player::makeCdDevice();
        device->setFileName(image.fichier());
        device->setCommand(QStringLiteral("Open"));
        device->setCommand(QStringLiteral("Play"));
        ASSERT_TRUE(attendre([&] { return Tmsf(device->position()).enSecondes() >= 0.3; }));
        serveur.kill();
        serveur.waitForFinished(5000);
        EXPECT_TRUE(attendre([&] { return device->position() == 0; }));
        for (const char* c : {"Pause", "Play", "Next", "Stop", "Close"})
            EXPECT_NO_THROW(device->setCommand(QString::fromLatin1(c)));
    } // the device ends its threads here
    if (ancien.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", ancien);
}

// A jump made while paused flushes the stream; when play goes on, what was heard of the new
// stretch grows from nothing with the time gone by, whatever the earlier stretch had played.
TEST(Pulse, AfterAJumpWhilePausedTheNewStretchIsNotHeardAheadOfTime) {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no sound server for the tests (run through tools/test)";
    const std::vector<int16_t> son(44100 / 5 * 2, 1000); // a fifth of a second
    for (int avantMs : {60, 140}) {
        SCOPED_TRACE(avantMs);
        player::SortiePulse sortie;
        ASSERT_TRUE(sortie.ouvrir());
        sortie.suspendre(false);
        ASSERT_EQ(sortie.ecrire(son.data(), son.size() / 2), son.size() / 2);
        QThread::msleep(avantMs); // the earlier stretch plays for a while,
        sortie.suspendre(true);   // is paused,
        sortie.vider();           // and left for another,
        ASSERT_EQ(sortie.ecrire(son.data(), son.size() / 2), son.size() / 2);
        QElapsedTimer t;
        t.start();
        sortie.suspendre(false); // which plays on.
        int64_t enAvance = 0;    // the most taken as heard ahead of the time gone by, in frames
        while (t.elapsed() < 300) {
            const int64_t n = sortie.entendues();
            enAvance = std::max<int64_t>(enAvance, n - t.elapsed() * 44100 / 1000);
            QThread::msleep(5);
        }
        EXPECT_LE(enAvance, 441) << "frames taken as heard before they could be";
        EXPECT_TRUE(attendre([&] { return sortie.entendues() == int64_t(son.size() / 2); }));
        sortie.fermer();
    }
}

// Read often while playing straight through, the position runs on by itself; whatever stops the
// stream stops it too, and sound written after it ran dry is not taken as heard ahead of time.
TEST(Pulse, ThePositionStopsWithTheStream) {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no sound server for the tests (run through tools/test)";
    const std::vector<int16_t> son(2 * 44100 * 2, 1000); // two seconds
    const int64_t trames = int64_t(son.size() / 2);
    for (const bool tenu : {true, false}) {
        SCOPED_TRACE(tenu ? "held" : "run dry");
        player::SortiePulse sortie;
        ASSERT_TRUE(sortie.ouvrir());
        sortie.suspendre(false);
        ASSERT_EQ(sortie.ecrire(son.data(), size_t(trames)), size_t(trames));
        // Read as the window and the media controls read it, until most of it is heard.
        ASSERT_TRUE(attendre([&] {
            QThread::msleep(20);
            return sortie.entendues() >= trames * 3 / 4;
        }));
        if (tenu) {
            sortie.suspendre(true);
            const int64_t n = sortie.entendues();
            QThread::msleep(300);
            EXPECT_LE(sortie.entendues() - n, 441) << "the position ran on while held";
        } else {
            ASSERT_TRUE(attendre([&] { return sortie.entendues() == trames; }));
            QThread::msleep(300); // dry for a while
            QElapsedTimer t;
            t.start();
            ASSERT_EQ(sortie.ecrire(son.data(), size_t(trames)), size_t(trames));
            const int64_t enAvance = sortie.entendues() - trames - t.elapsed() * 44100 / 1000;
            EXPECT_LE(enAvance, 441) << "frames taken as heard before they could be";
        }
        sortie.fermer();
    }
}
