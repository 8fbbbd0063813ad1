// The file helpers against real files in a temporary folder.
#include "settings/Fonctions.h"
#include "platform/Erreur.h"
#include "settings/Conversions.h"
#include "tests/settings/Outils.h"
#include "tests/support/Sandbox.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

using testing_support::Sandbox;
using namespace settings;
using namespace Qt::StringLiterals;

namespace {

const QByteArray iniTable = "; before any header\r\n"
                            "Avant=loin\r\n"
                            "[Premier]\r\n"
                            "Cle=un\r\n"
                            "  Espaces  =   valeur avec blancs   \r\n"
                            "\tTab\t=\tx\t\r\n"
                            "Guillemets=\"  entre  \"\r\n"
                            "Simples='simple'\r\n"
                            "Mixte=\"ouvert'\r\n"
                            "Seul=\"\r\n"
                            "DeuxGuillemets=\"\"\r\n"
                            "Vide=\r\n"
                            "Rien\r\n"
                            "Crlf=ligne%CRLF%suite\r\n"
                            "Double=premier\r\n"
                            "Double=second\r\n"
                            "Egal=a=b\r\n"
                            "=sans nom\r\n"
                            "Accent=\xE9t\xE9 \x80\r\n"
                            "Nul=ab\0cd\r\n"
                            "[ Deuxieme ]\r\n"
                            "Cle=deux\r\n"
                            "[premier]\r\n"
                            "Autre=ailleurs\r\n"
                            "[Lf]\nA=1\nB=2\n"
                            "[Cr]\rA=3\rB=4\r"
                            "[Fin]\r\n"
                            "Dernier=sans fin de ligne"_ba;

} // namespace

TEST(LireIni, TableOfFilesSectionsAndKeys) {
    Sandbox h;
    const QString file = h.dir.path() + QStringLiteral("/table.ini");
    outils::ecrire(file, iniTable);
    const QString missing = h.dir.path() + QStringLiteral("/absent.ini");
    struct Case {
        QString file, section, key, expected;
    };
    const auto s = [](const char* t) { return QString::fromUtf8(t); };
    const Case cases[] = {
        {missing, s("Premier"), s("Cle"), s("")},
        {file, s("Absente"), s("Cle"), s("")},
        {file, s("Premier"), s("Absente"), s("")},
        {file, s("Premier"), s("Cle"), s("un")},
        {file, s("PREMIER"), s("cLE"), s("un")},
        {file, s(" Premier "), s(" Cle\t"), s("un")},
        {file, s("Premier"), s("Espaces"), s("valeur avec blancs")},
        {file, s("Premier"), s("Tab"), s("x")},
        {file, s("Premier"), s("Guillemets"), s("  entre  ")},
        {file, s("Premier"), s("Simples"), s("simple")},
        {file, s("Premier"), s("Mixte"), s("\"ouvert'")},
        {file, s("Premier"), s("Seul"), s("\"")},
        {file, s("Premier"), s("DeuxGuillemets"), s("")},
        {file, s("Premier"), s("Vide"), s("")},
        {file, s("Premier"), s("Rien"), s("")},
        {file, s("Premier"), s("Crlf"), s("ligne%CRLF%suite")},
        {file, s("Premier"), s("Double"), s("premier")},
        {file, s("Premier"), s("Egal"), s("a=b")},
        {file, s("Premier"), s(""), s("")},
        {file, s(""), s("Cle"), s("")},
        {file, s("Premier"), s("Accent"), s("été €")},
        {file, s("Premier"), s("Nul"), s("ab")},
        {file, s("Deuxieme"), s("Cle"), s("deux")},
        // Lines before the first header belong to no key, and only the first section of a
        // name is read.
        {file, s("Premier"), s("Avant"), s("")},
        {file, s(""), s("Avant"), s("")},
        {file, s("Premier"), s("Autre"), s("")},
        {file, s("Lf"), s("B"), s("2")},
        {file, s("Cr"), s("A"), s("3")},
        {file, s("Cr"), s("B"), s("4")},
        {file, s("Fin"), s("Dernier"), s("sans fin de ligne")},
        {h.dir.path(), s("Premier"), s("Cle"), s("")}, // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.section + QLatin1Char('/') + c.key).toStdString());
        EXPECT_EQ(LireIni(c.file, c.section, c.key), c.expected);
    }
    EXPECT_TRUE(testing_support::rapports().empty());
    EXPECT_EQ(platform::Err().number, 0);
}

