// The language chooser shown from the real main window's Options menu, and its choice on the
// window's texts.
#include "settings/Langueform.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"
#include "tests/settings/ChoixLangue.h"
#include "tests/settings/Outils.h"
#include "tests/support/Harness.h"

#include <gtest/gtest.h>

using outils::choisir;
using outils::entrees;
using outils::traiter;
using settings::Langueform;
using testing_support::Harness;

namespace {

// Starts the main window in the language given, with the shipped files installed.
app::Main& demarrer(Harness& h, const QByteArray& langue = "Francais") {
    h.installLanguages();
    outils::ecrire(h.settingsFile(), "[Brumo - Vorlak v2.0 - Config]\r\nLangue=" + langue +
                                         "\r\nUpdateAtStart=False\r\nVolume=50\r\n");
    return h.start();
}

Langueform* ouvrir(app::Main& m) {
    m.mnuLangue->trigger();
    return m.langueform.data();
}

} // namespace

TEST(Langueform, MissingFolderIsReportedAndTheDialogStillOpens) {
    Harness h;
    app::Main& m = h.start();
    h.box.shown.clear();
    Langueform* f = ouvrir(m);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(outils::rapports(h.box, 28), 1);
    EXPECT_EQ(h.box.shown.size(), 1u);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->List1->count(), 0);
}

TEST(Langueform, ChoiceAppliesAtOnceAndReachesTheNextSave) {
    Harness h;
    app::Main& m = demarrer(h);
    emit h.device->StatusUpdate();
    EXPECT_EQ(m.Label1->text(), QStringLiteral("Piste  0"));
    m.cbchoix->setEditText(QStringLiteral("/dev/sr0"));
    Langueform* f = ouvrir(m);
    const int english = entrees(*f).indexOf(QStringLiteral("English"));
    choisir(f, english);
    EXPECT_EQ(settings::Reglages.Langue, QStringLiteral("English"));
    EXPECT_EQ(settings::FichierLangue, h.programFolder() + QStringLiteral("/Langues/English.lng"));
    EXPECT_EQ(m.mnuFichier->title(), QStringLiteral("&File"));
    EXPECT_EQ(m.mnuApropos->text(), QStringLiteral("&About"));
    EXPECT_EQ(m.Command6->text(), QStringLiteral("&Eject"));
    EXPECT_EQ(m.cbchoix->currentText(), QStringLiteral("Select your drive"));
    // The track label waits for the next event.
    EXPECT_EQ(m.Label1->text(), QStringLiteral("Piste  0"));
    emit h.device->StatusUpdate();
    EXPECT_EQ(m.Label1->text(), QStringLiteral("Track  0"));
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Vorlak - Track  0"));
    // The chooser has gone.
    EXPECT_TRUE(m.langueform.isNull());
    EXPECT_EQ(outils::rapportsReglages(h.box), 0);
    h.close();
    EXPECT_TRUE(outils::lire(h.settingsFile()).contains("\r\nLangue=English\r\n"));
}

TEST(Langueform, ChoosingANameWithoutItsFileEmptiesTheTextsButTheMenus) {
    const std::pair<const char*, const char*> cases[] = {{"Espanollng", "/Langues/Espano.lng"},
                                                         {"xlng", "/Langues/.lng"}};
    for (const auto& [file, path] : cases) {
        SCOPED_TRACE(file);
        Harness h;
        app::Main& m = demarrer(h);
        h.writeProgramFile(QStringLiteral("Langues/") + QLatin1String(file), "");
        Langueform* f = ouvrir(m);
        choisir(f, entrees(*f).indexOf(QString::fromLatin1(file).chopped(4)));
        EXPECT_EQ(settings::FichierLangue, h.programFolder() + QLatin1String(path));
        EXPECT_EQ(m.Command1->text(), QString());
        // The menus keep their built-in texts: the chooser can be reached again.
        EXPECT_EQ(m.mnuFichier->title(), QStringLiteral("&Fichier"));
        EXPECT_EQ(m.mnuLangue->text(), QStringLiteral("&Langue"));
        EXPECT_EQ(outils::rapportsReglages(h.box), 0);
    }
}

TEST(Langueform, OneInstanceWhileOpenAndAFreshOneAfterwards) {
    Harness h;
    app::Main& m = demarrer(h);
    Langueform* f = ouvrir(m);
    h.writeProgramFile(QStringLiteral("Langues/Italiano.lng"), "");
    EXPECT_EQ(ouvrir(m), f); // the same dialog, its list as it was built
    EXPECT_EQ(f->List1->count(), 4);
    // The close box changes nothing; the next showing loads the list again.
    const QStringList before{m.Command1->text(), settings::Reglages.Langue,
                             settings::FichierLangue};
    f->close();
    traiter();
    EXPECT_TRUE(m.langueform.isNull());
    EXPECT_EQ((QStringList{m.Command1->text(), settings::Reglages.Langue, settings::FichierLangue}),
              before);
    Langueform* g = ouvrir(m);
    EXPECT_EQ(g->List1->count(), 5);
    // Choosing the active language applies the same texts again.
    choisir(g, entrees(*g).indexOf(QStringLiteral("Francais")));
    EXPECT_EQ(m.Command1->text(), QStringLiteral("&Lecture"));
    EXPECT_TRUE(m.langueform.isNull());
}

TEST(Langueform, UnloadedWithTheMainWindow) {
    Harness h;
    app::Main& m = demarrer(h);
    QPointer<Langueform> f = ouvrir(m);
    ASSERT_FALSE(f.isNull());
    m.mnuQuitter->trigger();
    EXPECT_TRUE(f.isNull());
    // A chooser that was closing when the main window went is deleted safely afterwards.
    Harness h2;
    app::Main& m2 = demarrer(h2);
    QPointer<Langueform> g = ouvrir(m2);
    g->close();
    h2.main.reset();
    traiter();
    EXPECT_TRUE(g.isNull());
}
