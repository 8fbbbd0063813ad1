// The updater against a local server, with stand-ins on the PATH for the desktop's package
// installer (xdg-open) and for the package database (dpkg-query); dpkg-deb is the real one.
#include "online/updater/Updater.h"
#include "BuildConfig.h"
#include "online/Telecharger.h"
#include "settings/Langue.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"
#include "tests/support/Harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace testing_support;
using namespace std::chrono_literals;
using Issue = online::Updater::Issue;

namespace {

// A Debian package built by dpkg-deb: its name, version and a file of contents.
QByteArray paquet(const QByteArray& nom, const QByteArray& version) {
    QTemporaryDir d;
    QDir(d.path()).mkpath(QStringLiteral("racine/DEBIAN"));
    QDir(d.path()).mkpath(QStringLiteral("racine/usr/lib/vorlak"));
    ecrireOctets(d.path() + QStringLiteral("/racine/DEBIAN/control"),
                 "Package: " + nom + "\nVersion: " + version +
                     "\nArchitecture: amd64\nMaintainer: Tests <t@example.org>\n"
                     "Description: test package\n");
    QByteArray contenu(300000, Qt::Uninitialized);
    std::mt19937 hasard(7); // does not compress away: the package stays this large
    for (char& c : contenu)
        c = static_cast<char>(hasard());
    ecrireOctets(d.path() + QStringLiteral("/racine/usr/lib/vorlak/data.bin"), contenu);
    const QString sortie = d.path() + QStringLiteral("/p.deb");
    QProcess p;
    p.start(QStringLiteral("dpkg-deb"),
            {QStringLiteral("--root-owner-group"), QStringLiteral("-Zgzip"),
             QStringLiteral("--build"), d.path() + QStringLiteral("/racine"), sortie});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("dpkg-deb --build failed: %s", p.readAllStandardError().constData());
    return lireOctets(sortie);
}

const QByteArray& bonPaquet() {
    static const QByteArray b = paquet("vorlak", "2.0.0.2");
    return b;
}

class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.installLanguages();
        h.writeProgramFile(QStringLiteral("Update.cfg"),
                           "url=" + serveur.url("/pub/ver.txt") + "\r\nfile=version.txt\r\n");
        h.writeProgramFile(QStringLiteral("version.txt"), "ver=2.0.0.1\r\n");
        serveur.repondre("/pub/ver.txt", Reponse::ok("Vorlak\r\nver=2.0.0.2;notes\r\n"));
        serveur.repondre("/pub/vorlak_amd64.deb", Reponse::ok(bonPaquet()));
        // Only the stand-ins and the tools dpkg-deb needs are on the PATH.
        QDir(outils.path()).mkpath(QStringLiteral("bin"));
        for (const char* outil : {"dpkg-deb", "tar", "rm", "gzip", "xz", "zstd"}) {
            const QString chemin = QStandardPaths::findExecutable(QLatin1String(outil));
            if (!chemin.isEmpty())
                QFile::link(chemin, bin(QLatin1String(outil)));
        }
        installeur("exit 0");
        baseDePaquets(true);
        online::ChoisirLangueUpdater();
    }

    QString bin(const QString& nom) const { return outils.path() + QStringLiteral("/bin/") + nom; }
    QString recu() const { return outils.path() + QStringLiteral("/xdg-open.arg"); }
    void script(const QString& nom, const QByteArray& corps) {
        ecrireOctets(bin(nom), "#!/bin/sh\n" + corps + "\n");
        QFile::setPermissions(bin(nom), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The stand-in installer records its argument and a copy of the file it was given.
    void installeur(const QByteArray& fin) {
        script(QStringLiteral("xdg-open"), "printf '%s' \"$1\" > '" + QFile::encodeName(recu()) +
                                               "'\n/bin/cat \"$1\" > '" +
                                               QFile::encodeName(recu()) + ".deb'\n" + fin);
    }
    void baseDePaquets(bool installe) {
        script(QStringLiteral("dpkg-query"),
               installe ? "[ \"$1\" = -S ] && printf 'vorlak: %s\\n' \"$2\""
                        : "echo \"dpkg-query: no path found matching pattern $2\" >&2; exit 1");
    }
    QString texte(const char* cle) const {
        return settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Update"), QLatin1String(cle));
    }
    QString message(const char* cle) const {
        return texte(cle) + QStringLiteral("\r\n\r\n") + texte("OffrePage");
    }
    QStringList etat() const {
        return QDir(h.stateFolder())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    Issue lancer() {
        Variable chemin("PATH", QFile::encodeName(outils.path() + QStringLiteral("/bin")));
        online::Updater u(h.box, h.desktop);
        if (pendant)
            pendant(u);
        return u.executer();
    }

    Harness h;
    ServeurHttp serveur;
    QTemporaryDir outils;
    std::function<void(online::Updater&)> pendant;
};

} // namespace

TEST_F(UpdaterTest, GoodPackageIsHandedWholeToTheInstaller) {
    EXPECT_EQ(lancer(), Issue::Transmis);
    EXPECT_TRUE(h.box.shown.empty());
    const QString deb = h.stateFolder() + QStringLiteral("/vorlak_amd64.deb");
    EXPECT_EQ(lireOctets(recu()), QFile::encodeName(deb));
    EXPECT_TRUE(lireOctets(recu() + QStringLiteral(".deb")) == bonPaquet());
    // The package stays for the installer; nothing else does.
    EXPECT_EQ(etat(), QStringList{QStringLiteral("vorlak_amd64.deb")});
    EXPECT_FALSE(existe(h.programFolder() + QStringLiteral("/vorlak_amd64.deb")));
    // The version file, then the package beside it (Qt may repeat a GET whose connection
    // dropped).
    const std::vector<QByteArray> requetes = serveur.requetes();
    ASSERT_GE(requetes.size(), 2u);
    EXPECT_TRUE(requetes.front().startsWith("GET /pub/ver.txt HTTP/1.1\r\n"));
    EXPECT_TRUE(requetes.back().startsWith("GET /pub/vorlak_amd64.deb HTTP/1.1\r\n"));
    EXPECT_TRUE(requetes.back().contains("User-Agent: Orvane\r\n"));
}

TEST_F(UpdaterTest, EveryFailureSaysWhyLeavesNoFileAndOffersThePage) {
    online::DelaisTelechargement ancien = online::delaisTelechargement();
    const QByteArray bon = bonPaquet();
    const struct {
        const char* name;
        std::function<void()> preparer;
        const char* raison; // the language key of the message; none when cancelled quietly
    } cases[] = {
        {"version file 404", [&] { serveur.repondre("/pub/ver.txt", Reponse::statut(404, "x")); },
         "ErrVersion"},
        {"package 404",
         [&] { serveur.repondre("/pub/vorlak_amd64.deb", Reponse::statut(404, "x")); },
         "ErrTelechargement"},
        {"package cut short by the connection",
         [&] {
             serveur.repondre("/pub/vorlak_amd64.deb",
                              Reponse::annoncee(bon.size(), bon.left(bon.size() / 2)));
         },
         "ErrTelechargement"},
        {"truncated package served whole",
         [&] {
             serveur.repondre("/pub/vorlak_amd64.deb", Reponse::ok(bon.left(bon.size() - 1000)));
         },
         "ErrInvalide"},
        {"not a package",
         [&] { serveur.repondre("/pub/vorlak_amd64.deb", Reponse::ok("<html>moved</html>")); },
         "ErrInvalide"},
        {"package of another name",
         [&] {
             serveur.repondre("/pub/vorlak_amd64.deb", Reponse::ok(paquet("vorlax", "2.0.0.2")));
         },
         "ErrNom"},
        {"package of a version other than the published one",
         [&] {
             serveur.repondre("/pub/vorlak_amd64.deb", Reponse::ok(paquet("vorlak", "2.0.0.3")));
         },
         "ErrVersionPaquet"},
        {"published version older than the installed one",
         [&] {
             serveur.repondre("/pub/ver.txt", Reponse::ok("ver=2.0.0.0\r\n"));
             serveur.repondre("/pub/vorlak_amd64.deb", Reponse::ok(paquet("vorlak", "2.0.0.0")));
         },
         "ErrAJour"},
        {"body over the cap",
         [&] {
             serveur.repondre("/pub/vorlak_amd64.deb", Reponse::rapide(online::PlafondPaquet + 1));
         },
         "ErrTelechargement"},
        {"stalled server",
         [&] {
             online::reglerDelaisTelechargement({300ms, 1500ms});
             serveur.repondre("/pub/vorlak_amd64.deb", Reponse::muette());
         },
         "ErrTelechargement"},
        {"not installed from the package", [&] { baseDePaquets(false); }, "ErrPaquet"},
        {"no package installer", [&] { QFile::remove(bin(QStringLiteral("xdg-open"))); },
         "ErrInstalleur"},
        {"installer without a handler for packages", [&] { installeur("exit 3"); }, "ErrOuverture"},
        {"no Update.cfg", [&] { QFile::remove(h.programFolder() + QStringLiteral("/Update.cfg")); },
         "ErrConfig"},
        {"Cancel pressed",
         [&] {
             serveur.repondre("/pub/vorlak_amd64.deb", Reponse::lente(bon, 4096, 20ms));
             pendant = [](online::Updater& u) {
                 auto* t = new QTimer(&u);
                 QObject::connect(t, &QTimer::timeout, &u, [&u] {
                     if (u.progression->value() > 0)
                         u.annuler->click();
                 });
                 t->start(10);
             };
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.box.shown.clear();
        h.desktop.opened.clear();
        pendant = nullptr;
        QFile::remove(recu());
        SetUp();
        c.preparer();
        // Yes to the page in one case, No in the others.
        const bool page = std::string(c.name) == "package 404";
        h.box.answers = {page ? platform::Mb::Yes : platform::Mb::No};
        const Issue issue = lancer();
        online::reglerDelaisTelechargement(ancien);
        EXPECT_EQ(issue, c.raison ? Issue::Echec : Issue::Annule);
        if (c.raison) {
            ASSERT_EQ(h.box.shown.size(), 1u);
            EXPECT_EQ(h.box.shown[0].prompt, message(c.raison));
            EXPECT_FALSE(texte(c.raison).isEmpty());
            EXPECT_EQ(h.box.shown[0].title, texte("Titre"));
            EXPECT_EQ(h.box.shown[0].style, platform::Mb::Information | platform::Mb::YesNo);
        } else {
            EXPECT_TRUE(h.box.shown.empty());
        }
        EXPECT_EQ(h.desktop.opened,
                  page ? QStringList{QStringLiteral(VORLAK_PRODUCT_PAGE)} : QStringList());
        EXPECT_EQ(existe(recu()),
                  std::string(c.name) == "installer without a handler for packages");
        EXPECT_EQ(etat(), QStringList());
    }
}

TEST_F(UpdaterTest, WindowIsInTheUsersLanguage) {
    ecrireOctets(h.settingsFile(), "[Brumo - Vorlak v2.0 - Config]\r\nLangue=Deutsch\r\n"
                                   "UpdateAtStart=False\r\nVolume=50\r\n");
    online::ChoisirLangueUpdater();
    online::Updater u(h.box, h.desktop);
    EXPECT_EQ(u.windowTitle(), QStringLiteral("Vorlak-Aktualisierung"));
    EXPECT_EQ(u.annuler->text(), QStringLiteral("&Abbrechen"));
}
