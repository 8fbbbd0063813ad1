// Every word in the chosen language: the toolkit's own texts, the error descriptions and
// the help page; no path of the user's in a report; menus reachable whatever the language
// file holds.
#include "desktop/Apropos.h"
#include "online/Erreurs.h"
#include "platform/ErrorIds.h"
#include "platform/LinuxServices.h"
#include "settings/Conversions.h"
#include "settings/Langue.h"
#include "settings/Langueform.h"
#include "settings/Reglages.h"
#include "tests/desktop/Outils.h"
#include "tests/support/Harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

using namespace desktop_tests;
using testing_support::Harness;

namespace {

// What a person reads in a box shown through the real Qt realisation; then answers it.
struct Lu {
    QString text, detail;
    QStringList buttons; // the standard buttons' texts, sorted, without access keys
};

Lu lireBoite(const std::function<void()>& show) {
    Lu lu;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        watch.stop();
        lu.text = box->text();
        lu.detail = box->detailedText();
        for (QAbstractButton* b : box->buttons())
            if (box->standardButton(b) != QMessageBox::NoButton)
                lu.buttons << b->text().remove(QLatin1Char('&'));
        lu.buttons.sort();
        QAbstractButton* answer = box->button(QMessageBox::No);
        (answer ? answer : box->buttons().constFirst())->click();
    });
    watch.start();
    show();
    return lu;
}

void ecrireReglages(Harness& h, const QString& langue) {
    ecrireAnsi(h.settingsFile(), QStringLiteral("[") + settings::SectionReglages +
                                     QStringLiteral("]\nLangue=") + langue +
                                     QStringLiteral("\nUpdateAtStart=False\nVolume=50\n"));
}

} // namespace

TEST(Langues, BoxesSpeakTheChosenLanguageDownToTheirButtons) {
    Harness h;
    h.installLanguages();
    platform::QtMessageBox qt;
    h.services.messageBox = &qt;
    h.start(false);
    const QString cover = h.dir.path() + QStringLiteral("/Mes disques/pochette.jpg");
    const struct {
        const char* langue;
        QStringList yesNo;
        QString invalidPicture;
    } cases[] = {
        {"Francais",
         {QStringLiteral("Non"), QStringLiteral("Oui")},
         QStringLiteral("Image non valide")},
        {"Deutsch",
         {QStringLiteral("Ja"), QStringLiteral("Nein")},
         QStringLiteral("Ungültiges Bild")},
        {"Espanol",
         {QStringLiteral("No"), QStringLiteral("Sí")},
         QStringLiteral("Imagen no válida")},
        {"English",
         {QStringLiteral("No"), QStringLiteral("Yes")},
         QStringLiteral("Invalid picture")},
        // A language the toolkit is not told about: its own texts stay English.
        {"Klingon",
         {QStringLiteral("No"), QStringLiteral("Yes")},
         QStringLiteral("Invalid picture")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.langue);
        settings::ChoisirLangue(QLatin1String(c.langue));
        const Lu question = lireBoite(
            [&] { qt.show(QStringLiteral("?"), platform::Mb::YesNo, QStringLiteral("Vorlak")); });
        EXPECT_EQ(question.buttons, c.yesNo);

        const Lu erreur = lireBoite([&] {
            platform::Gerer(Id::Command1Click,
                            [&] { platform::raise(platform::ErrNum::InvalidPicture, cover); });
        });
        EXPECT_EQ(erreur.buttons, c.yesNo);
        EXPECT_TRUE(erreur.text.contains(c.invalidPicture)) << erreur.text.toStdString();
        // The path is shown apart from the description.
        EXPECT_FALSE(erreur.text.contains(cover));
        EXPECT_EQ(erreur.detail, cover);
        EXPECT_EQ(platform::Err().number, 0);
    }
}

