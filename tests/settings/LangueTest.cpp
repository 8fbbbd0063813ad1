// The language files shipped with the program, and the texts they put on the main window.
#include "settings/Langue.h"
#include "settings/Conversions.h"
#include "settings/Fonctions.h"
#include "settings/Reglages.h"
#include "tests/settings/Outils.h"
#include "tests/support/Harness.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using testing_support::Harness;

namespace {

// Every section and key the program reads from a language file.
const std::pair<const char*, QStringList> sections[] = {
    {"Brumo - Vorlak - Main",
     {"MenuFichier",     "MenuReduire",  "MenuQuitter", "MenuOption",   "MenuLangue",
      "MenuOptUpd",      "MenuAide",     "MenuAstuce",  "MenuUpdate",   "MenuApropos",
      "BtnLecture",      "BtnStop",      "BtnEject",    "LblVolume",    "CbLecteur",
      "Piste",           "UpdateMess1",  "UpdateMess2", "UpdateTitre",  "OptUpd",
      "OptionsTitre",    "AdresseEchec", "MenuAlbum",   "MenuInternet", "VerifIdentique",
      "VerifDifferente", "VerifAbsent"}},
    // The album chooser.
    {"Brumo - Vorlak - Album",
     {"Titre", "Parutions", "Inconnu", "Attente", "AucunDisque", "ColTitre", "ColArtiste",
      "ColAnnee", "ColPays", "ColFormat", "ColCodeBarres", "BtnChoisir", "BtnAjouter"}},
    {"Brumo - Vorlak - Langue", {"Langue", "SelLangue", "Code"}},
    {"Brumo - Vorlak - About", {"Titre", "Description"}},
    {"Brumo - Zintra - Erreurs",
     {"Erreur5", "Erreur6", "Erreur7", "Erreur9", "Erreur13", "Erreur52", "Erreur53", "Erreur57",
      "Erreur62", "Erreur70", "Erreur75", "Erreur76", "Erreur429", "Erreur481", "ErreurAutre"}},
    {"Brumo - Zintra - Main", {"Bug1", "Bug2", "Bug3", "Bug4", "Bug5", "MsgErreur"}},
    // What assistive technologies read out.
    {"Brumo - Vorlak - Accessibilite", {"NomPrecedent",
                                        "DescPrecedent",
                                        "NomLecture",
                                        "DescLecture",
                                        "NomSuivant",
                                        "DescSuivant",
                                        "NomPause",
                                        "DescPause",
                                        "NomStop",
                                        "DescStop",
                                        "NomEject",
                                        "DescEject",
                                        "NomVolumeMoins",
                                        "NomVolumePlus",
                                        "DescBoutonsVolume",
                                        "NomVolume",
                                        "DescVolume",
                                        "NomLecteur",
                                        "DescLecteur",
                                        "NomAfficherPochette",
                                        "NomMasquerPochette",
                                        "NomPochette",
                                        "DescPochette",
                                        "DescPiste",
                                        "NomDuree",
                                        "NomLangues",
                                        "NomLogo",
                                        "DescLien",
                                        "NomParutions",
                                        "DescParutions",
                                        "DescAjouterDisque"}},
    // The updater's window and messages.
    {"Brumo - Vorlak - Update",
     {"Titre", "Recherche", "Telechargement", "Verification", "Installation", "BtnAnnuler",
      "ErrInstalleur", "ErrPaquet", "ErrConfig", "ErrVersion", "ErrAJour", "ErrTelechargement",
      "ErrInvalide", "ErrNom", "ErrVersionPaquet", "ErrOuverture", "ErrSignature", "OffrePage"}},
};

const char* const shipped[] = {"Francais", "English", "Deutsch", "Espanol"};

// The fifteen texts that `langue` sets, in its order.
QStringList cibles(const app::Main& m) {
    return {m.mnuFichier->title(), m.mnureduire->text(), m.mnuQuitter->text(),
            m.mnuOption->title(),  m.mnuLangue->text(),  m.mnuOptUpd->text(),
            m.mnuAide->title(),    m.mnuAstuce->text(),  m.mnuUpd->text(),
            m.mnuApropos->text(),  m.Command1->text(),   m.Command2->text(),
            m.Command6->text(),    m.lblvol->text(),     m.cbchoix->currentText()};
}

const QStringList clesCibles{"MenuFichier", "MenuReduire", "MenuQuitter", "MenuOption",
                             "MenuLangue",  "MenuOptUpd",  "MenuAide",    "MenuAstuce",
                             "MenuUpdate",  "MenuApropos", "BtnLecture",  "BtnStop",
                             "BtnEject",    "LblVolume",   "CbLecteur"};

QByteArray reglagesEn(const QByteArray& langue) {
    return "[Brumo - Vorlak v2.0 - Config]\r\nLangue=" + langue +
           "\r\nUpdateAtStart=False\r\nVolume=50\r\n";
}

QChar toucheAcces(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] != QLatin1Char('&'))
            return caption[i + 1].toLower();
        ++i;
    }
    return {};
}

} // namespace

