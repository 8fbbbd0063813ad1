// Opening a disc the way desktop users do, heard on a private null sink: the program started
// with an image plays it at once, and a second launch hands its image to the first.
#include "app/CommandLine.h"
#include "player/Peripherique.h"
#include "tests/player/Images.h"
#include "tests/player/Puit.h"
#include "tests/support/Harness.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <gtest/gtest.h>

using testing_support::Harness;

namespace {

// Tests that need sound skip unless PULSE_SERVER is set.
bool avecSon() {
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

// Records the sink for a while and gives the pitch heard.
int entendu(PuitPrive& puit, const QString& fichier, int ms) {
    // Waits until the file passes a size showing the recording has really begun, notes that size,
    // then records for ms more.
    puit.enregistrer(fichier);
    attendre([&] { return QFileInfo(fichier).size() > 17640; }); // recording for real
    const qint64 avant = QFileInfo(fichier).size();
    QThread::msleep(ulong(ms));
    puit.arreter();
    const auto s = lire(fichier);
    // The measure starts past the part written before the sleep. It is taken only if enough
    // samples lie beyond that start; otherwise the function returns 0, which fails any pitch
    // check.
    const size_t debut = size_t(avant) / 4;
    return s.size() / 2 > debut + 4410 ? hauteur(s, debut, s.size() / 2 - debut) : 0;
}

} // namespace

// A relative argument parsed from the image's folder must become the image's absolute path. The
// current folder is restored before the window starts, so nothing later depends on it.
TEST(Lancement, StartedWithAnImageItPlaysWithoutAClickAndTheCaptionShowsTheTrack) {
    if (!avecSon())
        GTEST_SKIP() << "no sound server for the tests (run through tools/test)";
    ImageTest image({"audio:20:440"});
    ASSERT_TRUE(image.ok());
    PuitPrive puit;
    ASSERT_TRUE(puit.ok());
    const QString avant = QDir::currentPath();
    QDir::setCurrent(image.dossier());
    const QByteArray arg = "disque.cue"; // relative, as typed in a terminal
    char nom[] = "vorlak";
    char* argv[] = {nom, const_cast<char*>(arg.constData())};
    const app::CommandLine cl = app::parseCommandLine(2, argv);
    QDir::setCurrent(avant);
    ASSERT_EQ(cl.discs, QStringList{image.chemin()});

    Harness h;
    h.installLanguages();
    // The real CD device factory makes the image actually play into the private sink.
    h.services.makeCdDevice = player::makeCdDevice;
    app::Main& m = h.start();
    // ouvrirDisques is called directly with the parsed discs, without any click.
    m.ouvrirDisques(cl.discs); // what the program does after its load
    EXPECT_EQ(m.cbchoix->currentText(), image.chemin());
    // Waits until the position passes one second, so playback is really advancing before the state
    // and caption are checked.
    ASSERT_TRUE(attendre([&] { return Tmsf(m.test->position()).enSecondes() >= 1.0; }));
    EXPECT_EQ(etat(*m.test).state, platform::CdSnapshot::State::Playing);
    ASSERT_TRUE(attendre([&] { return m.windowTitle() == QStringLiteral("Vorlak - Piste  1"); }))
        << m.windowTitle().toStdString();
    // The image's 440 tone must be heard within 5 of that pitch.
    EXPECT_NEAR(entendu(puit, image.dossier() + QStringLiteral("/heard.raw"), 1000), 440, 5);
    EXPECT_TRUE(h.box.shown.empty());
    h.close();
}

namespace {

// A session bus of the test's own, so that no other test's player owns the name.
class BusPrive {
  public:
    // Starts a private bus daemon that prints its address as its first line of output. The
    // connection name is built from this object's address, so two instances never share a name.
    BusPrive() {
        demon_.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        // If the daemon does not start or print within 5 s, the address stays empty, no connection
        // is made, and ok() is false.
        if (demon_.waitForStarted(5000) && demon_.waitForReadyRead(5000))
            adresse_ = QString::fromLocal8Bit(demon_.readLine()).trimmed();
        if (!adresse_.isEmpty())
            bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
                adresse_, QStringLiteral("lancement-%1").arg(quintptr(this))));
    }
    // The connection object is dropped before disconnecting by its name, then the daemon is
    // killed.
    ~BusPrive() {
        if (bus_) {
            const QString nom = bus_->name();
            bus_.reset();
            QDBusConnection::disconnectFromBus(nom);
        }
        demon_.kill();
        demon_.waitForFinished(5000);
    }
    // Callers check ok() before bus(), proprietaire or statut, which all use the connection.
    bool ok() const { return bus_ && bus_->isConnected(); }
    QString adresse() const { return adresse_; }
    QDBusConnection& bus() { return *bus_; }