TEST(Langues, AReportHoldsNoPathOfTheUsersFolders) {
    Harness h;
    h.installLanguages();
    h.start(false);
    settings::ChoisirLangue(QStringLiteral("Deutsch"));
    const QString folder = h.dir.path() + QStringLiteral("/Musique d'été");
    const struct {
        const char* why;
        int number;
        std::function<void()> fail;
    } cases[] = {
        {"a file the program names", platform::ErrNum::FileNotFound,
         [&] { platform::raise(platform::ErrNum::FileNotFound, folder + QStringLiteral("/x")); }},
        {"a library's message naming the file", platform::ErrNum::InvalidArgument,
         [&] {
             throw std::filesystem::filesystem_error(
                 "cannot open", std::filesystem::path(folder.toStdString()),
                 std::make_error_code(std::errc::no_such_file_or_directory));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        h.box.shown.clear();
        h.download.requests.clear();
        h.box.answers = {platform::Mb::Yes};
        platform::Gerer(Id::Command1Click, c.fail);
        ASSERT_EQ(h.box.shown.size(), 1u);
        ASSERT_EQ(h.download.requests.size(), 1u);
        const QByteArray query = QByteArray::fromPercentEncoding(h.download.requests[0].first);
        EXPECT_FALSE(query.contains(QFile::encodeName(h.dir.path()))) << query.toStdString();
        EXPECT_FALSE(h.box.shown[0].prompt.contains(h.dir.path()));
        EXPECT_TRUE(h.box.shown[0].detail.contains(folder)) << h.box.shown[0].detail.toStdString();
        // The description is the plain one, in the chosen language, in box and report alike.
        const QString description = online::DescriptionErreur(c.number);
        EXPECT_TRUE(h.box.shown[0].prompt.contains(description));
        EXPECT_TRUE(
            settings::DepuisAnsi(query).contains(QStringLiteral("Description : ") + description));
    }
    EXPECT_EQ(online::DescriptionErreur(platform::ErrNum::FileNotFound),
              QStringLiteral("Datei nicht gefunden"));
}

TEST(Langues, EveryNumberTheProgramRaisesHasItsDescriptionInTheFourLanguages) {
    Harness h;
    h.installLanguages();
    const int numbers[] = {5, 6, 7, 9, 13, 52, 53, 57, 62, 70, 75, 76, 429, 481, 1004};
    for (const char* langue : {"Francais", "Deutsch", "Espanol"}) {
        SCOPED_TRACE(langue);
        settings::ChoisirLangue(QLatin1String(langue));
        QStringList seen;
        for (int n : numbers) {
            const QString d = online::DescriptionErreur(n);
            EXPECT_NE(d, platform::standardDescription(n)) << n << " is not translated";
            seen << d;
        }
        seen.removeDuplicates();
        EXPECT_EQ(seen.size(), int(std::size(numbers)));
    }
    // A language file without the descriptions falls back on the English ones.
    h.writeProgramFile(QStringLiteral("Langues/Nouveau.lng"), "[Brumo - Zintra - Main]\r\n");
    settings::ChoisirLangue(QStringLiteral("Nouveau"));
    EXPECT_EQ(online::DescriptionErreur(481), QStringLiteral("Invalid picture"));
}

TEST(Langues, HelpOpensThePageOfTheChosenLanguageOrSaysWhereItIs) {
    Harness h;
    h.installLanguages();
    for (const char* page : {"index.html", "English.html", "Espanol.html"})
        h.writeProgramFile(QStringLiteral("Aide/") + QLatin1String(page), "<html></html>");
    ecrireReglages(h, QStringLiteral("English"));
    app::Main& m = h.start();
    const struct {
        const char* langue;
        const char* page;
    } cases[] = {{"English", "English.html"},
                 {"Espanol", "Espanol.html"},
                 {"Deutsch", "index.html"}, // no page of its own here
                 {"Francais", "index.html"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.langue);
        settings::ChoisirLangue(QLatin1String(c.langue));
        h.desktop.opened.clear();
        m.mnuAstuce->trigger();
        EXPECT_EQ(h.desktop.opened, QStringList{h.programFolder() + QStringLiteral("/Aide/") +
                                                QLatin1String(c.page)});
    }
    EXPECT_TRUE(h.box.shown.empty());

    // No program can open it: the address, in a box in the chosen language.
    settings::ChoisirLangue(QStringLiteral("English"));
    h.desktop.openSucceeds = false;
    m.mnuAstuce->trigger();
    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_EQ(h.box.shown[0].style, platform::Mb::Information);
    EXPECT_TRUE(h.box.shown[0].prompt.startsWith(QStringLiteral("No program could open")));
    EXPECT_TRUE(h.box.shown[0].prompt.endsWith(
        QUrl::fromLocalFile(h.programFolder() + QStringLiteral("/Aide/English.html")).toString()));
}

TEST(Langues, AFailingXdgOpenBringsTheAddressToCopy) {
    Harness h;
    h.installLanguages();
    ecrireReglages(h, QStringLiteral("Deutsch"));
    platform::QtDesktop qt;
    h.services.desktop = &qt;
    app::Main& m = h.start();
    // A stand-in xdg-open that keeps its argument and answers with the status asked for.
    const QString bin = h.dir.path() + QStringLiteral("/bin");
    const QString args = h.dir.path() + QStringLiteral("/xdg-open.args");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    for (const int status : {0, 3}) {
        SCOPED_TRACE(status);
        ecrireOctets(bin + QStringLiteral("/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >>'" +
                                                            QFile::encodeName(args) + "'\nexit " +
                                                            QByteArray::number(status) + "\n");
        QFile::setPermissions(bin + QStringLiteral("/xdg-open"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(args);
        h.box.shown.clear();
        settings::ChoisirLangue(QStringLiteral("Deutsch"));
        m.mnuApropos->trigger();
        ASSERT_TRUE(m.apropos);
        emit m.apropos->Label13->clicked();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(args).size() > 0; }, 5000));
        QTest::qWait(300); // the handler's end
        QFile given(args);
        ASSERT_TRUE(given.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(given.readAll()).trimmed(), desktop::AdressePageProduit());
        if (status == 0) {
            EXPECT_TRUE(h.box.shown.empty());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !h.box.shown.empty(); }, 5000));
        EXPECT_TRUE(h.box.shown[0].prompt.startsWith(QStringLiteral("Kein Programm")));
        EXPECT_TRUE(h.box.shown[0].prompt.endsWith(desktop::AdressePageProduit()));
    }
    qputenv("PATH", oldPath);
}

