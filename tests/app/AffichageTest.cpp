// The track and time display, driven by the CD device's status event.
#include "settings/Langue.h"
#include "tests/settings/Outils.h"
#include "tests/support/Harness.h"

#include <gtest/gtest.h>

using testing_support::Harness;

namespace {

qint32 tmsf(int track, int minutes, int seconds, int frames = 0) {
    return static_cast<qint32>(quint32(track) | quint32(minutes) << 8 | quint32(seconds) << 16 |
                               quint32(frames) << 24);
}

app::Main& demarrer(Harness& h, const QByteArray& langue) {
    h.installLanguages();
    outils::ecrire(h.settingsFile(), "[Brumo - Vorlak v2.0 - Config]\r\nLangue=" + langue +
                                         "\r\nUpdateAtStart=False\r\nVolume=50\r\n");
    return h.start();
}

} // namespace

TEST(Affichage, TrackAndTimeFromThePosition) {
    Harness h;
    app::Main& m = demarrer(h, "Francais");
    // Before the first event: the initial texts.
    EXPECT_EQ(m.Label1->text(), QStringLiteral("Piste "));
    EXPECT_EQ(m.Label2->text(), QStringLiteral("Durée"));
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Vorlak"));
    struct Case {
        qint32 position;
        const char *track, *time;
    };
    const Case cases[] = {
        {tmsf(12, 10, 0), " 12", "10 : 00"},
        {tmsf(1, 0, 5), " 1", "00 : 05"},
        {0, " 0", "00 : 00"},
        {tmsf(3, 4, 7, 74), " 3", "04 : 07"},
        {tmsf(3, 4, 7, 0xFF), " 3", "04 : 07"}, // a frames byte that makes the value negative
        {tmsf(99, 59, 59, 0x80), " 99", "59 : 59"},
        {tmsf(255, 123, 200), " 255", "123 : 200"},
        {-1, " 255", "255 : 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        h.device->pos = c.position;
        emit h.device->StatusUpdate();
        EXPECT_EQ(m.Label1->text(), QStringLiteral("Piste ") + QLatin1String(c.track));
        EXPECT_EQ(m.windowTitle(), QStringLiteral("Vorlak - Piste ") + QLatin1String(c.track));
        EXPECT_EQ(m.Label2->text(), QLatin1String(c.time));
    }
    EXPECT_EQ(outils::rapportsReglages(h.box), 0);
}

TEST(Affichage, TheWordIsLookedUpAtEveryEvent) {
    Harness h;
    app::Main& m = demarrer(h, "Test");
    h.device->pos = tmsf(3, 4, 7);
    // No file: an empty word.
    emit h.device->StatusUpdate();
    EXPECT_EQ(m.Label1->text(), QStringLiteral("  3"));
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Vorlak -   3"));
    // The file changed on disk shows at the next event, without any choice.
    h.writeProgramFile(QStringLiteral("Langues/Test.lng"),
                       "[Brumo - Vorlak - Main]\r\nPiste=Titel\r\n");
    emit h.device->StatusUpdate();
    EXPECT_EQ(m.Label1->text(), QStringLiteral("Titel  3"));
    h.writeProgramFile(QStringLiteral("Langues/Test.lng"),
                       "[Brumo - Vorlak - Main]\r\nPiste=\"Plage n\xB0\"\r\n");
    emit h.device->StatusUpdate();
    EXPECT_EQ(m.Label1->text(), QStringLiteral("Plage n°  3"));
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Vorlak - Plage n°  3"));
    EXPECT_EQ(m.Label2->text(), QStringLiteral("04 : 07"));
}
