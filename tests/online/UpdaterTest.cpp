// The updater against a local server, with stand-ins on the PATH for the desktop's package
// installer (xdg-open) and for the package database (dpkg-query); dpkg-deb is the real one.
// Packages are signed as the maker signs them, by minisign, with the tests' key.
#include "online/updater/Updater.h"
#include "BuildConfig.h"
#include "online/Telecharger.h"
#include "online/updater/Signature.h"
#include "settings/Langue.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

using namespace testing_support;
using namespace std::chrono_literals;
using Issue = online::Updater::Issue;

namespace {

// Built once per process by paquetDebian and kept, so every case compares against the same bytes.
const QByteArray& bonPaquet() {
    static const QByteArray b = paquetDebian("vorlak", "2.0.0.2");
    return b;
}

// The signature of the published package, as the maker makes it.
const QByteArray& bonneSignature() {
    static const QByteArray s = signer(bonPaquet(), cleTest(), "version:2.0.0.2");
    return s;
}

// A package and the maker's signature of it whose two signature lines (the file's and the
// trusted comment's) both hold a '/': the package is varied until they do.
const std::pair<QByteArray, QByteArray>& signeAvecBarres() {
    static const std::pair<QByteArray, QByteArray> p = [] {
        std::pair<QByteArray, QByteArray> s{bonPaquet(), bonneSignature()};
        auto barres = [&] {
            const QList<QByteArray> l = s.second.split('\n');
            return l[1].contains('/') && l[3].contains('/');
        };
        for (unsigned graine = 100; !barres(); ++graine) {
            s.first = paquetDebian("vorlak", "2.0.0.2", graine);
            s.second = signer(s.first, cleTest(), "version:2.0.0.2");
        }
        return s;
    }();
    return p;
}

// The signature file with bytes of its signature line (algorithm, key identifier, then the
// signature) replaced from `debut`.
QByteArray retoucher(const QByteArray& signature, int debut, const QByteArray& octets) {
    QList<QByteArray> lignes = signature.split('\n');
    QByteArray binaire = QByteArray::fromBase64(lignes[1]);
    binaire.replace(debut, octets.size(), octets);
    lignes[1] = binaire.toBase64();
    return lignes.join('\n');
}

// Bytes 2 to 9 of the decoded signature line, after the two-byte algorithm tag.
QByteArray identifiant(const QByteArray& signature) {
    return QByteArray::fromBase64(signature.split('\n')[1]).mid(2, 8);
}

class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!construitAvecCleTest())
            GTEST_SKIP() << "built with another update key than the tests' own";
        h.installLanguages();
        h.writeProgramFile(QStringLiteral("Update.cfg"),
                           "url=" + serveur.url("/pub/ver.txt") + "\r\nfile=version.txt\r\n");
        h.writeProgramFile(QStringLiteral("version.txt"), "ver=2.0.0.1\r\n");
        serveur.repondre("/pub/ver.txt", Reponse::ok("Vorlak\r\nver=2.0.0.2;notes\r\n"));
        serveur.repondre("/pub/vorlak_amd64.deb", Reponse::ok(bonPaquet()));
        serveur.repondre("/pub/vorlak_amd64.deb.minisig", Reponse::ok(bonneSignature()));
        outils.installeur("exit 0");
        outils.baseDePaquets(true);
        online::ChoisirLangueUpdater();
    }

    // A package served with the test key's signature of it.
    void servirSigne(const QByteArray& deb, const QByteArray& commentaire = "version:2.0.0.2") {
        serveur.repondre("/pub/vorlak_amd64.deb", Reponse::ok(deb));
        servirSignature(signer(deb, cleTest(), commentaire));
    }
    void servirSignature(const QByteArray& signature) {
        serveur.repondre("/pub/vorlak_amd64.deb.minisig", Reponse::ok(signature));
    }

    QString texte(const char* cle) const {
        return settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Update"), QLatin1String(cle));
    }
    // The expected prompt: the reason text, a blank line, then the offer of the product page.
    QString message(const char* cle) const {
        return texte(cle) + QStringLiteral("\r\n\r\n") + texte("OffrePage");
    }
    // Hidden entries count, so a leftover temporary file fails a check that the folder is empty.
    QStringList etat() const {
        return QDir(h.stateFolder())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    Issue lancer() {
        Variable chemin("PATH", QFile::encodeName(outils.chemin()));
        online::Updater u(h.box, h.desktop);
        if (pendant)
            pendant(u);
        return u.executer();
    }

    Sandbox h;
    ServeurHttp serveur;
    Remplacants outils;
    std::function<void(online::Updater&)> pendant;
};

} // namespace