TEST(Langues, MenusStayReachableWhateverTheLanguageFileHolds) {
    const struct {
        const char* why;
        const char* langue;
        const char* fichier; // the File menu's title
        const char* options; // the Options menu's title
    } cases[] = {
        {"no file for the name", "Absent", "&Fichier", "&Options"},
        {"a name leading out of Langues", "../Dehors", "&Fichier", "&Options"},
        {"a name with a folder", "sous/Dehors", "&Fichier", "&Options"},
        {"a file that empties one menu", "Vide", "&Datei", "&Options"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Harness h;
        h.installLanguages();
        // Language files where none may be read: beside Langues and in a folder of it.
        const QByteArray dehors = "[Brumo - Vorlak - Main]\r\nMenuFichier=Dehors\r\n"
                                  "MenuOption=Dehors\r\nBtnLecture=Dehors\r\n";
        h.writeProgramFile(QStringLiteral("Dehors.lng"), dehors);
        h.writeProgramFile(QStringLiteral("Langues/sous/Dehors.lng"), dehors);
        h.writeProgramFile(QStringLiteral("Langues/Vide.lng"),
                           "[Brumo - Vorlak - Main]\r\nMenuFichier=&Datei\r\nMenuOption=\r\n"
                           "MenuLangue=\r\nBtnLecture=&Abspielen\r\n");
        ecrireReglages(h, QLatin1String(c.langue));
        app::Main& m = h.start();
        EXPECT_TRUE(h.box.shown.empty());
        EXPECT_EQ(m.mnuFichier->title(), QLatin1String(c.fichier));
        EXPECT_EQ(m.mnuOption->title(), QLatin1String(c.options));
        EXPECT_NE(m.Command1->text(), QStringLiteral("Dehors"));
        for (QAction* a : m.menuBar()->actions())
            EXPECT_FALSE(a->text().isEmpty()) << a->objectName().toStdString();
        for (QAction* a : {m.mnureduire, m.mnuQuitter, m.mnuLangue, m.mnuOptUpd, m.mnuAstuce,
                           m.mnuUpd, m.mnuApropos})
            EXPECT_FALSE(a->text().isEmpty()) << a->objectName().toStdString();

        // The chooser opens from the menu and repairs the choice.
        m.show();
        m.mnuLangue->trigger();
        ASSERT_TRUE(m.langueform);
        EXPECT_TRUE(m.langueform->isVisible());
        EXPECT_TRUE(
            m.langueform->List1->findItems(QStringLiteral("English"), Qt::MatchExactly).size() ==
            1);
        EXPECT_TRUE(
            m.langueform->List1->findItems(QStringLiteral("Dehors"), Qt::MatchExactly).isEmpty());
        // Picking an entry applies it.
        settings::ListeLangues* list = m.langueform->List1;
        list->setCurrentRow(
            list->row(list->findItems(QStringLiteral("English"), Qt::MatchExactly)[0]));
        QApplication::processEvents();
        EXPECT_EQ(m.mnuFichier->title(), QStringLiteral("&File"));
        EXPECT_EQ(m.mnuOption->title(), QStringLiteral("&Options"));
    }
}

TEST(Langues, ALanguageNameHoldingAPathNamesNoFile) {
    Harness h;
    for (const char* name : {"../x", "..", "a/b", "a\\b", "/etc/passwd", "x..y"})
        EXPECT_TRUE(settings::CheminLangue(QLatin1String(name)).isEmpty()) << name;
    EXPECT_EQ(settings::CheminLangue(QStringLiteral("English")),
              h.programFolder() + QStringLiteral("/Langues/English.lng"));
}

TEST(Langues, TheLanguageOfAFileForTheToolkit) {
    Harness h;
    h.installLanguages();
    h.writeProgramFile(QStringLiteral("Langues/Nederlands.lng"),
                       "[Brumo - Vorlak - Langue]\r\nCode=NL\r\n");
    const std::pair<const char*, const char*> cases[] = {
        {"Francais", "fr"}, {"English", "en"},    {"Deutsch", "de"},
        {"Espanol", "es"},  {"Nederlands", "nl"}, // its own key
        {"Klingon", "en"},                        // no file, no key: English
    };
    for (const auto& [langue, code] : cases)
        EXPECT_EQ(settings::CodeLangue(settings::CheminLangue(QLatin1String(langue))),
                  QLatin1String(code))
            << langue;
}
