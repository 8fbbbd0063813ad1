// The end of the session: the signals that logout, shutdown and a closed terminal send run
// the normal unload once, in the window and in the real program.
#include "app/FinDeSession.h"
#include "tests/support/Harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using testing_support::Harness;

namespace {

const std::pair<int, const char*> Signaux[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

QByteArray lire(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True once the process catches the three signals (its handlers are in place).
bool attrape(qint64 pid) {
    const QList<QByteArray> lignes = lire(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
    for (const QByteArray& l : lignes)
        if (l.startsWith("SigCgt:")) {
            const qulonglong masque = l.mid(7).trimmed().toULongLong(nullptr, 16);
            const qulonglong voulus =
                (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGHUP - 1));
            return (masque & voulus) == voulus;
        }
    return false;
}

} // namespace

TEST(FinDeSession, SignalRunsTheUnloadOnceWithTheVolumeJustSet) {
    for (const auto& [numero, nom] : Signaux) {
        SCOPED_TRACE(nom);
        Harness h;
        app::Main& m = h.start();
        app::FinDeSession fin(m);
        int unloads = 0;
        QObject::connect(&m, &app::Main::unloaded, [&] { ++unloads; });
        m.txtvolume->setText(QStringLiteral("37"));
        h.deviceLog.clear();
        // The second signal comes while the first is still pending: it changes nothing.
        ::kill(::getpid(), numero);
        ::kill(::getpid(), numero);
        const QDeadlineTimer limite(5000);
        while (unloads == 0 && !limite.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ::kill(::getpid(), numero); // and one after the unload
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        EXPECT_EQ(unloads, 1);
        EXPECT_EQ(h.deviceLog, (QStringList{QStringLiteral("Stop"), QStringLiteral("Close")}));
        EXPECT_TRUE(lire(h.settingsFile()).contains("\r\nVolume=37\r\n"));
        EXPECT_TRUE(h.box.shown.empty());
    }
}

TEST(FinDeSession, SignalAfterAnAcceptedUpdateOfferWritesNothing) {
    Harness h;
    app::Main& m = h.start();
    app::FinDeSession fin(m);
    m.markEndedAtOnce();
    ::kill(::getpid(), SIGTERM);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_FALSE(m.isUnloaded());
    EXPECT_FALSE(QFile::exists(h.settingsFile()));
}

// The real program: each signal ends it with status 0 after writing its settings. The file
// it starts with has none of the save's comment lines, so that only the save brings them.
TEST(FinDeSession, RealProgramEndsWithStatusZeroAndSavedSettings) {
    for (const auto& [numero, nom] : Signaux) {
        SCOPED_TRACE(nom);
        QTemporaryDir dir;
        const QString reglages =
            dir.path() + QStringLiteral("/config/Brumo Rerezazarada/Vorlak v2.ini");
        QDir().mkpath(dir.path() + QStringLiteral("/config/Brumo Rerezazarada"));
        {
            QFile f(reglages);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Brumo - Vorlak v2.0 - Config]\r\nLangue=English\r\nUpdateAtStart=False\r\n"
                    "Volume=37\r\n");
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No bus: a player of another test there would take the launch over.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/no-bus"));
        // No sound server either: it would set the shared sink's volume under the tests that
        // hold the sink.
        env.insert(QStringLiteral("PULSE_SERVER"),
                   QStringLiteral("unix:") + dir.path() + QStringLiteral("/no-pulse"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VORLAK_BINARY_DIR "/bin/vorlak"), {});
        ASSERT_TRUE(p.waitForStarted());
        const QDeadlineTimer pret(20000);
        while (!attrape(p.processId()) && !pret.hasExpired())
            QThread::msleep(20);
        ASSERT_TRUE(attrape(p.processId()));
        ::kill(static_cast<pid_t>(p.processId()), numero);
        ::kill(static_cast<pid_t>(p.processId()), numero);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QByteArray saved = lire(reglages);
        EXPECT_TRUE(saved.startsWith("# Vorlak v2. Configuration\r\n"));
        EXPECT_TRUE(saved.contains("\r\nLangue=English\r\n"));
        EXPECT_TRUE(saved.contains("\r\nVolume=37\r\n"));
    }
}
