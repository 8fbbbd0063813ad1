// The About box, its links, and the help page.
#include "desktop/Apropos.h"
#include "platform/Adresses.h"
#include "settings/Langue.h"
#include "tests/desktop/Outils.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace desktop_tests;
using testing_support::Sandbox;

// Each case chooses whether a language file is written and whether it has the title key, plus the
// build revision. The caption is the title, a space, then the program name, so a missing key or
// file leaves a leading space, and "%CRLF%" in the title becomes a real CR LF pair.
TEST(Apropos, LoadFillsCaptionTitleVersionAndDescription) {
    const struct {
        const char* why;
        QString titre;
        // fichier says whether a language file is written at all; cle says whether that file
        // carries the title key.
        bool fichier, cle;
        int revision;
        QString caption, version;
    } cases[] = {
        {"French title", QStringLiteral("À propos de"), true, true, 0,
         QStringLiteral("À propos de Vorlak v2"), QStringLiteral("Version 2.0.0.0")},
        {"two lines", QStringLiteral("A%CRLF%B"), true, true, 5, QStringLiteral("A\r\nB Vorlak v2"),
         QStringLiteral("Version 2.0.0.5")},
        {"key missing",
         {},
         true,
         false,
         0,
         QStringLiteral(" Vorlak v2"),
         QStringLiteral("Version 2.0.0.0")},
        {"no language file",
         {},
         false,
         false,
         12,
         QStringLiteral(" Vorlak v2"),
         QStringLiteral("Version 2.0.0.12")},
    };
    // A fresh Sandbox per case keeps the services, the revision and the active language file from
    // carrying over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Sandbox h;
        h.services.program.revision = c.revision;
        h.services.program.fileDescription = QStringLiteral("Lecteur de CD audio");
        h.services.program.legalCopyright = QStringLiteral("Copyright (C) 2026 B. R.");
        // Without a file, FichierLangue points at a path that is never written, so every lookup
        // finds nothing and the title is empty.
        if (c.fichier)
            langue(h, c.titre, c.cle);
        else
            settings::FichierLangue = h.programFolder() + QStringLiteral("/Langues/None.lng");
        desktop::Apropos2 a;
        a.Load();
        // The object name holds a non-Latin character, so it is built from UTF-8 rather than
        // Latin-1.
        EXPECT_EQ(a.objectName(), QString::fromUtf8("Apropos²"));
        EXPECT_TRUE(a.isWindow());
        EXPECT_EQ(a.windowTitle(), c.caption);
        EXPECT_EQ(a.Label9->text(), QStringLiteral("Vorlak"));
        EXPECT_EQ(a.Label11->text(), c.version);
        EXPECT_TRUE(a.Label12->text().contains(QStringLiteral("Lecteur de CD audio")));
        EXPECT_TRUE(a.Label12->text().contains(QStringLiteral("Copyright (C) 2026 B. R.")));
        // No error box may appear, even when the language file or its key is missing.
        EXPECT_TRUE(h.box.shown.empty());
    }
}

// A language with no file falls back to the description the build itself carries, given here
// through fileDescription.
TEST(Apropos, TheDescriptionIsInTheChosenLanguage) {
    Sandbox h;
    h.installLanguages();
    h.services.program.fileDescription = QStringLiteral("Lecteur de CD audio");
    const std::pair<const char*, QString> cases[] = {
        {"English", QStringLiteral("Audio CD player")},
        {"Deutsch", QStringLiteral("Audio-CD-Player")},
        {"Espanol", QStringLiteral("Reproductor de CD de audio")},
        {"Francais", QStringLiteral("Lecteur de CD audio")},
        {"Klingon", QStringLiteral("Lecteur de CD audio")}, // no file: the build's own
    };
    for (const auto& [langue, description] : cases) {
        SCOPED_TRACE(langue);
        // Each case switches the active language before a new box is loaded, so Load reads the
        // description in that language.
        settings::ChoisirLangue(QLatin1String(langue));
        desktop::Apropos2 a;
        a.Load();
        // The translated description must open Label12 and be followed by a line break, so a
        // partial match inside a longer first line fails.
        EXPECT_TRUE(a.Label12->text().startsWith(description + QLatin1Char('\n')));
    }
}