    // The process that owns the name, or 0.
    qint64 proprietaire(const QString& nom) {
        const auto r = bus_->interface()->servicePid(nom);
        return r.isValid() ? qint64(r.value()) : 0;
    }
    // Reads the MPRIS PlaybackStatus property through Properties.Get. It returns an empty string
    // when the reply has no arguments, as with an error reply.
    QString statut(const QString& nom) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            nom, QStringLiteral("/org/mpris/MediaPlayer2"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        m << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
        const QDBusMessage r = bus_->call(m);
        return r.arguments().isEmpty()
                   ? QString()
                   : r.arguments().first().value<QDBusVariant>().variant().toString();
    }

  private:
    QProcess demon_;
    QString adresse_;
    std::unique_ptr<QDBusConnection> bus_;
};

// The name the running program is expected to own on the private bus.
const QString Nom = QStringLiteral("org.mpris.MediaPlayer2.vorlak");

} // namespace

// The first launch plays a 440 image, and help or version launches answer by themselves. A second
// launch, given a relative path from another folder, ends with 0 while the first switches to the
// 660 image. Quit over the bus then ends the first.
TEST(Lancement, ASecondLaunchHandsItsImageToTheFirstAndEnds) {
    if (!avecSon())
        GTEST_SKIP() << "no sound server for the tests (run through tools/test)";
    ImageTest premiere({"audio:60:440"}), seconde({"audio:60:660"});
    ASSERT_TRUE(premiere.ok() && seconde.ok());
    PuitPrive puit;
    ASSERT_TRUE(puit.ok());
    BusPrive bus;
    ASSERT_TRUE(bus.ok());

    // Settings without the update check, in a folder of the run's own.
    QTemporaryDir config;
    // UpdateAtStart=False keeps the update check out of the run.
    QDir(config.path()).mkpath(QStringLiteral("Brumo Rerezazarada"));
    {
        QFile f(config.path() + QStringLiteral("/Brumo Rerezazarada/Vorlak v2.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Brumo - Vorlak v2.0 - Config]\r\nLangue=Francais\r\nUpdateAtStart=False\r\n"
                "Volume=50\r\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both launches get the private bus, so the second finds the first there.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.adresse());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess un;
    un.setProcessEnvironment(env);
    un.setProcessChannelMode(QProcess::ForwardedChannels);
    un.start(QStringLiteral(VORLAK_EXE), {premiere.chemin()});
    ASSERT_TRUE(un.waitForStarted(5000));
    // Waits up to 20 s until the first launch reports Playing under the name.
    ASSERT_TRUE(attendre([&] { return bus.statut(Nom) == QLatin1String("Playing"); }, 20000));
    EXPECT_EQ(bus.proprietaire(Nom), un.processId());
    EXPECT_NEAR(entendu(puit, premiere.dossier() + QStringLiteral("/un.raw"), 800), 440, 5);

    // Help and version are answered by the launch itself.
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VORLAK_EXE), {QLatin1String(option), seconde.chemin()});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_FALSE(p.readAllStandardOutput().isEmpty());
    }
    QThread::msleep(300);
    EXPECT_NEAR(entendu(puit, premiere.dossier() + QStringLiteral("/aide.raw"), 800), 440, 5);

    // The second, from another folder, with a relative path.
    QProcess deux;
    deux.setProcessEnvironment(env);
    deux.setProcessChannelMode(QProcess::ForwardedChannels);
    // The working folder gives the relative disque.cue its meaning.
    deux.setWorkingDirectory(seconde.dossier());
    deux.start(QStringLiteral(VORLAK_EXE), {QStringLiteral("disque.cue")});
    ASSERT_TRUE(deux.waitForFinished(20000));
    EXPECT_EQ(deux.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(deux.exitCode(), 0);

    // The first process is still running and still owns the name, and it now plays the second
    // image.
    EXPECT_EQ(un.state(), QProcess::Running);
    EXPECT_EQ(bus.proprietaire(Nom), un.processId());
    ASSERT_TRUE(attendre([&] { return bus.statut(Nom) == QLatin1String("Playing"); }, 5000));
    QThread::msleep(500); // the new stretch reaches the sink
    EXPECT_NEAR(entendu(puit, seconde.dossier() + QStringLiteral("/deux.raw"), 800), 660, 5);

    // Quit through the media controls: the normal unload.
    bus.bus().call(QDBusMessage::createMethodCall(Nom, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                  QStringLiteral("org.mpris.MediaPlayer2"),
                                                  QStringLiteral("Quit")));
    EXPECT_TRUE(un.waitForFinished(10000));
    EXPECT_EQ(un.exitCode(), 0);
}