TEST(Langues, ShippedFilesHaveEveryKeyAndNothingElse) {
    for (const char* langue : shipped) {
        SCOPED_TRACE(langue);
        const QString file = testing_support::sourceProgramFolder() + QStringLiteral("/Langues/") +
                             QLatin1String(langue) + QStringLiteral(".lng");
        const QByteArray bytes = outils::lire(file);
        ASSERT_FALSE(bytes.isEmpty());
        // Windows-1252 text with CRLF line ends: no lone CR or LF, no unassigned byte.
        EXPECT_EQ(bytes.count("\r"), bytes.count("\r\n"));
        EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n') << int(b);
            EXPECT_FALSE(b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) << int(b);
        }
        // Every key the program reads has a text.
        for (const auto& [section, keys] : sections)
            for (const QString& key : keys)
                EXPECT_FALSE(settings::LireIni(file, QLatin1String(section), key).isEmpty())
                    << section << " " << key.toStdString();
        // And the file holds no other section or key (a misspelt key would be lost).
        QSet<QString> expected, found;
        for (const auto& [section, keys] : sections)
            for (const QString& key : keys)
                expected << QLatin1String(section) + QLatin1Char('/') + key;
        QString current;
        for (const QString& line : settings::DepuisAnsi(bytes).split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QLatin1Char('[')))
                current = line.mid(1, line.size() - 2);
            else if (!current.isEmpty() && line.contains(QLatin1Char('=')))
                found << current + QLatin1Char('/') + line.section(QLatin1Char('='), 0, 0);
            else
                EXPECT_TRUE(line.isEmpty() || current.isEmpty()) << line.toStdString();
        }
        EXPECT_EQ(found, expected);
        // The error box's number, description and source follow their texts after a blank.
        settings::FichierLangue = file;
        for (const char* key : {"Bug1", "Bug2", "Bug3"})
            EXPECT_TRUE(
                settings::TexteLangue(QStringLiteral("Brumo - Zintra - Main"), QLatin1String(key))
                    .endsWith(QLatin1Char(' ')))
                << key;
        // Access keys differ within the menu bar, each menu and the buttons.
        const QList<QStringList> groups{{"MenuFichier", "MenuOption", "MenuAide"},
                                        {"MenuReduire", "MenuQuitter"},
                                        {"MenuLangue", "MenuOptUpd", "MenuAlbum", "MenuInternet"},
                                        {"MenuAstuce", "MenuUpdate", "MenuApropos"},
                                        {"BtnLecture", "BtnStop", "BtnEject"}};
        for (const QStringList& group : groups) {
            QSet<QChar> keys;
            int withKey = 0;
            for (const QString& key : group) {
                const QChar k = toucheAcces(
                    settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Main"), key));
                if (!k.isNull()) {
                    keys << k;
                    ++withKey;
                }
            }
            EXPECT_EQ(keys.size(), withKey) << group.join(QLatin1Char(' ')).toStdString();
        }
        settings::FichierLangue.clear();
    }
}

