#pragma once
// The master volume against the test run's sound server: its null sink "nullsink", read and
// set by the server's own tool, and servers that cannot answer.
#include "platform/LinuxServices.h"

#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace puits {

inline const QString Sink = QStringLiteral("nullsink");

inline QString pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The raw volume of each channel of the sink.
inline std::vector<quint32> volumeDuPuits() {
    std::vector<quint32> v;
    static const QRegularExpression channel(QStringLiteral(":\\s*(\\d+)\\s*/\\s*\\d+%"));
    const QString text = pactl({QStringLiteral("get-sink-volume"), Sink});
    for (auto it = channel.globalMatch(text.section(QLatin1Char('\n'), 0, 0)); it.hasNext();)
        v.push_back(it.next().captured(1).toUInt());
    return v;
}

inline bool muet() {
    return pactl({QStringLiteral("get-sink-mute"), Sink}).contains(QStringLiteral("yes"));
}

inline void reglerPuits(quint32 value) {
    pactl({QStringLiteral("set-sink-volume"), Sink, QString::number(value)});
}

// Points the process at another sound server for a while.
class AutreServeur {
  public:
    explicit AutreServeur(const QByteArray& address) : old_(qgetenv("PULSE_SERVER")) {
        qputenv("PULSE_SERVER", address);
    }
    ~AutreServeur() { qputenv("PULSE_SERVER", old_); }

  private:
    QByteArray old_;
};

// Servers that never answer: a socket nobody listens on, and one that accepts the connection
// and says nothing.
struct ServeursMuets {
    struct Cas {
        const char* why;
        QByteArray address;
    };
    ServeursMuets() {
        if (!silent.listen(dir.path() + QStringLiteral("/silent")))
            qFatal("cannot listen");
        cases = {{"missing socket", "unix:" + QFile::encodeName(dir.path()) + "/none"},
                 {"silent server", "unix:" + QFile::encodeName(silent.fullServerName())}};
    }
    QTemporaryDir dir;
    QLocalServer silent;
    std::vector<Cas> cases;
};

// The real mixer on that server in a sandbox (or the window's harness); the sink is left at
// full volume for the others who play through it.
template <class Bac> class PulseVolumeBase : public testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || volumeDuPuits().size() < 2)
            GTEST_SKIP() << "no test sound server with a stereo sink \"nullsink\"";
        mixer_ = platform::makePulseMixer();
        h_.services.mixer = mixer_.get();
    }
    void TearDown() override { reglerPuits(65536); }

    // The sink at every channel, with a different value first so that a change shows.
    void avant(quint32 value = 12345) {
        reglerPuits(value);
        ASSERT_EQ(volumeDuPuits(), std::vector<quint32>(2, value));
    }

    // Runs the body with the process pointed at each server that never answers, the sink set
    // as avant() does; the sink keeps that volume.
    template <class Body> void chaqueServeurMuet(Body body) {
        ServeursMuets muets;
        for (const auto& c : muets.cases) {
            SCOPED_TRACE(c.why);
            avant();
            AutreServeur autre(c.address);
            body(c.why);
        }
        EXPECT_EQ(volumeDuPuits(), std::vector<quint32>(2, 12345));
    }

    std::unique_ptr<platform::Mixer> mixer_;
    Bac h_;
};

} // namespace puits
