// The language files shipped with the program, and the texts read from a language file.
#include "settings/Langue.h"
#include "settings/Conversions.h"
#include "settings/Fonctions.h"
#include "settings/Reglages.h"
#include "tests/settings/Outils.h"
#include "tests/support/Sandbox.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using testing_support::Sandbox;

namespace {

// Every section and key the program reads from a language file.
const std::pair<const char*, QStringList> sections[] = {
    {"Brumo - Vorlak - Main",
     {"MenuFichier",    "MenuReduire",     "MenuQuitter", "MenuOption",
      "MenuLangue",     "MenuOptUpd",      "MenuAide",    "MenuAstuce",
      "MenuUpdate",     "MenuApropos",     "BtnLecture",  "BtnStop",
      "BtnEject",       "LblVolume",       "CbLecteur",   "Piste",
      "UpdateMess1",    "UpdateMess2",     "UpdateTitre", "OptUpd",
      "OptionsTitre",   "AdresseEchec",    "MenuAlbum",   "MenuInternet",
      "VerifIdentique", "VerifDifferente", "VerifAbsent", "VerifDecalageInconnu",
      "MenuCopier"}},
    // A disc's copy: its small window and its log.
    {"Brumo - Vorlak - Copie", {"Titre",
                                "Piste",
                                "Relectures",
                                "BtnAnnuler",
                                "BtnFermer",
                                "Termine",
                                "Echec",
                                "AucunDisque",
                                "OrigineImage",
                                "OrigineUtilisateur",
                                "OrigineDetectee",
                                "OrigineListe",
                                "OrigineInconnue",
                                "ErreurOuverture",
                                "ErreurAudio",
                                "ErreurEcriture",
                                "Annulee",
                                "ColPiste",
                                "ColCrc",
                                "ColRelectures",
                                "ColVerdict",
                                "VerdictJuste",
                                "VerdictDifferente",
                                "VerdictAbsent",
                                "VerdictSansReponse",
                                "VerdictCachee",
                                "VerdictInactif",
                                "LueDeuxFois",
                                "Suspecte",
                                "NonEcrite",
                                "Instables",
                                "Album",
                                "Lecteur",
                                "Image",
                                "Decalage",
                                "Erreur"}},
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

TEST(Langues, CrlfMarkInCapitalsOnly) {
    Sandbox h;
    h.writeProgramFile(QStringLiteral("Langues/Test.lng"),
                       "[Brumo - Vorlak - Main]\r\nMenuFichier=a%CRLF%b%CRLF%\r\n"
                       "BtnLecture=c%crlf%d\r\nBtnStop=%CRLF%%CRLF\r\nLblVolume=Lautst\xE4rke\r\n");
    settings::ChoisirLangue(QStringLiteral("Test"));
    const auto texte = [](const char* key) {
        return settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Main"), QLatin1String(key));
    };
    EXPECT_EQ(texte("MenuFichier"), QStringLiteral("a\r\nb\r\n"));
    EXPECT_EQ(texte("BtnLecture"), QStringLiteral("c%crlf%d"));
    EXPECT_EQ(texte("BtnStop"), QStringLiteral("\r\n%CRLF"));
    EXPECT_EQ(texte("LblVolume"), QStringLiteral("Lautstärke"));
    EXPECT_EQ(texte("BtnEject"), QString()); // a key the file lacks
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

// Whatever a language file holds, every text the program reads from it is a text of at most
// 1023 characters without a NUL, read without an error.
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
        Sandbox h;
        h.writeProgramFile(QStringLiteral("Langues/Bruit.lng"), bytes);
        settings::ChoisirLangue(QStringLiteral("Bruit"));
        for (const auto& [section, keys] : sections)
            for (const QString& key : keys) {
                const QString texte = settings::TexteLangue(QLatin1String(section), key);
                EXPECT_LE(texte.size(), 1023) << key.toStdString();
                EXPECT_FALSE(texte.contains(QChar(0))) << key.toStdString();
            }
        EXPECT_EQ(outils::rapportsReglages(), 0);
    }
}
