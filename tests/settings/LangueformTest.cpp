// The language chooser: the language files it lists, and what a choice sets.
#include "settings/Langueform.h"
#include "settings/Conversions.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"
#include "tests/settings/ChoixLangue.h"
#include "tests/settings/Outils.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using outils::choisir;
using outils::entrees;
using outils::traiter;
using settings::Langueform;
using testing_support::Sandbox;

TEST(Langueform, ListsTheFilesEndingInLng) {
    struct Case {
        const char* name;
        QStringList files;
        QStringList expected;
        int reports = 0;
        bool folder = true;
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
        {"no folder", {}, {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox h;
        if (c.folder)
            QDir().mkpath(h.programFolder() + QStringLiteral("/Langues/sub.lng"));
        for (const QString& file : c.files)
            h.writeProgramFile(QStringLiteral("Langues/") + file, "");
        Langueform f(nullptr);
        f.Load();
        EXPECT_EQ(entrees(f), c.expected);
        EXPECT_EQ(outils::rapports(28), c.reports);
        EXPECT_EQ(testing_support::rapports().size(), std::size_t(c.reports));
        EXPECT_TRUE(f.List1->selectedItems().isEmpty());
    }
}

TEST(Langueform, CaptionLabelAndSize) {
    Sandbox h;
    h.installLanguages();
    settings::ChoisirLangue(QStringLiteral("Francais"));
    Langueform f(nullptr);
    f.Load();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Langue"));
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Choisissez votre langue :"));
    EXPECT_EQ(entrees(f), (QStringList{"Deutsch", "English", "Espanol", "Francais"}));
    EXPECT_EQ(f.size(), QSize(108, 178));
    EXPECT_EQ(f.List1->geometry(), QRect(8, 48, 89, 121));
    EXPECT_EQ(f.Label1->geometry(), QRect(8, 8, 89, 33));
    EXPECT_TRUE(f.windowFlags() & Qt::Tool);
    EXPECT_EQ(outils::rapportsReglages(), 0);
}

// A choice, clicked or made with the keys, sets the language and its file before the window
// is told to apply it, reaches the next save, and unloads the chooser.
TEST(Langueform, AChoiceSetsTheLanguageThenHasItApplied) {
    enum Comment { Clic, FlecheBas };
    const struct {
        const char* why;
        QStringList extra; // files beside the shipped ones
        Comment comment;
        QString entry; // clicked
        QString langue, fichier;
    } cases[] = {
        {"English",
         {},
         Clic,
         QStringLiteral("English"),
         QStringLiteral("English"),
         QStringLiteral("/Langues/English.lng")},
        {"a name without its file",
         {"Espanollng"},
         Clic,
         QStringLiteral("Espano"),
         QStringLiteral("Espano"),
         QStringLiteral("/Langues/Espano.lng")},
        {"a name of nothing",
         {"xlng"},
         Clic,
         QString(),
         QString(),
         QStringLiteral("/Langues/.lng")},
        // Nothing is current when it opens: the first arrow key selects the first entry.
        {"down arrow",
         {},
         FlecheBas,
         {},
         QStringLiteral("Deutsch"),
         QStringLiteral("/Langues/Deutsch.lng")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Sandbox h;
        h.installLanguages();
        for (const QString& file : c.extra)
            h.writeProgramFile(QStringLiteral("Langues/") + file, "");
        settings::ChoisirLangue(QStringLiteral("Francais"));
        QStringList vus; // the language and its file when the window was told
        auto* f =
            new Langueform([&] { vus << settings::Reglages.Langue << settings::FichierLangue; });
        QPointer<Langueform> chooser = f;
        int dechargee = 0;
        QObject::connect(f, &Langueform::dechargee, [&] { ++dechargee; });
        f->Load();
        f->show();
        if (c.comment == FlecheBas) {
            f->activateWindow();
            f->List1->setFocus(Qt::TabFocusReason);
            traiter();
            ASSERT_FALSE(chooser.isNull()); // focus alone chooses nothing
            EXPECT_TRUE(vus.isEmpty());
            QTest::keyClick(f->List1, Qt::Key_Down);
            traiter();
        } else {
            choisir(f, entrees(*f).indexOf(c.entry));
        }
        const QString fichier = h.programFolder() + c.fichier;
        EXPECT_EQ(settings::Reglages.Langue, c.langue);
        EXPECT_EQ(settings::FichierLangue, fichier);
        EXPECT_EQ(vus, (QStringList{c.langue, fichier}));
        EXPECT_EQ(dechargee, 1);
        EXPECT_TRUE(chooser.isNull());
        EXPECT_TRUE(settings::ContenuReglages(QStringLiteral("50"))
                        .contains("\r\nLangue=" + settings::VersAnsi(c.langue) + "\r\n"));
        EXPECT_EQ(outils::rapportsReglages(), 0);
    }
}
