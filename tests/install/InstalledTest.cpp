// The installed program folder used by an ordinary user, who may not write in it: run by
// ordinary-user.sh after it has installed the build and dropped root's rights.
#include "online/Telecharger.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "settings/Langue.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"
#include "tests/support/Harness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace testing_support;

TEST(InstalledForEveryUser, UpdateOfferAndReportAnswerWithAProgramFolderTheUserCannotWrite) {
    const QString dossier = qEnvironmentVariable("VORLAK_INSTALLED");
    if (dossier.isEmpty())
        GTEST_SKIP() << "run by tests/install/ordinary-user.sh";
    ASSERT_NE(::access(QFile::encodeName(dossier).constData(), W_OK), 0)
        << "the program folder must not be writable here";

    ServeurHttp serveur;
    serveur.repondre("/vorlak/ver-publiee.txt", Reponse::ok("ver=99.0\r\n"));
    serveur.repondre("/bug.php", Reponse::ok("merci"));
    // The installed Update.cfg names the maker's site, which points at the local server.
    Variable site("VORLAK_SITE", serveur.url("/"));
    Variable bug("VORLAK_BUG_URL", serveur.url("/bug.php"));
    Harness h;
    online::QtDownload download;
    h.services.download = &download;
    h.services.program.path = dossier;
    h.box.answers = {platform::Mb::No};
    h.start(); // no settings yet: the check runs at start

    ASSERT_EQ(h.box.shown.size(), 1u);
    EXPECT_EQ(h.box.shown[0].style, 68);
    EXPECT_EQ(h.box.shown[0].title, settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Main"),
                                                          QStringLiteral("UpdateTitre")));
    EXPECT_FALSE(h.box.shown[0].title.isEmpty());
    EXPECT_EQ(serveur.requetes().size(), 1u);
    EXPECT_FALSE(QFile::exists(dossier + QStringLiteral("/ver.tmp")));
    EXPECT_FALSE(QFile::exists(h.stateFolder() + QStringLiteral("/ver.tmp"))); // read, then gone

    // An error report's answer is kept in the user's own folder as well.
    h.box.answers = {platform::Mb::Yes};
    platform::Gerer(Id::VerifierMaj, [] { throw platform::VbError(5, QStringLiteral("x"), {}); });
    EXPECT_EQ(lireOctets(h.stateFolder() + QStringLiteral("/erreur.txt")), QByteArray("merci"));
    EXPECT_FALSE(QFile::exists(dossier + QStringLiteral("/erreur.txt")));
}

TEST(InstalledForEveryUser, UpdaterHandsOverTheMakersSignedPackage) {
    const QString dossier = qEnvironmentVariable("VORLAK_INSTALLED");
    if (dossier.isEmpty())
        GTEST_SKIP() << "run by tests/install/ordinary-user.sh";
    if (!construitAvecCleTest())
        GTEST_SKIP() << "built with another update key than the tests' own";

    // What the maker publishes in one folder, the package signed as the README says.
    const QByteArray deb = paquetDebian("vorlak", "99.0");
    ServeurHttp serveur;
    serveur.repondre("/vorlak/ver-publiee.txt", Reponse::ok("ver=99.0\r\n"));
    serveur.repondre("/vorlak/vorlak_amd64.deb", Reponse::ok(deb));
    serveur.repondre("/vorlak/vorlak_amd64.deb.minisig",
                     Reponse::ok(signer(deb, cleTest(), "version:99.0")));

    Remplacants outils;
    QTemporaryDir etat;
    QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
    environnement.insert(QStringLiteral("PATH"), outils.chemin());
    environnement.insert(QStringLiteral("VORLAK_SITE"), QString::fromLatin1(serveur.url("/")));
    environnement.insert(QStringLiteral("XDG_STATE_HOME"), etat.path());
    QProcess updater;
    updater.setProcessEnvironment(environnement);
    updater.start(dossier + QStringLiteral("/Update.exe"));
    // A failure waits on its message box, which nobody answers here.
    if (!updater.waitForFinished(60000)) {
        updater.kill();
        updater.waitForFinished();
        FAIL() << "the updater did not end: " << updater.readAllStandardError().toStdString();
    }
    EXPECT_EQ(updater.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(updater.exitCode(), 0);
    const QString paquet = etat.path() + QStringLiteral("/vorlak/vorlak_amd64.deb");
    EXPECT_EQ(lireOctets(outils.recu()), QFile::encodeName(paquet));
    EXPECT_TRUE(lireOctets(outils.recu() + QStringLiteral(".deb")) == deb);
    EXPECT_EQ(QDir(etat.path() + QStringLiteral("/vorlak")).entryList(QDir::Files),
              QStringList{QStringLiteral("vorlak_amd64.deb")});
}
