#include "online/updater/Updater.h"
#include "BuildConfig.h"
#include "online/MiseAJour.h"
#include "online/Telecharger.h"
#include "online/updater/Signature.h"
#include "platform/Erreur.h"
#include "settings/Conversions.h"
#include "settings/Fonctions.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace online {

namespace {

constexpr char Section[] = "Brumo - Vorlak - Update";

QString texte(const char* cle) {
    return settings::TexteLangue(QLatin1String(Section), QLatin1String(cle));
}

constexpr int PasFini = -2;

// Runs a tool found on the PATH, never through a shell. Its exit status, -1 when it could
// not run or crashed, PasFini when it did not end in time; its output in sortie when asked.
int lancer(const QString& outil, const QStringList& arguments, QByteArray* sortie = nullptr,
           int delaiMs = 60000) {
    const QString chemin = QStandardPaths::findExecutable(outil);
    if (chemin.isEmpty())
        return -1;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    if (!sortie)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(chemin, arguments);
    if (!p.waitForStarted())
        return -1;
    if (!p.waitForFinished(delaiMs)) {
        p.kill();
        p.waitForFinished();
        return PasFini;
    }
    if (sortie)
        *sortie = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The whole file is a Debian package as the ar archive frames it: the "debian-binary"
// member, then control.tar and data.tar members, each exactly as long as its header says,
// with nothing after the last. A package cut short fails here.
bool archiveComplete(const QString& fichier) {
    QFile f(fichier);
    if (!f.open(QIODevice::ReadOnly) || f.read(8) != "!<arch>\n")
        return false;
    QStringList membres;
    while (!f.atEnd()) {
        const QByteArray entete = f.read(60);
        if (entete.size() != 60 || entete.mid(58, 2) != "`\n")
            return false;
        bool nombre = false;
        const qint64 taille = entete.mid(48, 10).trimmed().toLongLong(&nombre);
        if (!nombre || taille < 0)
            return false;
        membres << QString::fromLatin1(entete.left(16).trimmed());
        const qint64 suite = f.pos() + taille + (taille & 1);
        if (suite > f.size() + (taille & 1) || !f.seek(std::min(suite, f.size())))
            return false;
    }
    return membres.size() >= 3 && membres[0] == QStringLiteral("debian-binary") &&
           membres[1].startsWith(QStringLiteral("control.tar")) &&
           membres[2].startsWith(QStringLiteral("data.tar"));
}

// The control fields of a package, by dpkg-deb (which reads them without running anything).
QString champ(const QByteArray& champs, const char* nom) {
    for (const QByteArray& ligne : champs.split('\n'))
        if (ligne.startsWith(QByteArray(nom) + ':'))
            return QString::fromUtf8(ligne.mid(qstrlen(nom) + 1).trimmed());
    return {};
}

} // namespace

void ChoisirLangueUpdater() {
    try {
        settings::ChargerReglages(); // the language is read first; a bad value after it is no
                                     // matter
    } catch (...) {
    }
    settings::ChoisirLangue(settings::Reglages.Langue); // Qt's own buttons too
}

Updater::Updater(platform::MessageBox& box, platform::Desktop& desktop)
    : box_(box), desktop_(desktop) {
    setObjectName(QStringLiteral("Updater"));
    setWindowTitle(texte("Titre"));
    etat = new QLabel(this);
    etat->setObjectName(QStringLiteral("etat"));
    etat->setMinimumWidth(360);
    progression = new QProgressBar(this);
    progression->setObjectName(QStringLiteral("progression"));
    annuler = new QPushButton(texte("BtnAnnuler"), this);
    annuler->setObjectName(QStringLiteral("annuler"));
    auto* mise = new QVBoxLayout(this);
    mise->addWidget(etat);
    mise->addWidget(progression);
    mise->addWidget(annuler, 0, Qt::AlignRight);
    connect(annuler, &QPushButton::clicked, this, [this] { annule_ = true; });
}

void Updater::reject() {
    annule_ = true; // Escape
}

void Updater::closeEvent(QCloseEvent* e) {
    // Closing the window while it works is the same as Cancel.
    annule_ = true;
    e->ignore();
}

void Updater::etape(const char* cle, bool mesuree) {
    etat->setText(texte(cle));
    progression->setRange(0, mesuree ? 100 : 0);
    progression->setValue(0);
}

Updater::Issue Updater::executer() {
    show();
    const QString paquet = settings::FichierEtat(QLatin1String(NomPaquet));
    try {
        etape("Recherche", false);
        verifierInstallation();
        ConfigMaj cfg;
        QList<qint32> installee;
        try {
            cfg = LireConfigMaj();
            installee = Version(cfg.installee);
        } catch (...) {
            throw Echec{"ErrConfig"};
        }
        const QByteArray adresse = settings::VersAnsi(cfg.adresse);
        const QString publiee = telechargerVersion(adresse);
        if (annule_)
            return Issue::Annule;
        try {
            if (!PlusAncienne(installee, Version(publiee)))
                throw Echec{"ErrAJour"};
        } catch (const platform::VbError&) {
            throw Echec{"ErrVersion"};
        }

        etape("Telechargement", true);
        // The package and its signature lie in the folder of the published version file.
        const QByteArray chemin =
            adresse.left(adresse.indexOf('?') < 0 ? adresse.size() : adresse.indexOf('?'));
        const QByteArray adressePaquet = chemin.left(chemin.lastIndexOf('/') + 1) + NomPaquet;
        // The signature first: without it the package is not worth fetching.
        const QByteArray signature = telechargerSignature(adressePaquet + ".minisig");
        if (annule_)
            return Issue::Annule;
        OptionsTelechargement options;
        options.plafond = PlafondPaquet;
        options.suivre = [this](qint64 recu, qint64 longueur) {
            if (longueur > 0)
                progression->setValue(static_cast<int>(recu * 100 / longueur));
            return !annule_;
        };
        const bool recu = Telecharger(adressePaquet, paquet, options);
        if (annule_) {
            // Stopped after its last block: what it wrote goes too.
            QFile::remove(paquet);
            return Issue::Annule;
        }
        if (!recu)
            throw Echec{"ErrTelechargement"};

        try {
            etape("Verification", false);
            // Nothing of the file is read by another tool before it is known to be the maker's,
            // and a signature of an older version cannot pass for the new one.
            if (!SignatureValide(paquet, signature, QByteArrayLiteral(VORLAK_UPDATE_PUBLIC_KEY),
                                 "version:" + publiee.toUtf8()))
                throw Echec{"ErrSignature"};
            verifierPaquet(paquet, publiee);
            etape("Installation", false);
            transmettre(paquet);
        } catch (...) {
            QFile::remove(paquet);
            throw;
        }
        hide();
        return Issue::Transmis;
    } catch (const Echec& e) {
        signaler(e.cle);
    } catch (...) {
        // A download whose clean-up could not delete what it wrote.
        signaler("ErrTelechargement");
    }
    return Issue::Echec;
}

void Updater::verifierInstallation() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        throw Echec{"ErrInstalleur"};
    // Only a program that the package installed can be updated by a package.
    const QString programme = platform::programPath() + QStringLiteral("/vorlak");
    QByteArray proprietaire;
    if (lancer(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), programme}, &proprietaire) !=
            0 ||
        !proprietaire.startsWith("vorlak:"))
        throw Echec{"ErrPaquet"};
}