TEST(Langues, DefaultLanguageKeepsTheInitialTexts) {
    Harness h;
    h.installLanguages();
    app::Main& m = h.start(false);
    const QStringList initial = cibles(m);
    EXPECT_EQ(initial[1], QStringLiteral("&Réduire la fenêtre"));
    m.Load();
    EXPECT_TRUE(settings::FichierLangue.endsWith(QStringLiteral("/Langues/Francais.lng")));
    EXPECT_EQ(cibles(m), initial);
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
        EXPECT_GE(m.lblvol->width(), m.lblvol->fontMetrics().horizontalAdvance(m.lblvol->text()));
    }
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
        QStringList expected = cibles(m).mid(0, 10); // the menus keep their built-in texts
        m.Load();
        expected << QStringList(5);
        EXPECT_EQ(cibles(m), expected);
        EXPECT_EQ(outils::rapportsReglages(h.box), 0);
    }
}

TEST(Langues, CrlfMarkInCapitalsOnly) {
    Harness h;
    h.writeProgramFile(QStringLiteral("Langues/Test.lng"),
                       "[Brumo - Vorlak - Main]\r\nMenuFichier=a%CRLF%b%CRLF%\r\n"
                       "BtnLecture=c%crlf%d\r\nBtnStop=%CRLF%%CRLF\r\nLblVolume=Lautst\xE4rke\r\n");
    outils::ecrire(h.settingsFile(), reglagesEn("Test"));
    app::Main& m = h.start();
    EXPECT_EQ(m.mnuFichier->title(), QStringLiteral("a\r\nb\r\n"));
    EXPECT_EQ(m.Command1->text(), QStringLiteral("c%crlf%d"));
    EXPECT_EQ(m.Command2->text(), QStringLiteral("\r\n%CRLF"));
    EXPECT_EQ(m.lblvol->text(), QStringLiteral("Lautstärke"));
    EXPECT_EQ(m.Command6->text(), QString()); // a key the file lacks
}

// Texts read once are kept while the file stays as it was; a file written again gives its new
// text at the next call, whatever its times say.
TEST(Langues, ARewrittenFileIsReadAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chemin = dir.filePath(QStringLiteral("Test.lng"));
    const QDateTime autrefois = QDateTime::currentDateTime().addSecs(-3600);
    const auto ecrire = [&](const char* mot) {
        QFile f(chemin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Brumo - Vorlak - Main]\r\nPiste=") + mot + "\r\n");
        f.close();
        // An hour old, as a file that has long been in place, or written by a tool that keeps
        // the times of what it copies.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(autrefois, QFileDevice::FileModificationTime));
    };
    const auto piste = [] {
        return settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Main"),
                                     QStringLiteral("Piste"));
    };
    settings::FichierLangue = chemin;
    ecrire("Alpha");
    EXPECT_EQ(piste(), QStringLiteral("Alpha"));
    EXPECT_EQ(piste(), QStringLiteral("Alpha"));
    ecrire("Gamma"); // the same size and the same time
    EXPECT_EQ(piste(), QStringLiteral("Gamma"));
    QFile::remove(chemin);
    EXPECT_EQ(piste(), QString());
    settings::FichierLangue.clear();
}

TEST(Langues, LanguageFileOfAnyBytesNeverCrashes) {
    std::mt19937 random(99);
    QByteArray noise(300000, Qt::Uninitialized);
    for (char& c : noise)
        c = static_cast<char>(random());
    const QByteArray cases[] = {
        noise,
        "[Brumo - Vorlak - Main]\rMenuFichier=" + noise.left(5000) + "\rBtnStop=S",
        "[Brumo - Vorlak - Main]\r\nBtnStop=" + QByteArray(3 << 20, '\0'),
    };
    for (const QByteArray& bytes : cases) {
        Harness h;
        h.writeProgramFile(QStringLiteral("Langues/Bruit.lng"), bytes);
        outils::ecrire(h.settingsFile(), reglagesEn("Bruit"));
        app::Main& m = h.start();
        EXPECT_EQ(outils::rapportsReglages(h.box), 0);
        EXPECT_LE(m.mnuFichier->title().size(), 1023);
        EXPECT_FALSE(m.Command2->text().contains(QChar(0)));
    }
}