// Three labels act as links and the rest must not; clicks go to the desktop fake, which records
// each address it is asked to open.
TEST(Apropos, EachLinkOpensItsAddress) {
    Sandbox h;
    desktop::Apropos2 a;
    a.Load();
    a.show();
    const struct {
        QLabel* label;
        QString text, opened;
    } cases[] = {
        {a.Label4, platform::SiteEditeur(), platform::SiteEditeur()},
        {a.Label13, desktop::AdressePageProduit(), desktop::AdressePageProduit()},
        {a.Label14, QStringLiteral("Email"), QStringLiteral("mailto:") + desktop::AdresseMail()},
    };
    // Each link must look like one, underlined with a pointing-hand cursor, and a left click must
    // open exactly one address. The mail label shows only "Email" but opens a mailto: address.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label->objectName().toStdString());
        // Clearing the record per case checks each click's address alone.
        h.desktop.opened.clear();
        EXPECT_EQ(c.label->text(), c.text);
        EXPECT_TRUE(c.label->font().underline());
        EXPECT_EQ(c.label->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(c.label, Qt::LeftButton);
        EXPECT_EQ(h.desktop.opened, QStringList{c.opened});
    }
    // Web addresses with their scheme and closing "/", and a mail address.
    for (const QString& web : {platform::SiteEditeur(), desktop::AdressePageProduit()}) {
        // The printed address is shown when a check fails.
        EXPECT_TRUE(web.startsWith(QStringLiteral("https://")) && web.endsWith('/'))
            << web.toStdString();
    }
    EXPECT_TRUE(desktop::AdresseMail().contains('@'));
    // The other labels are no links.
    h.desktop.opened.clear();
    // Clicks on the title, version, description and picture must open nothing.
    for (QLabel* l : {a.Label9, a.Label11, a.Label12, a.Image1})
        QTest::mouseClick(l, Qt::LeftButton);
    EXPECT_TRUE(h.desktop.opened.isEmpty());
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Apropos, FixedToolWindowWithItsPicture) {
    Sandbox h;
    desktop::Apropos2 a;
    a.Load();
    // Equal minimum and maximum sizes make the window impossible to resize. It is a tool window
    // with no minimize or maximize button.
    EXPECT_EQ(a.size(), QSize(355, 175));
    EXPECT_EQ(a.minimumSize(), a.maximumSize());
    EXPECT_EQ(a.windowType(), Qt::Tool);
    EXPECT_FALSE(a.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // The frame is 150 by 112 while the picture is a 112 square, so it sits centred with free
    // space at the sides.
    EXPECT_EQ(a.Image1->geometry(), QRect(8, 8, 150, 112));
    // The window's square default cover, whole and undistorted in the wider frame.
    const QImage picture = a.Image1->pixmap().toImage();
    // The default cover keeps its own square size instead of being stretched to the frame.
    EXPECT_EQ(picture.size(), QSize(112, 112));
    EXPECT_FALSE(a.Image1->hasScaledContents());
    EXPECT_EQ(a.Image1->alignment(), Qt::AlignCenter);
    for (QLabel* l : std::initializer_list<QLabel*>{a.Label9, a.Label11, a.Label12, a.Label4,
                                                    a.Label13, a.Label14})
        EXPECT_EQ(l->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_DOUBLE_EQ(a.Label9->font().pointSizeF(), 18);
    EXPECT_DOUBLE_EQ(a.Label11->font().pointSizeF(), 12);
}

// The help menu item's body, and its click as a whole as the cover picture runs it.
TEST(Help, OpensThePageOnlyWhenItIsAFile) {
    // Only a real file named index.html inside Aide is opened; a missing folder, a missing page or
    // a folder with the page's name opens nothing.
    enum Setup { Page, NoFolder, NoPage, FolderNamedLikeThePage };
    const struct {
        const char* why;
        Setup setup;
        bool opens;
    } cases[] = {
        {"the page", Page, true},
        {"no Aide folder", NoFolder, false},
        {"no index.html", NoPage, false},
        {"a folder named index.html", FolderNamedLikeThePage, false},
    };
    for (const auto& c : cases)
        for (bool click : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.why << (click ? " (click)" : " (body)"));
            Sandbox h;
            const QString page = h.programFolder() + QStringLiteral("/Aide/index.html");
            switch (c.setup) {
            case Page:
                h.writeProgramFile(QStringLiteral("Aide/index.html"), "<html></html>");
                break;
            case NoFolder:
                break;
            case NoPage:
                QDir().mkpath(h.programFolder() + QStringLiteral("/Aide"));
                break;
            case FolderNamedLikeThePage:
                QDir().mkpath(page);
                break;
            }
            if (click)
                desktop::mnuAstuce_Click();
            else
                desktop::Aide();
            EXPECT_EQ(h.desktop.opened, c.opens ? QStringList{page} : QStringList{});
            // started stays empty: the page is opened as a document and no program is launched.
            EXPECT_TRUE(h.desktop.started.isEmpty());
            EXPECT_TRUE(h.box.shown.empty());
        }
}

TEST(Help, TheShippedPageIsFound) {
    Sandbox h;
    // Pointing the program path at the source tree checks the page that ships with the sources.
    h.services.program.path = testing_support::sourceProgramFolder();
    desktop::Aide();
    EXPECT_EQ(h.desktop.opened,
              QStringList{testing_support::sourceProgramFolder() + "/Aide/index.html"});
}

// The page is checked against the French language file of the sources, read through TexteLangue.
TEST(Help, TheShippedPageNamesWhatTheWindowShows) {
    // The page is French: it must use the French texts of the menus and buttons.
    settings::FichierLangue =
        testing_support::sourceProgramFolder() + QStringLiteral("/Langues/Francais.lng");
    QFile file(testing_support::sourceProgramFolder() + QStringLiteral("/Aide/index.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString page = QString::fromUtf8(file.readAll());
    // Entities are decoded so texts like "<<" compare literally, and "&amp;" goes last so that
    // "&amp;lt;" does not turn into "<".
    page.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    for (const char* key : {"MenuFichier", "MenuReduire", "MenuQuitter", "MenuOption", "MenuLangue",
                            "MenuOptUpd", "MenuAstuce", "MenuUpdate", "MenuApropos", "BtnLecture",
                            "BtnStop", "BtnEject", "LblVolume", "CbLecteur"}) {
        QString text =
            settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Main"), QLatin1String(key));
        // The '&' marking the access key is dropped, since the page shows the plain word.
        text.remove(QLatin1Char('&'));
        // An empty text would be found in any page, so the test stops there.
        ASSERT_FALSE(text.isEmpty()) << key;
        EXPECT_TRUE(page.contains(text)) << key << ": " << text.toStdString();
    }
    // These button captions are not taken from the language file and are checked as written.
    for (const char* shown : {"<<", ">>", "||", "+", "-", "Email"})
        EXPECT_TRUE(page.contains(QLatin1String(shown))) << shown;
    // The test disc, made and played as the sources do it.
    for (const char* command :
         {"build/bin/make-test-disc ~/vorlak-test.cue", "tools/run ~/vorlak-test.cue"})
        EXPECT_TRUE(page.contains(QLatin1String(command))) << command;
    // The commands the page names must exist in the source and build trees.
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(VORLAK_SOURCE_DIR "/tools/run")));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(VORLAK_BINARY_DIR "/bin/make-test-disc")));
}