TEST(LireIni, LongValuesAreCutTo1023Characters) {
    Sandbox h;
    const QString file = h.dir.path() + QStringLiteral("/long.ini");
    QByteArray value(1500, 'v');
    for (int i = 0; i < value.size(); ++i)
        value[i] = char('a' + i % 26);
    outils::ecrire(file, "[S]\r\nK=" + value + "\r\nQ=\"" + value + "\"\r\nE=" + value.left(1023) +
                             "   \r\nF=\"" + value.left(1023) + "\"\r\n");
    EXPECT_EQ(LireIni(file, QStringLiteral("S"), QStringLiteral("K")),
              QString::fromLatin1(value.left(1023)));
    EXPECT_EQ(LireIni(file, QStringLiteral("S"), QStringLiteral("Q")),
              QString::fromLatin1(value.left(1023)));
    EXPECT_EQ(LireIni(file, QStringLiteral("S"), QStringLiteral("E")),
              QString::fromLatin1(value.left(1023)));
    EXPECT_EQ(LireIni(file, QStringLiteral("S"), QStringLiteral("F")),
              QString::fromLatin1(value.left(1023)));
    EXPECT_TRUE(testing_support::rapports().empty());
}

TEST(LireIni, AnyBytesNeverCrashOrHang) {
    Sandbox h;
    const QString file = h.dir.path() + QStringLiteral("/bad.ini");
    std::mt19937 random(1234);
    QByteArray noise(1 << 20, Qt::Uninitialized);
    for (char& c : noise)
        c = static_cast<char>(random());
    const QByteArray tail = "\n[Fin]\nK=v\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] = {
        {"binary", noise + tail, QStringLiteral("v")},
        {"no line end", QByteArray(20 << 20, 'a'), QString()},
        {"huge line", "[Fin]\r\nK=" + QByteArray(20 << 20, 'x') + tail, QString(1023, 'x')},
        {"huge header",
         "[" + QByteArray(5 << 20, ' ') + "Fin" + QByteArray(5 << 20, ' ') + "]\r\nK=v",
         QStringLiteral("v")},
        {"huge name", "[Fin]\r\n" + QByteArray(5 << 20, 'K') + "=w\r\nK=v", QStringLiteral("v")},
        {"only separators", QByteArray(1 << 20, '\r') + QByteArray(1 << 20, '\n') + tail,
         QStringLiteral("v")},
        {"unclosed header", "[Fin\r\nK=w\r\n[Fin]\r\nK=v", QStringLiteral("v")},
        {"nul bytes", QByteArray(1000, '\0') + tail, QStringLiteral("v")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outils::ecrire(file, c.bytes);
        EXPECT_EQ(LireIni(file, QStringLiteral("Fin"), QStringLiteral("K")), c.expected);
    }
    // A pipe is no file: nothing waits for a writer.
    const QString fifo = h.dir.path() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(LireIni(fifo, QStringLiteral("Fin"), QStringLiteral("K")), QString());
    EXPECT_TRUE(testing_support::rapports().empty());
}

TEST(FichierExiste, PlainFilesOnly) {
    Sandbox h;
    const QString d = h.dir.path();
    outils::ecrire(d + QStringLiteral("/plain.txt"), "x");
    outils::ecrire(d + QStringLiteral("/readonly.txt"), "x");
    QFile::setPermissions(d + QStringLiteral("/readonly.txt"), QFile::ReadOwner);
    outils::ecrire(d + QStringLiteral("/.hidden"), "x");
    outils::ecrire(d + QStringLiteral("/sub/inner.txt"), "x");
    ::mkfifo(QFile::encodeName(d + QStringLiteral("/fifo")).constData(), 0600);
    QFile::link(d + QStringLiteral("/plain.txt"), d + QStringLiteral("/link.txt"));
    QFile::link(d + QStringLiteral("/gone.txt"), d + QStringLiteral("/dangling.txt"));
    const std::pair<const char*, bool> cases[] = {
        {"/plain.txt", true},   {"/readonly.txt", true}, {"/link.txt", true},
        {"/.hidden", false},    {"/sub", false},         {"/sub/", false},
        {"/missing", false},    {"/fifo", false},        {"/dangling.txt", false},
        {"/*", false},          {"/plain.tx?", false},   {"/p*.txt", false},
        {"/plain.txt/", false}, {"/sub/inner.txt", true}};
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FichierExiste(d + QLatin1String(name)), expected);
    }
    EXPECT_FALSE(FichierExiste(QString()));
    EXPECT_TRUE(testing_support::rapports().empty());
    EXPECT_EQ(platform::Err().number, 0);
}

