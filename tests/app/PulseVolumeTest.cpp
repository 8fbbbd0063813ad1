// The volume box against a real sound server: the null sink of the test run.
#include "app/Volume.h"
#include "settings/Reglages.h"
#include "tests/desktop/Outils.h"
#include "tests/desktop/Puits.h"
#include "tests/support/Harness.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace desktop_tests;
using namespace puits;
using PulseVolume = PulseVolumeBase<testing_support::Harness>;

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

// A server that cannot answer: the box works all the same, and nothing is shown.
TEST_F(PulseVolume, NoServerOrASilentOneLeavesTheBoxWorkingWithoutAMessage) {
    chaqueServeurMuet([&](const char*) {
        app::Main& m = h_.main ? *h_.main : h_.start();
        m.txtvolume->setText(QStringLiteral("42"));
        EXPECT_EQ(m.txtvolume->text(), QStringLiteral("42"));
        EXPECT_TRUE(h_.box.shown.empty());
    });
}
