// The texts that the language routine puts on the main window at start-up.
#include "settings/Fonctions.h"
#include "settings/Langue.h"
#include "tests/settings/Outils.h"
#include "tests/support/Harness.h"

#include <gtest/gtest.h>

using testing_support::Harness;

namespace {

// Each name is turned into a language file path by CheminLangue, and the start-up test runs once
// per name.
const char* const shipped[] = {"Francais", "English", "Deutsch", "Espanol"};

// The fifteen texts that `langue` sets, in its order.
QStringList cibles(const app::Main& m) {
    // The order must match clesCibles entry by entry, since the expected list is built key by key
    // and compared position by position: the first ten are menu texts, the last five the buttons,
    // the volume label and the drive box.
    return {m.mnuFichier->title(), m.mnureduire->text(), m.mnuQuitter->text(),
            m.mnuOption->title(),  m.mnuLangue->text(),  m.mnuOptUpd->text(),
            m.mnuAide->title(),    m.mnuAstuce->text(),  m.mnuUpd->text(),
            m.mnuApropos->text(),  m.Command1->text(),   m.Command2->text(),
            m.Command6->text(),    m.lblvol->text(),     m.cbchoix->currentText()};
}

// Each key is read from the language file's "Brumo - Vorlak - Main" section, and the text under
// key i is the expected value of cibles(m)[i].
const QStringList clesCibles{"MenuFichier", "MenuReduire", "MenuQuitter", "MenuOption",
                             "MenuLangue",  "MenuOptUpd",  "MenuAide",    "MenuAstuce",
                             "MenuUpdate",  "MenuApropos", "BtnLecture",  "BtnStop",
                             "BtnEject",    "LblVolume",   "CbLecteur"};

QByteArray reglagesEn(const QByteArray& langue) {
    // For "English" this gives the line Langue=English; lines end in CRLF, and update at start
    // stays off.
    return "[Brumo - Vorlak v2.0 - Config]\r\nLangue=" + langue +
           "\r\nUpdateAtStart=False\r\nVolume=50\r\n";
}

} // namespace

TEST(Langues, DefaultLanguageKeepsTheInitialTexts) {
    Harness h;
    h.installLanguages();
    // start(false) leaves the loading to the explicit Load call below, so the built-in texts can
    // be captured first.
    app::Main& m = h.start(false);
    const QStringList initial = cibles(m);
    EXPECT_EQ(initial[1], QStringLiteral("&Réduire la fenêtre"));
    m.Load();
    // No settings file was written, so the language path falls back to Francais.lng, whose texts
    // equal the built-in ones.
    EXPECT_TRUE(settings::FichierLangue.endsWith(QStringLiteral("/Langues/Francais.lng")));
    EXPECT_EQ(cibles(m), initial);
    // Zero means that loading the settings put up no report on the message box.
    EXPECT_EQ(outils::rapportsReglages(h.box), 0);
}

TEST(Langues, StartUpAppliesTheChosenFile) {
    for (const char* langue : shipped) {
        SCOPED_TRACE(langue);
        Harness h;
        h.installLanguages();
        outils::ecrire(h.settingsFile(), reglagesEn(langue));
        app::Main& m = h.start();
        QStringList expected;
        for (const QString& key : clesCibles)
            expected << settings::LireIni(settings::CheminLangue(QLatin1String(langue)),
                                          QStringLiteral("Brumo - Vorlak - Main"), key);
        EXPECT_EQ(cibles(m), expected);
        EXPECT_EQ(outils::rapportsReglages(h.box), 0);
        // The volume label is sized to its text from its left edge ("Lautstärke").
        EXPECT_EQ(m.lblvol->x(), 275);
        // The width must cover the text as rendered in the label's own font.
        EXPECT_GE(m.lblvol->width(), m.lblvol->fontMetrics().horizontalAdvance(m.lblvol->text()));
    }
    // The English run checks literal texts, so a fault shared by LireIni and the window cannot
    // pass unseen.
    Harness h;
    h.installLanguages();
    outils::ecrire(h.settingsFile(), reglagesEn("English"));
    app::Main& m = h.start();
    EXPECT_EQ(m.Command1->text(), QStringLiteral("&Play"));
    EXPECT_EQ(m.mnuFichier->title(), QStringLiteral("&File"));
    EXPECT_EQ(m.cbchoix->currentText(), QStringLiteral("Select your drive"));
}

TEST(Langues, MissingFileEmptiesTheTargetsButTheMenusWithoutAMessage) {
    for (const char* name : {"Klingon", ""}) {
        SCOPED_TRACE(name);
        Harness h;
        h.installLanguages();
        outils::ecrire(h.settingsFile(), reglagesEn(name));
        app::Main& m = h.start(false);
        // Only the ten menu texts survive Load, both for an unknown name and for an empty one.
        QStringList expected = cibles(m).mid(0, 10); // the menus keep their built-in texts
        m.Load();
        // QStringList(5) appends five empty strings, one each for the three buttons, the volume
        // label and the drive box.
        expected << QStringList(5);
        EXPECT_EQ(cibles(m), expected);
        EXPECT_EQ(outils::rapportsReglages(h.box), 0);
    }
}
