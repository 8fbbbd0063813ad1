#include "online/CacheDisques.h"

#include "online/Decalages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace online {

namespace {

const QString MusicBrainz = QStringLiteral("/musicbrainz/");
const QString Choix = QStringLiteral("/choix/");
const QString Pochettes = QStringLiteral("/pochettes/");
const QString AccurateRip = QStringLiteral("/accuraterip/");
const QString Absente = QStringLiteral(".absente");

std::optional<QByteArray> lire(const QString& chemin, qint64 plafond) {
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly) || f.size() > plafond)
        return std::nullopt;
    return f.readAll();
}

} // namespace

bool plusVieux(const QFileInfo& f, Jours age) {
    const qint64 secondes = std::chrono::duration_cast<std::chrono::seconds>(age).count();
    return f.lastModified().secsTo(QDateTime::currentDateTime()) > secondes;
}

std::optional<CacheDisques::Entree> CacheDisques::reponse(const QString& discId) const {
    const QString chemin = dossier_ + MusicBrainz + discId + QStringLiteral(".json");
    const auto octets = lire(chemin, 1024 * 1024);
    if (!octets)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*octets);
    const QJsonObject o = doc.object();
    Entree e;
    e.absent = o.value(QLatin1String("absent")).toBool();
    e.floue = o.value(QLatin1String("floue")).toBool();
    const QJsonValue reponse = o.value(QLatin1String("reponse"));
    if (!doc.isObject() || (!e.absent && !reponse.isObject()))
        return std::nullopt;
    if (!e.absent)
        e.corps = QJsonDocument(reponse.toObject()).toJson(QJsonDocument::Compact);
    e.vieille = plusVieux(QFileInfo(chemin), e.absent ? AgeMaxAbsent : AgeMax);
    return e;
}

void CacheDisques::ecrireReponse(const QString& discId, const Entree& e) {
    QJsonObject o;
    if (e.absent) {
        o.insert(QLatin1String("absent"), true);
    } else {
        o.insert(QLatin1String("floue"), e.floue);
        o.insert(QLatin1String("reponse"), QJsonDocument::fromJson(e.corps).object());
    }
    ecrire(dossier_ + MusicBrainz + discId + QStringLiteral(".json"),
           QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString CacheDisques::choix(const QString& discId) const {
    const auto octets = lire(dossier_ + Choix + discId, 1024);
    return octets ? QString::fromLatin1(octets->trimmed()) : QString();
}

void CacheDisques::ecrireChoix(const QString& discId, const QString& mbid) {
    ecrire(dossier_ + Choix + discId, mbid.toLatin1() + '\n');
}

QString CacheDisques::pochette(const QString& mbid) const {
    const QFileInfoList fichiers =
        QDir(dossier_ + Pochettes)
            .entryInfoList({mbid + QStringLiteral(".*")}, QDir::Files, QDir::Time);
    for (const QFileInfo& f : fichiers) {
        if (f.suffix() == Absente.mid(1) || QImage(f.filePath()).isNull())
            continue;
        return f.filePath();
    }
    return {};
}

bool CacheDisques::pochetteAbsente(const QString& mbid) const {
    const QFileInfo f(dossier_ + Pochettes + mbid + Absente);
    return f.exists() && !plusVieux(f, AgeMaxAbsent);
}

QString CacheDisques::ecrirePochette(const QString& mbid, const QByteArray& octets,
                                     const QByteArray& format) {
    const QString extension =
        format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format);
    const QString chemin = dossier_ + Pochettes + mbid + QLatin1Char('.') + extension;
    if (!ecrire(chemin, octets))
        return {};
    // One picture a release: an earlier one of another format, or the note that there was
    // none, goes.
    for (const QFileInfo& f :
         QDir(dossier_ + Pochettes).entryInfoList({mbid + QStringLiteral(".*")}, QDir::Files))
        if (f.filePath() != chemin)
            QFile::remove(f.filePath());
    return chemin;
}

void CacheDisques::ecrirePochetteAbsente(const QString& mbid) {
    ecrire(dossier_ + Pochettes + mbid + Absente, {});
}

std::optional<CacheDisques::Entree> CacheDisques::accurateRip(const QString& nom) const {
    const QFileInfo absent(dossier_ + AccurateRip + nom + Absente);
    const QFileInfo present(dossier_ + AccurateRip + nom);
    // The newer of the two tells.
    if (absent.exists() && (!present.exists() || absent.lastModified() >= present.lastModified())) {
        Entree e;
        e.absent = true;
        e.vieille = plusVieux(absent, AgeMaxAbsent);
        return e;
    }
    // The drive list is the largest of its files.
    const auto octets = lire(present.filePath(), TailleMaxDecalages);
    if (!octets)
        return std::nullopt;
    Entree e;
    e.corps = *octets;
    e.vieille = plusVieux(present, AgeMax);
    return e;
}

void CacheDisques::ecrireAccurateRip(const QString& nom, const Entree& e) {
    const QString present = dossier_ + AccurateRip + nom;
    if (e.absent) {
        if (ecrire(present + Absente, {}))
            QFile::remove(present);
    } else if (ecrire(present, e.corps)) {
        QFile::remove(present + Absente);
    }
}

bool CacheDisques::ecrire(const QString& chemin, const QByteArray& octets) {
    QDir().mkpath(QFileInfo(chemin).path());
    QSaveFile f(chemin);
    if (!f.open(QIODevice::WriteOnly) || f.write(octets) != octets.size() || !f.commit())
        return false;
    elaguer();
    return true;
}

void CacheDisques::elaguer() {
    std::vector<QFileInfo> fichiers;
    qint64 total = 0;
    // The user's choices are not cache: they stay.
    for (const QString& sous : {MusicBrainz, Pochettes, AccurateRip}) {
        QDirIterator it(dossier_ + sous, QDir::Files);
        while (it.hasNext()) {
            fichiers.push_back(it.nextFileInfo());
            total += fichiers.back().size();
        }
    }
    if (total <= TailleMaxCache)
        return;
    std::sort(fichiers.begin(), fichiers.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    for (const QFileInfo& f : fichiers) {
        if (total <= TailleMaxCache)
            break;
        if (QFile::remove(f.filePath()))
            total -= f.size();
    }
}

} // namespace online
