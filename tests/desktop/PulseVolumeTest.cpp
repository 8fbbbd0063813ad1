// The master volume against a real sound server: the null sink of the test run.
#include "tests/desktop/Puits.h"
#include "tests/support/Sandbox.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace puits;
using PulseVolume = PulseVolumeBase<testing_support::Sandbox>;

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

TEST_F(PulseVolume, NoServerOrASilentOneGivesFalseWithoutAMessage) {
    chaqueServeurMuet([&](const char* why) {
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(mixer_->setVolume(32768));
        RecordProperty(std::string(why) + " ms", int(t.elapsed()));
        std::printf("%s: false after %lld ms\n", why, static_cast<long long>(t.elapsed()));
        EXPECT_TRUE(h_.box.shown.empty());
    });
}
