#include "settings/Reglages.h"
#include "BuildConfig.h"
#include "platform/Adresses.h"
#include "platform/Erreur.h"
#include "settings/Conversions.h"
#include "settings/Fonctions.h"
#include "settings/Langue.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace settings {

ReglagesT Reglages;

namespace {
const QString dossier = QStringLiteral("Brumo Rerezazarada/");
const QString fichier = QStringLiteral("Vorlak v2.ini");

QString valeur(const QString& path, const char* key) {
    return DevelopperCrlf(LireIni(path, QLatin1String(SectionReglages), QLatin1String(key)));
}

const QString MotDecalage = QStringLiteral("Decalage ");
const QString MotDetecte = QStringLiteral("Detecte ");

// A drive's offset is within a few thousand samples; anything else is a typing error.
std::optional<int> decalage(const QString& texte) {
    bool nombre = false;
    const int n = texte.trimmed().toInt(&nombre);
    if (!nombre || n <= -100000 || n >= 100000)
        return std::nullopt;
    return n;
}

// The drives' section, read whole: its keys are the drives met.
void lireLecteurs(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString section = QLatin1Char('[') + QLatin1String(SectionLecteurs) + QLatin1Char(']');
    bool dedans = false;
    for (const QString& brute : DepuisAnsi(f.readAll()).split(QLatin1Char('\n'))) {
        const QString ligne = brute.trimmed();
        if (ligne.startsWith(QLatin1Char('['))) {
            dedans = ligne.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype egal = ligne.indexOf(QLatin1Char('='));
        if (!dedans || egal < 0)
            continue;
        const QString cle = ligne.left(egal).trimmed();
        const std::optional<int> n = decalage(ligne.mid(egal + 1));
        if (!n)
            continue;
        if (cle.startsWith(MotDecalage, Qt::CaseInsensitive))
            Reglages.DecalagesLecteurs[cle.mid(MotDecalage.size()).trimmed()] = *n;
        else if (cle.startsWith(MotDetecte, Qt::CaseInsensitive))
            Reglages.DecalagesDetectes[cle.mid(MotDetecte.size()).trimmed()] = *n;
    }
}

QString signe(int n) {
    return n > 0 ? QStringLiteral("+") + QString::number(n) : QString::number(n);
}
} // namespace

QString CheminReglages() {
    return DossierSpecial(CSIDL_APPDATA) + dossier + fichier;
}

void ChargerReglages() {
    const QString path = CheminReglages();
    // Another process holding the file open does not stop it being read here, and the save
    // replaces it whole, so nobody ever sees half a file: the busy check would only lose the
    // user's values.
    Reglages.Boucle = QStringLiteral("None");
    Reglages.Aleatoire = false;
    Reglages.Internet = true;
    Reglages.DecalageLecture = 0;
    Reglages.DecalageLectureDonne = false;
    Reglages.DecalagesLecteurs.clear();
    Reglages.DecalagesDetectes.clear();
    if (!FichierExiste(path)) {
        Reglages.Langue = QStringLiteral("Francais");
        Reglages.UpdateAtStart = -1;
        Reglages.Volume = 75;
        return;
    }
    // Later additions first: missing from older files, never a reason to stop the load, and
    // kept even when one of the three values below does not convert and ends it.
    const QString boucle = valeur(path, "Boucle");
    if (boucle == QLatin1String("Track") || boucle == QLatin1String("Playlist"))
        Reglages.Boucle = boucle;
    Reglages.Aleatoire =
        valeur(path, "Aleatoire").compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    Reglages.Internet =
        valeur(path, "Internet").compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
    if (const std::optional<int> n = decalage(valeur(path, "DecalageLecture"))) {
        Reglages.DecalageLecture = *n;
        Reglages.DecalageLectureDonne = true;
    }
    lireLecteurs(path);
    // Each value is stored as soon as it is read; a conversion that fails leaves the flag
    // false and the load ends there.
    Reglages.Langue = valeur(path, "Langue");
    Reglages.UpdateAtStart = 0;
    Reglages.UpdateAtStart = Drapeau(valeur(path, "UpdateAtStart"));
    Reglages.Volume = Entier(valeur(path, "Volume"));
}

QByteArray ContenuReglages(const QString& volumeText) {
    QStringList lignes{
        QStringLiteral("# Vorlak v2. Configuration"),
        QStringLiteral("# " VORLAK_COPYRIGHT),
        QStringLiteral("# ") + platform::SiteEditeur(),
        QStringLiteral("#"),
        QStringLiteral("# please do not edit."),
        QString(),
        QLatin1Char('[') + QLatin1String(SectionReglages) + QLatin1Char(']'),
        QString(),
        QStringLiteral("Langue=") + Reglages.Langue,
        QStringLiteral("UpdateAtStart=") +
            (Reglages.UpdateAtStart != 0 ? QStringLiteral("True") : QStringLiteral("False")),
        QStringLiteral("Volume=") + volumeText,
    };
    if (Reglages.Boucle != QLatin1String("None"))
        lignes << QStringLiteral("Boucle=") + Reglages.Boucle;
    if (Reglages.Aleatoire)
        lignes << QStringLiteral("Aleatoire=True");
    if (!Reglages.Internet)
        lignes << QStringLiteral("Internet=False");
    if (Reglages.DecalageLectureDonne || Reglages.DecalageLecture != 0)
        lignes << QStringLiteral("DecalageLecture=") + QString::number(Reglages.DecalageLecture);
    if (!Reglages.DecalagesLecteurs.empty() || !Reglages.DecalagesDetectes.empty()) {
        lignes << QString() << QLatin1Char('[') + QLatin1String(SectionLecteurs) + QLatin1Char(']')
               << QString();
        for (const auto& [cle, n] : Reglages.DecalagesLecteurs)
            lignes << MotDecalage + cle + QLatin1Char('=') + signe(n);
        for (const auto& [cle, n] : Reglages.DecalagesDetectes)
            lignes << MotDetecte + cle + QLatin1Char('=') + signe(n);
    }
    return LignesAnsi(lignes);
}

void SauverReglages(const QString& volumeText) {
    const QByteArray content = ContenuReglages(volumeText);
    const QString path = CheminReglages();
    if (!FichierExiste(path)) {
        std::error_code ignored; // a folder that cannot be made shows when the file is opened
        std::filesystem::create_directories(
            QFile::encodeName(DossierSpecial(CSIDL_APPDATA) + dossier).toStdString(), ignored);
    }
    // The new content goes beside the file and replaces it only once it is whole, so that a
    // write that fails half-way (a full disk) leaves the previous settings in place.
    // A read-only file is not replaced, though its folder would allow it. The check uses the
    // effective rights, those that opening the file for writing would meet.
    const QByteArray native = QFile::encodeName(path);
    if (::faccessat(AT_FDCWD, native.constData(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0)
        platform::raise(platform::ErrNum::PermissionDenied, path);
    // Unbuffered, so that a short write (a disk that fills up) shows in write()'s count:
    // the buffered flush of commit() lets it pass.
    QSaveFile file(path);
    // A file the user may write in a folder the user may not (set up by an administrator) is
    // written in place: the only way it can be saved at all.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        platform::raise(file.error() == QFileDevice::PermissionsError
                            ? platform::ErrNum::PermissionDenied
                            : platform::ErrNum::PathFileAccess,
                        path);
    if (file.write(content) != content.size() || !file.commit())
        platform::raise(file.error() == QFileDevice::PermissionsError
                            ? platform::ErrNum::PermissionDenied
                            : platform::ErrNum::DeviceIO,
                        path);
}

} // namespace settings
