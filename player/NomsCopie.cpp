#include "player/NomsCopie.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace player {

namespace {

constexpr int OctetsMaxNom = 255;
constexpr int CopiesMax = 999;

bool appareilWindows(const QString& nom) {
    // Windows takes the name before any extension, spaces at its end ignored.
    const QString base = nom.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList noms{QStringLiteral("CON"), QStringLiteral("PRN"),
                                  QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (noms.contains(base))
        return true;
    return base.size() == 4 &&
           (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
           base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}

// The album's folder: its name (what may be cut) and what follows it whole.
struct NomDAlbum {
    QString artiste; // empty for a disc nothing is known of
    QString nom, suite;
};

NomDAlbum nomDAlbum(const AlbumCopie& a) {
    if (a.titre.trimmed().isEmpty())
        return {{}, (QStringLiteral("Disque inconnu ") + a.discId).trimmed(), {}};
    NomDAlbum n;
    n.artiste = a.artiste.trimmed().isEmpty() ? QStringLiteral("Artiste inconnu") : a.artiste;
    n.nom = a.annee > 0 ? QString::number(a.annee) + QStringLiteral(" - ") + a.titre : a.titre;
    if (a.disque > 0 && a.disques > 1)
        n.suite = QStringLiteral(" (CD %1)").arg(a.disque);
    return n;
}

QString systeme(const QString& quoi, int erreur) {
    return quoi + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(erreur));
}

// A folder made if missing; false with a reason when it cannot be, or is not a folder.
bool dossierPresent(const QString& chemin, QString& raison) {
    const QByteArray c = QFile::encodeName(chemin);
    if (::mkdir(c.constData(), 0777) == 0)
        return true;
    struct stat st {};
    if (errno == EEXIST && ::stat(c.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    raison = systeme(QStringLiteral("cannot create the folder ") + chemin,
                     errno == EEXIST ? ENOTDIR : errno);
    return false;
}

} // namespace

QString nomDeFichier(const QString& nom, const QString& fin) {
    QString s;
    s.reserve(nom.size());
    for (const QChar c : nom) {
        const char16_t u = c.unicode();
        const bool controle = u < 0x20 || (u >= 0x7f && u < 0xa0);
        s += controle || QStringLiteral("/\\:*?\"<>|").contains(c) ? QLatin1Char('_') : c;
    }
    const QByteArray finUtf8 = fin.toUtf8();
    QByteArray octets = s.toUtf8();
    const int place = OctetsMaxNom - int(finUtf8.size());
    if (octets.size() > place) {
        int n = std::max(place, 0);
        while (n > 0 && (uint8_t(octets[n]) & 0xc0) == 0x80)
            --n;
        octets.truncate(n);
        s = QString::fromUtf8(octets);
    }
    // Windows drops them at the end of a name: two names could become one.
    if (fin.isEmpty())
        while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(' ')))
            s.chop(1);
    if (s.startsWith(QLatin1Char('.')))
        s[0] = QLatin1Char('_');
    if (s.isEmpty())
        s = QStringLiteral("_");
    if (appareilWindows(s + fin)) {
        const qsizetype point = s.indexOf(QLatin1Char('.'));
        s.insert(point < 0 ? s.size() : point, QLatin1Char('_'));
    }
    return s + fin;
}

QString nomDePiste(int numero, const QString& titre) {
    const QString nn = QStringLiteral("%1").arg(numero, 2, 10, QLatin1Char('0'));
    if (titre.trimmed().isEmpty())
        return QStringLiteral("Piste ") + nn + QStringLiteral(".flac");
    return nomDeFichier(nn + QStringLiteral(" - ") + titre, QStringLiteral(".flac"));
}

QString dossierDAlbum(const AlbumCopie& album) {
    const NomDAlbum n = nomDAlbum(album);
    const QString dossier = nomDeFichier(n.nom, n.suite);
    return n.artiste.isEmpty() ? dossier : nomDeFichier(n.artiste) + QLatin1Char('/') + dossier;
}

QString creerDossierDAlbum(const QString& racine, const AlbumCopie& album, QString& raison) {
    raison.clear();
    if (racine.isEmpty() || !QDir().mkpath(racine)) {
        raison = QStringLiteral("cannot create the folder ") + racine;
        return {};
    }
    const NomDAlbum n = nomDAlbum(album);
    QString parent = QDir::cleanPath(racine);
    if (!n.artiste.isEmpty()) {
        parent += QLatin1Char('/') + nomDeFichier(n.artiste);
        if (!dossierPresent(parent, raison))
            return {};
    }
    for (int k = 1; k <= CopiesMax; ++k) {
        const QString suite = k == 1 ? n.suite : n.suite + QStringLiteral(" (%1)").arg(k);
        const QString chemin = parent + QLatin1Char('/') + nomDeFichier(n.nom, suite);
        // mkdir alone tells whether the name was free: no other copy can take it between.
        if (::mkdir(QFile::encodeName(chemin).constData(), 0777) == 0)
            return chemin;
        if (errno != EEXIST) {
            raison = systeme(QStringLiteral("cannot create the folder ") + chemin, errno);
            return {};
        }
    }
    raison = QStringLiteral("too many copies of ") + dossierDAlbum(album);
    return {};
}

} // namespace player
