// The volume box and its buttons, as the mixer receives them.
#include "app/Volume.h"
#include "platform/Erreur.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"
#include "tests/desktop/Outils.h"
#include "tests/support/Harness.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace desktop_tests;
using testing_support::Harness;
using Values = std::vector<quint32>;

namespace {
// Levels as the mixer receives them: 65536 is 100 %.
constexpr quint32 L0 = 0, L5 = 3277, L42 = 27525, L99 = 64881, L100 = 65536;

// A sound library that cannot be reached: every change raises.
class MixerEnErreur : public platform::Mixer {
  public:
    bool setVolume(quint32) override { platform::raise(platform::ErrNum::FileNotFound, "mixer"); }
};
} // namespace

TEST(Volume, TextSetInTheBoxIsBoundedThenApplied) {
    Harness h;
    app::Main& m = h.start();
    const struct {
        const char* text;
        const char* shown;
        Values sent;
        std::vector<int> errors;
    } cases[] = {
        {"42", "42", {L42}, {}},
        // A bounded or emptied box sends its final value twice (nested, then outer).
        {"150", "100", {L100, L100}, {}},
        {"", "0", {L0, L0}, {}},
        {"-5", "0", {L0, L0}, {}},
        {" 99 ", " 99 ", {L99}, {}},
        {"98.5", "98.5", {64225}, {}}, // rounded half to even
        {"99.5", "99.5", {L100}, {}},
        {"100.4", "100", {L100, L100}, {}},
        {"12a", "12a", {}, {20}},
        {"abc", "abc", {}, {20}},
        {"-", "-", {}, {20}},
        {"+", "+", {}, {20}},
        {".", ".", {}, {20}},
        // Not clamped: only the leading number is read for that.
        {"500x", "100", {L100, L100}, {}},
        {"-5x", "0", {L0, L0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        m.txtvolume->setText(QStringLiteral("7")); // a known start
        h.mixer.values.clear();
        h.box.shown.clear();
        m.txtvolume->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(m.txtvolume->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(h.mixer.values, c.sent);
        EXPECT_EQ(identifiants(h.box), c.errors);
    }
}

TEST(Volume, TypingPassesThroughEachIntermediateText) {
    Harness h;
    app::Main& m = h.start();
    const struct {
        const char* keys;
        const char* shown;
        Values sent;
        std::vector<int> errors;
    } cases[] = {
        {"150", "100", {655, 9830, L100, L100}, {}},
        {"-5a", "5", {L5}, {}},            // digits only: no sign, no letter
        {"0000", "000", {L0, L0, L0}, {}}, // at most three characters are typed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        m.txtvolume->setText(QStringLiteral("7"));
        m.txtvolume->selectAll(); // the first key replaces it
        h.mixer.values.clear();
        h.box.shown.clear();
        QTest::keyClicks(m.txtvolume, QString::fromLatin1(c.keys));
        EXPECT_EQ(m.txtvolume->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(h.mixer.values, c.sent);
        EXPECT_EQ(identifiants(h.box), c.errors);
    }
}

TEST(Volume, PlusAndMinusStepByFiveOrByOneWithShiftAlone) {
    Harness h;
    app::Main& m = h.start();
    const struct {
        const char* from;
        bool plus;
        Qt::MouseButton button;
        Qt::KeyboardModifiers keys;
        const char* shown;
        Values sent;
    } cases[] = {
        {"98", true, Qt::LeftButton, Qt::ShiftModifier, "99", {L99}},
        {"98", true, Qt::LeftButton, Qt::NoModifier, "100", {L100, L100}},
        {"3", false, Qt::LeftButton, Qt::NoModifier, "0", {L0, L0}},
        {"3", false, Qt::LeftButton, Qt::ShiftModifier, "2", {1311}},
        {"50", true, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, "55", {36045}},
        {"50", true, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier, "55", {36045}},
        {"50", false, Qt::LeftButton, Qt::ControlModifier, "45", {29491}},
        {"50", true, Qt::RightButton, Qt::ShiftModifier, "51", {33423}},
        {"50", false, Qt::MiddleButton, Qt::NoModifier, "45", {29491}},
        {"abc", true, Qt::LeftButton, Qt::NoModifier, "5", {L5}},
        {"12.5", true, Qt::LeftButton, Qt::ShiftModifier, "13.5", {9175}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.plus ? " +" : " -"));
        m.txtvolume->setText(QString::fromLatin1(c.from));
        h.mixer.values.clear();
        h.box.shown.clear();
        QTest::mousePress(c.plus ? m.volp : m.volm, c.button, c.keys);
        QTest::mouseRelease(c.plus ? m.volp : m.volm, c.button, c.keys);
        EXPECT_EQ(m.txtvolume->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(h.mixer.values, c.sent);
    }
    // Pressed otherwise than by the mouse (keyboard, assistive technology), each steps once.
    m.txtvolume->setText(QStringLiteral("50"));
    h.mixer.values.clear();
    m.volp->click();
    EXPECT_EQ(m.txtvolume->text(), QStringLiteral("55"));
    QTest::keyClick(m.volm, Qt::Key_Space);
    EXPECT_EQ(m.txtvolume->text(), QStringLiteral("50"));
    EXPECT_EQ(h.mixer.values, (Values{36045, 32768}));
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Volume, StartUpPutsTheSavedVolumeInTheBoxThenAppliesIt) {
    Harness h;
    app::Main& m = h.start();
    const struct {
        qint16 saved;
        const char* shown;
        Values sent;
    } cases[] = {
        {54, "54", {35389}},              // the design text: no change event
        {75, "75", {49152, 49152}},       // change event, then the stage itself
        {150, "100", {L100, L100, L100}}, // bounded by the nested change
        {-5, "0", {L0, L0, L0}},
        {0, "0", {L0, L0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        m.txtvolume->setText(QStringLiteral("54"));
        h.mixer.values.clear();
        settings::Reglages.Volume = c.saved;
        app::EtapeVolume(m);
        EXPECT_EQ(m.txtvolume->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(h.mixer.values, c.sent);
    }
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Volume, RefusedOrMissingMixerShowsNothingAndTheBoxStillWorks) {
    Harness h;
    h.mixer.answer = false;
    app::Main& m = h.start();
    m.txtvolume->setText(QStringLiteral("150"));
    QTest::mousePress(m.volm, Qt::LeftButton);
    EXPECT_EQ(m.txtvolume->text(), QStringLiteral("95"));
    h.services.mixer = nullptr;
    QTest::mousePress(m.volm, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(m.txtvolume->text(), QStringLiteral("94"));
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Volume, AnErrorOfTheMixerGoesToTheHandlerThatSetTheVolume) {
    const struct {
        const char* why;
        const char* saved; // empty: no settings file, the default volume
        std::vector<int> errors;
    } cases[] = {
        // The box changes: its own handler reports, then the stage ends the load.
        {"default volume", "", {20, 8}},
        {"saved 150", "150", {20, 20, 8}}, // bounded: the nested run, then the outer one
        // The design text: no change, only the stage's own call.
        {"saved 54", "54", {8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Harness h;
        MixerEnErreur mixer;
        h.services.mixer = &mixer;
        if (*c.saved)
            ecrireAnsi(h.settingsFile(), QStringLiteral("[") + settings::SectionReglages +
                                             QStringLiteral("]\nLangue=Francais\n"
                                                            "UpdateAtStart=False\nVolume=") +
                                             QLatin1String(c.saved) + QStringLiteral("\n"));
        h.start();
        EXPECT_EQ(identifiants(h.box), c.errors);
        EXPECT_EQ(numeros(h.box), std::vector<int>(c.errors.size(), 53));
        // The stages after the volume did not run.
        EXPECT_TRUE(settings::FichierLangue.isEmpty());
    }
    // Once running, the box and its buttons report under the change handler.
    Harness h;
    MixerEnErreur mixer;
    h.services.mixer = &mixer;
    app::Main& m = h.start(false);
    const std::function<void()> acts[] = {
        [&] { m.txtvolume->setText(QStringLiteral("30")); },
        [&] { QTest::mousePress(m.volp, Qt::LeftButton); },
        [&] { QTest::mousePress(m.volm, Qt::LeftButton); },
    };
    for (const auto& act : acts) {
        h.box.shown.clear();
        act();
        EXPECT_EQ(identifiants(h.box), std::vector<int>{20});
    }
    EXPECT_EQ(m.txtvolume->text(), QStringLiteral("30"));
}