TEST_F(UpdaterTest, SignedPackageIsHandedWholeToTheInstaller) {
    const struct {
        const char* name;
        QByteArray signature;
    } formes[] = {
        {"prehashed", bonneSignature()},
        {"legacy", signer(bonPaquet(), cleTest(), "version:2.0.0.2", true)},
        {"line ends made CRLF on the way", QByteArray(bonneSignature()).replace("\n", "\r\n")},
    };
    for (const auto& f : formes) {
        SCOPED_TRACE(f.name);
        // Run again so that each form starts from the full published state.
        SetUp();
        servirSignature(f.signature);
        EXPECT_EQ(lancer(), Issue::Transmis);
        EXPECT_TRUE(h.box.shown.empty());
        const QString deb = h.stateFolder() + QStringLiteral("/vorlak_amd64.deb");
        EXPECT_EQ(lireOctets(outils.recu()), QFile::encodeName(deb));
        EXPECT_TRUE(lireOctets(outils.recu() + QStringLiteral(".deb")) == bonPaquet());
        // The package stays for the installer; nothing else does.
        EXPECT_EQ(etat(), QStringList{QStringLiteral("vorlak_amd64.deb")});
        EXPECT_FALSE(existe(h.programFolder() + QStringLiteral("/vorlak_amd64.deb")));
        // Removing the package leaves the state folder empty for the next form's check.
        QFile::remove(deb);
    }
    // The version file, the signature, then the package beside it (Qt may repeat a GET whose
    // connection dropped).
    const std::vector<QByteArray> requetes = serveur.requetes();
    // Requests pile up over the three forms, so the front is the first form's version file and the
    // back is the last form's package.
    ASSERT_GE(requetes.size(), 3u);
    EXPECT_TRUE(requetes.front().startsWith("GET /pub/ver.txt HTTP/1.1\r\n"));
    EXPECT_TRUE(requetes.back().startsWith("GET /pub/vorlak_amd64.deb HTTP/1.1\r\n"));
    EXPECT_TRUE(requetes.back().contains("User-Agent: Orvane\r\n"));
    EXPECT_TRUE(std::any_of(requetes.begin(), requetes.end(), [](const QByteArray& r) {
        return r.startsWith("GET /pub/vorlak_amd64.deb.minisig HTTP/1.1\r\n");
    }));
}

TEST_F(UpdaterTest, EveryFailureSaysWhyLeavesNoFileAndOffersThePage) {
    // Saved because the stalled case shortens the limits; they are put back after every case.
    online::DelaisTelechargement ancien = online::delaisTelechargement();
    const QByteArray bon = bonPaquet();
    const QByteArray signature = bonneSignature();
    QTemporaryDir autre;
    const QString autreCle = nouvelleCle(autre.path());
    // The genuine package and signature, a '/' of one signature line replaced by the byte.
    auto servirBarre = [&](int ligne, char octet) {
        const auto& [paquet, signe] = signeAvecBarres();
        QList<QByteArray> lignes = signe.split('\n');
        // signeAvecBarres guarantees a '/' on both lines, so indexOf always finds one here.
        lignes[ligne][lignes[ligne].indexOf('/')] = octet;
        serveur.repondre("/pub/vorlak_amd64.deb", Reponse::ok(paquet));
        servirSignature(lignes.join('\n'));
    };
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
             // Announces the full size, sends half and closes.
             serveur.repondre("/pub/vorlak_amd64.deb",
                              Reponse::annoncee(bon.size(), bon.left(bon.size() / 2)));
         },
         "ErrTelechargement"},
        // Signed by the maker, and still not right.
        {"truncated package served whole", [&] { servirSigne(bon.left(bon.size() - 1000)); },
         "ErrInvalide"},
        {"not a package", [&] { servirSigne("<html>moved</html>"); }, "ErrInvalide"},
        {"package of another name", [&] { servirSigne(paquetDebian("vorlax", "2.0.0.2")); },
         "ErrNom"},
        {"package of a version other than the published one",
         [&] { servirSigne(paquetDebian("vorlak", "2.0.0.3")); }, "ErrVersionPaquet"},
        {"published version older than the installed one",
         [&] {
             serveur.repondre("/pub/ver.txt", Reponse::ok("ver=2.0.0.0\r\n"));
             servirSigne(paquetDebian("vorlak", "2.0.0.0"), "version:2.0.0.0");
         },
         "ErrAJour"},
        // Not signed by the maker, or not for this version.
        {"no signature",
         [&] { serveur.repondre("/pub/vorlak_amd64.deb.minisig", Reponse::statut(404, "x")); },
         "ErrSignature"},
        {"signature of another file",
         [&] {
             servirSignature(
                 signer(paquetDebian("vorlak", "2.0.0.2", 8), cleTest(), "version:2.0.0.2"));
         },
         "ErrSignature"},
        {"signature by another key",
         [&] { servirSignature(signer(bon, autreCle, "version:2.0.0.2")); }, "ErrSignature"},
        {"signature by another key under the maker's key identifier",
         [&] {
             // Another key's signature carrying the maker's key identifier, so only the signature
             // itself can reject it.
             servirSignature(
                 retoucher(signer(bon, autreCle, "version:2.0.0.2"), 2, identifiant(signature)));
         },
         "ErrSignature"},
        {"key identifier that differs",
         [&] {
             // Flips the lowest bit of the identifier's first byte.
             QByteArray id = identifiant(signature);
             id[0] = static_cast<char>(id[0] ^ 1);
             servirSignature(retoucher(signature, 2, id));
         },
         "ErrSignature"},
        {"truncated signature file", [&] { servirSignature(signature.left(signature.size() / 2)); },
         "ErrSignature"},
        {"garbled signature", [&] { servirSignature(retoucher(signature, 40, "\x55\xaa")); },
         "ErrSignature"},
        // Bytes from 0x80 up that a loose base64 reader takes for '/': the same signature.
        {"a '/' of the signature given as byte 0x98", [&] { servirBarre(1, '\x98'); },
         "ErrSignature"},
        {"a '/' of the signature given as byte 0x80", [&] { servirBarre(1, '\x80'); },
         "ErrSignature"},
        {"a '/' of the signature given as byte 0xFF", [&] { servirBarre(1, '\xff'); },
         "ErrSignature"},
        {"a '/' of the trusted comment's signature given as byte 0xC3",
         [&] { servirBarre(3, '\xc3'); }, "ErrSignature"},
        {"not a signature file", [&] { servirSignature("<html>moved</html>"); }, "ErrSignature"},
        {"over-long signature file",
         [&] {
             // The untrusted comment alone is PlafondSignature bytes long, so the file exceeds
             // that cap even though every later line is genuine.
             servirSignature("untrusted comment: " + QByteArray(online::PlafondSignature, 'x') +
                             signature.mid(signature.indexOf('\n')));
         },
         "ErrSignature"},
        {"older signed package served as the new version",
         [&] { servirSigne(paquetDebian("vorlak", "2.0.0.1"), "version:2.0.0.1"); },
         "ErrSignature"},
        {"trusted comment altered after signing",
         [&] {
             servirSignature(signer(bon, cleTest(), "version:2.0.0.1")
                                 .replace("version:2.0.0.1", "version:2.0.0.2"));
         },
         "ErrSignature"},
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
        {"not installed from the package", [&] { outils.baseDePaquets(false); }, "ErrPaquet"},
        {"no package installer", [&] { QFile::remove(outils.bin(QStringLiteral("xdg-open"))); },
         "ErrInstalleur"},
        {"installer without a handler for packages", [&] { outils.installeur("exit 3"); },
         "ErrOuverture"},
        {"no Update.cfg", [&] { QFile::remove(h.programFolder() + QStringLiteral("/Update.cfg")); },
         "ErrConfig"},
        {"Cancel pressed",
         [&] {
             serveur.repondre("/pub/vorlak_amd64.deb", Reponse::lente(bon, 4096, 20ms));
             // The timer belongs to the updater and dies with it. It clicks Cancel once the
             // progress bar has moved, while the slow package is still arriving.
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
        // Removed so that its presence afterwards can only come from this case's run.
        QFile::remove(outils.recu());
        SetUp();
        c.preparer();
        // Yes to the page in one case, No in the others.
        const bool page = std::string(c.name) == "package 404";
        h.box.answers = {page ? platform::Mb::Yes : platform::Mb::No};
        const Issue issue = lancer();
        // Restored before the checks, so a failed ASSERT below cannot leave the short limits to
        // later tests.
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
        EXPECT_EQ(existe(outils.recu()),
                  std::string(c.name) == "installer without a handler for packages");
        // No failure may leave anything in the state folder.
        EXPECT_EQ(etat(), QStringList());
    }
}

