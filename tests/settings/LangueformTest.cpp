// The language chooser, shown from the real main window's Options menu.
#include "settings/Langueform.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"
#include "tests/settings/Outils.h"
#include "tests/support/Harness.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using settings::Langueform;
using testing_support::Harness;

namespace {

QStringList entrees(const Langueform& f) {
    QStringList list;
    for (int i = 0; i < f.List1->count(); ++i)
        list << f.List1->item(i)->text();
    return list;
}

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

// Lets the chooser that closed itself be deleted.
void traiter() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void choisir(Langueform* f, int row) {
    f->List1->setCurrentRow(row);
    traiter();
}

} // namespace

TEST(Langueform, ListsTheFilesEndingInLng) {
    struct Case {
        const char* name;
        QStringList files;
        QStringList expected;
        int reports = 0;
    };
    const Case cases[] = {
        {"text file", {"English.lng", "Francais.lng", "lisezmoi.txt"}, {"English", "Francais"}},
        {"capitals", {"Deutsch.LNG", "English.lng", "Italiano.Lng"}, {"English"}},
        {"no dot", {"Espanollng"}, {"Espano"}},
        {"four letters", {"xlng"}, {""}},
        {"order without case", {"b.lng", "A.lng", "c.lng", "B2.lng"}, {"A", "b", "B2", "c"}},
        {"named lng", {"a.lng", "lng", "m.lng", "z.lng"}, {"a"}, 1},
        {"short names", {"ng", "g", ".lng.txt"}, {}},
        {"empty folder", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        QDir().mkpath(h.programFolder() + QStringLiteral("/Langues/sub.lng"));
        for (const QString& file : c.files)
            h.writeProgramFile(QStringLiteral("Langues/") + file, "");
        app::Main& m = h.start();
        h.box.shown.clear();
        Langueform* f = ouvrir(m);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(entrees(*f), c.expected);
        EXPECT_EQ(outils::rapports(h.box, 28), c.reports);
        EXPECT_EQ(h.box.shown.size(), std::size_t(c.reports));
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(f->List1->selectedItems().isEmpty());
    }
}

TEST(Langueform, CaptionLabelAndMissingFolder) {
    Harness h;
    app::Main& m = demarrer(h);
    Langueform* f = ouvrir(m);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Langue"));
    EXPECT_EQ(f->Label1->text(), QStringLiteral("Choisissez votre langue :"));
    EXPECT_EQ(entrees(*f), (QStringList{"Deutsch", "English", "Espanol", "Francais"}));
    EXPECT_EQ(f->size(), QSize(108, 178));
    EXPECT_EQ(f->List1->geometry(), QRect(8, 48, 89, 121));
    EXPECT_EQ(f->Label1->geometry(), QRect(8, 8, 89, 33));
    EXPECT_TRUE(f->windowFlags() & Qt::Tool);
    EXPECT_EQ(outils::rapportsReglages(h.box), 0);
}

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

TEST(Langueform, DownArrowSelectsTheFirstEntry) {
    Harness h;
    app::Main& m = demarrer(h, "English");
    Langueform* f = ouvrir(m);
    f->activateWindow();
    f->List1->setFocus(Qt::TabFocusReason);
    traiter();
    ASSERT_FALSE(m.langueform.isNull()); // focus alone chooses nothing
    QTest::keyClick(f->List1, Qt::Key_Down);
    traiter();
    EXPECT_EQ(settings::Reglages.Langue, QStringLiteral("Deutsch"));
    EXPECT_EQ(m.Command1->text(), QStringLiteral("&Abspielen"));
    EXPECT_TRUE(m.langueform.isNull());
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
