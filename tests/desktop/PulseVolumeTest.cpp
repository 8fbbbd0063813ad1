// The master volume against a real sound server: the null sink of the test run.
#include "app/Volume.h"
#include "platform/LinuxServices.h"
#include "settings/Reglages.h"
#include "tests/desktop/Outils.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

using namespace desktop_tests;
using testing_support::Harness;

namespace {

const QString Sink = QStringLiteral("nullsink");

QString pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The raw volume of each channel of the sink, read by the sound server's own tool.
std::vector<quint32> volumeDuPuits() {
    std::vector<quint32> v;
    static const QRegularExpression channel(QStringLiteral(":\\s*(\\d+)\\s*/\\s*\\d+%"));
    const QString text = pactl({QStringLiteral("get-sink-volume"), Sink});
    for (auto it = channel.globalMatch(text.section(QLatin1Char('\n'), 0, 0)); it.hasNext();)
        v.push_back(it.next().captured(1).toUInt());
    return v;
}

bool muet() {
    return pactl({QStringLiteral("get-sink-mute"), Sink}).contains(QStringLiteral("yes"));
}

void reglerPuits(quint32 value) {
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

class PulseVolume : public testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || volumeDuPuits().size() < 2)
            GTEST_SKIP() << "no test sound server with a stereo sink \"nullsink\"";
        mixer_ = platform::makePulseMixer();
        h_.services.mixer = mixer_.get();
    }
    // Others play through the same sink: leave it at full volume.
    void TearDown() override { reglerPuits(65536); }

    // The sink at every channel, with a different value first so that a change shows.
    void avant(quint32 value = 12345) {
        reglerPuits(value);
        ASSERT_EQ(volumeDuPuits(), std::vector<quint32>(2, value));
    }

    std::unique_ptr<platform::Mixer> mixer_;
    Harness h_;
};

} // namespace

TEST_F(PulseVolume, EveryChannelTakesTheValueAndTheServerConfirms) {
    for (quint32 value : {0u, 655u, 32768u, 65535u, 65536u}) {
        SCOPED_TRACE(value);
        avant();
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(mixer_->setVolume(value));
        std::printf("set %u: confirmed after %lld ms\n", value,
                    static_cast<long long>(t.elapsed()));
        EXPECT_EQ(volumeDuPuits(), std::vector<quint32>(2, value));
        EXPECT_FALSE(muet());
    }
    // A value the server cannot hold is refused, and the sink keeps its volume.
    avant();
    EXPECT_FALSE(mixer_->setVolume(0xFFFFFFFFu));
    EXPECT_EQ(volumeDuPuits(), std::vector<quint32>(2, 12345));
}

TEST_F(PulseVolume, TheBoxSetsTheSinkVolume) {
    app::Main& m = h_.start();
    const struct {
        const char* why;
        std::function<void()> act;
        const char* shown;
        quint32 sink;
        std::vector<int> errors;
    } cases[] = {
        {"typing 150",
         [&] {
             m.txtvolume->selectAll();
             QTest::keyClicks(m.txtvolume, QStringLiteral("150"));
         },
         "100",
         65536,
         {}},
        {"empty box", [&] { m.txtvolume->clear(); }, "0", 0, {}},
        {"set to -5", [&] { m.txtvolume->setText(QStringLiteral("-5")); }, "0", 0, {}},
        {"half", [&] { m.txtvolume->setText(QStringLiteral("50")); }, "50", 32768, {}},
        {"saved 150",
         [&] {
             settings::Reglages.Volume = 150;
             app::EtapeVolume(m);
         },
         "100",
         65536,
         {}},
        {"saved -5",
         [&] {
             settings::Reglages.Volume = -5;
             app::EtapeVolume(m);
         },
         "0",
         0,
         {}},
        {"+ from 98",
         [&] {
             m.txtvolume->setText(QStringLiteral("98"));
             reglerPuits(12345);
             QTest::mousePress(m.volp, Qt::LeftButton);
         },
         "100",
         65536,
         {}},
        {"+ with Shift from 98",
         [&] {
             m.txtvolume->setText(QStringLiteral("98"));
             reglerPuits(12345);
             QTest::mousePress(m.volp, Qt::LeftButton, Qt::ShiftModifier);
         },
         "99",
         64881,
         {}},
        {"- from 3",
         [&] {
             m.txtvolume->setText(QStringLiteral("3"));
             reglerPuits(12345);
             QTest::mousePress(m.volm, Qt::LeftButton);
         },
         "0",
         0,
         {}},
        {"- with Shift from 3",
         [&] {
             m.txtvolume->setText(QStringLiteral("3"));
             reglerPuits(12345);
             QTest::mousePress(m.volm, Qt::LeftButton, Qt::ShiftModifier);
         },
         "2",
         1311,
         {}},
        {"abc", [&] { m.txtvolume->setText(QStringLiteral("abc")); }, "abc", 12345, {20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        m.txtvolume->setText(QStringLiteral("7"));
        avant();
        h_.box.shown.clear();
        c.act();
        EXPECT_EQ(m.txtvolume->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(volumeDuPuits(), std::vector<quint32>(2, c.sink));
        EXPECT_FALSE(muet());
        EXPECT_EQ(identifiants(h_.box), c.errors);
    }
}

TEST_F(PulseVolume, NoServerOrASilentOneGivesFalseWithoutAMessage) {
    QTemporaryDir dir;
    QLocalServer silent; // accepts the connection and never answers
    ASSERT_TRUE(silent.listen(dir.path() + QStringLiteral("/silent")));
    const struct {
        const char* why;
        QByteArray address;
    } cases[] = {
        {"missing socket", "unix:" + QFile::encodeName(dir.path()) + "/none"},
        {"silent server", "unix:" + QFile::encodeName(silent.fullServerName())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        avant();
        AutreServeur autre(c.address);
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(mixer_->setVolume(32768));
        RecordProperty(std::string(c.why) + " ms", int(t.elapsed()));
        std::printf("%s: false after %lld ms\n", c.why, static_cast<long long>(t.elapsed()));
        // Through the window: the box works, nothing is shown.
        app::Main& m = h_.main ? *h_.main : h_.start();
        m.txtvolume->setText(QStringLiteral("42"));
        EXPECT_EQ(m.txtvolume->text(), QStringLiteral("42"));
        EXPECT_TRUE(h_.box.shown.empty());
    }
    EXPECT_EQ(volumeDuPuits(), std::vector<quint32>(2, 12345));
}