// The built-in key is given at build time, so the failure table cannot change it: a key line
// whose algorithm tag is not minisign's Ed25519 one verifies nothing.
TEST(Signature, AKeyOfAnotherAlgorithmIsRefused) {
    QTemporaryDir d;
    // With a fresh key pair, the genuine public key verifies the signature. Its two-byte algorithm
    // tag is then overwritten with ED, and the same signature must fail.
    const QString secrete = nouvelleCle(d.path());
    QByteArray cle = QByteArray::fromBase64(
        lireOctets(d.path() + QStringLiteral("/cle.pub")).split('\n').value(1).trimmed());
    const QString paquet = d.path() + QStringLiteral("/p.deb");
    ecrireOctets(paquet, "paquet");
    const QByteArray signature = signer("paquet", secrete, "version:2.0.0.2");
    EXPECT_TRUE(online::SignatureValide(paquet, signature, cle.toBase64(), "version:2.0.0.2"));
    cle.replace(0, 2, "ED");
    EXPECT_FALSE(online::SignatureValide(paquet, signature, cle.toBase64(), "version:2.0.0.2"));
}

TEST_F(UpdaterTest, WindowIsInTheUsersLanguage) {
    ecrireOctets(h.settingsFile(), "[Brumo - Vorlak v2.0 - Config]\r\nLangue=Deutsch\r\n"
                                   "UpdateAtStart=False\r\nVolume=50\r\n");
    // The settings choose Deutsch, and ChoisirLangueUpdater reads them again before the window is
    // built.
    online::ChoisirLangueUpdater();
    online::Updater u(h.box, h.desktop);
    EXPECT_EQ(u.windowTitle(), QStringLiteral("Vorlak-Aktualisierung"));
    // The '&' marks the button's keyboard accelerator in Qt.
    EXPECT_EQ(u.annuler->text(), QStringLiteral("&Abbrechen"));
}