QString Updater::telechargerVersion(const QByteArray& adresse) {
    const QString fichier = settings::FichierEtat(QStringLiteral("publiee.tmp"));
    OptionsTelechargement options;
    options.suivre = [this](qint64, qint64) { return !annule_; };
    if (!Telecharger(adresse, fichier, options)) {
        if (annule_)
            return {};
        throw Echec{"ErrVersion"};
    }
    std::optional<QString> publiee;
    try {
        publiee = VersionPubliee(fichier);
    } catch (...) {
    }
    QFile::remove(fichier);
    if (!publiee || publiee->trimmed().isEmpty())
        throw Echec{"ErrVersion"};
    return publiee->trimmed();
}

QByteArray Updater::telechargerSignature(const QByteArray& adresse) {
    const QString fichier = settings::FichierEtat(QLatin1String(NomPaquet) + ".minisig");
    OptionsTelechargement options;
    options.plafond = PlafondSignature;
    options.suivre = [this](qint64, qint64) { return !annule_; };
    const bool recu = Telecharger(adresse, fichier, options);
    QByteArray signature;
    QFile f(fichier);
    const bool lu = recu && f.open(QIODevice::ReadOnly);
    if (lu)
        signature = f.read(PlafondSignature + 1);
    f.close();
    QFile::remove(fichier);
    if (!lu && !annule_)
        throw Echec{"ErrSignature"};
    return signature;
}

void Updater::verifierPaquet(const QString& fichier, const QString& version) {
    QByteArray champs;
    if (!archiveComplete(fichier) ||
        lancer(QStringLiteral("dpkg-deb"),
               {QStringLiteral("--field"), fichier, QStringLiteral("Package"),
                QStringLiteral("Version")},
               &champs) != 0 ||
        // Every byte of the contents must unpack, without anything being written.
        lancer(QStringLiteral("dpkg-deb"), {QStringLiteral("--fsys-tarfile"), fichier}) != 0)
        throw Echec{"ErrInvalide"};
    if (champ(champs, "Package") != QStringLiteral("vorlak"))
        throw Echec{"ErrNom"};
    // Number by number, as the check compares: the package of 2.0.0 is that of 2.0.0.0.
    bool meme = false;
    try {
        const QList<qint32> a = Version(champ(champs, "Version")), b = Version(version);
        meme = !PlusAncienne(a, b) && !PlusAncienne(b, a);
    } catch (...) {
    }
    if (!meme)
        throw Echec{"ErrVersionPaquet"};
}

void Updater::transmettre(const QString& fichier) {
    // The installer shows the package and asks for the password; a handler that stays open
    // past the wait has taken the file.
    const int statut = lancer(QStringLiteral("xdg-open"), {fichier}, nullptr, 30000);
    if (statut != 0 && statut != PasFini)
        throw Echec{"ErrOuverture"};
}

void Updater::signaler(const char* cle) {
    hide();
    const QString message = texte(cle) + QStringLiteral("\r\n\r\n") + texte("OffrePage");
    if (box_.show(message, platform::Mb::Information | platform::Mb::YesNo, texte("Titre")) ==
        platform::Mb::Yes)
        desktop_.openUrl(QStringLiteral(VORLAK_PRODUCT_PAGE));
}

} // namespace online
