// The master volume as the mixer receives it.
#include "desktop/Volume.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <vector>

using testing_support::Sandbox;
using Values = std::vector<quint32>;

TEST(Volume, LevelsAreScaledRoundedAndBounded) {
    Sandbox h;
    const struct {
        qint32 level;
        bool sent;
        quint32 value;
    } cases[] = {
        {-1, false, 0},        {0, true, 0},       {1, true, 655},  {50, true, 32768},
        {99, true, 64881},     {100, true, 65536}, {101, false, 0}, {-2147483647 - 1, false, 0},
        {2147483647, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        for (bool accepted : {true, false}) {
            h.mixer.values.clear();
            h.mixer.answer = accepted;
            EXPECT_EQ(desktop::ReglerVolume(c.level), c.sent && accepted);
            EXPECT_EQ(h.mixer.values, c.sent ? Values{c.value} : Values{});
        }
    }
    h.services.mixer = nullptr; // no sound system at all
    EXPECT_FALSE(desktop::ReglerVolume(50));
    EXPECT_TRUE(h.box.shown.empty());
}