TEST(FichierOccupe, TrueOnlyWhileAnotherProcessHoldsTheFile) {
    Sandbox h;
    const QString file = h.dir.path() + QStringLiteral("/held.txt");
    const QString copy = h.dir.path() + QStringLiteral("/copy.txt");
    outils::ecrire(file, "content");
    outils::ecrire(copy, "content");
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(old, QFileDevice::FileModificationTime);
        f.setFileTime(old, QFileDevice::FileAccessTime);
    }
    const auto dates = [&] {
        const QFileInfo fi(file);
        return std::pair(fi.lastModified(), fi.lastRead());
    };
    const auto before = dates();
    EXPECT_FALSE(FichierOccupe(file)); // nobody has it open
    {
        outils::Occupant reader(file);
        EXPECT_TRUE(FichierOccupe(file));
        EXPECT_FALSE(FichierOccupe(copy)); // the same content elsewhere is another file
    }
    EXPECT_FALSE(FichierOccupe(file));
    EXPECT_EQ(dates(), before);
    EXPECT_EQ(outils::lire(file), "content");
    EXPECT_FALSE(FichierOccupe(h.dir.path() + QStringLiteral("/missing.txt")));
    EXPECT_FALSE(FichierOccupe(QString()));
    // Our own open files do not count.
    QFile mine(file);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_FALSE(FichierOccupe(file));
    EXPECT_TRUE(testing_support::rapports().empty());
}

TEST(LireFichier, WholeContentOrOneReport) {
    Sandbox h;
    QByteArray big(2500, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 256);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {{"three", "a\x80z"}, {"2500 bytes", big}, {"empty", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = h.dir.path() + QLatin1Char('/') + QLatin1String(c.name);
        outils::ecrire(file, c.bytes);
        const QString text = LireFichier(file);
        EXPECT_EQ(text.size(), c.bytes.size());
        EXPECT_EQ(text, DepuisAnsi(c.bytes));
    }
    EXPECT_EQ(LireFichier(h.dir.path() + QStringLiteral("/three")), QStringLiteral("a€z"));
    EXPECT_TRUE(testing_support::rapports().empty());

    for (const QString& bad :
         {h.dir.path() + QStringLiteral("/missing"), h.dir.path() + QStringLiteral("/")}) {
        SCOPED_TRACE(bad.toStdString());
        testing_support::rapports().clear();
        EXPECT_EQ(LireFichier(bad), QString());
        EXPECT_EQ(testing_support::identifiantsRapportes(), std::vector<int>{34});
        EXPECT_EQ(platform::Err().number, 0);
    }
}

TEST(DossierSpecial, ConfigurationFolderWithOneSeparator) {
    Sandbox h;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const QString home = QDir::homePath();
    const std::pair<const char*, QString> cases[] = {
        {"/x/y", QStringLiteral("/x/y/")},        {"/x/y/", QStringLiteral("/x/y/")},
        {"/x/y///", QStringLiteral("/x/y/")},     {"/", QStringLiteral("/")},
        {"", home + QStringLiteral("/.config/")}, {"rel/dir", home + QStringLiteral("/.config/")},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        qputenv("XDG_CONFIG_HOME", value);
        EXPECT_EQ(DossierSpecial(CSIDL_APPDATA), expected);
    }
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DossierSpecial(CSIDL_APPDATA), home + QStringLiteral("/.config/"));
    qputenv("XDG_CONFIG_HOME", saved);
    for (int unknown : {0, 5, 27, 28, -1, 0x7FFFFFFF})
        EXPECT_EQ(DossierSpecial(unknown), QString()) << unknown;
    EXPECT_TRUE(testing_support::rapports().empty());
}

TEST(FichierEtat, UsersOwnStateFolderMadePrivateOnDemand) {
    Sandbox h; // restores XDG_STATE_HOME
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(h.dir.path() + QStringLiteral("/home")));
    const QString home = h.dir.path() + QStringLiteral("/home");
    const std::pair<QByteArray, QString> cases[] = {
        {QFile::encodeName(h.dir.path() + QStringLiteral("/etat//")),
         h.dir.path() + QStringLiteral("/etat/vorlak/")},
        {{}, home + QStringLiteral("/.local/state/vorlak/")},
        {"", home + QStringLiteral("/.local/state/vorlak/")},
        {"relative/state", home + QStringLiteral("/.local/state/vorlak/")},
    };
    for (const auto& [value, folder] : cases) {
        SCOPED_TRACE(value.toStdString());
        if (value.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", value);
        QDir(folder).removeRecursively();
        EXPECT_EQ(FichierEtat(QStringLiteral("ver.tmp")), folder + QStringLiteral("ver.tmp"));
        const QFileInfo fi(folder);
        EXPECT_TRUE(fi.isDir());
        EXPECT_EQ(fi.permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther |
                                      QFile::WriteGroup | QFile::ExeOther | QFile::ExeGroup),
                  QFile::Permissions());
        // A folder that is already there is kept as it is.
        EXPECT_EQ(FichierEtat(QStringLiteral("erreur.txt")), folder + QStringLiteral("erreur.txt"));
    }
    qputenv("HOME", savedHome);
    EXPECT_TRUE(testing_support::rapports().empty());
}
