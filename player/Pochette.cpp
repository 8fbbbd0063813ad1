#include "player/Pochette.h"
#include "app/Main.h"
#include "online/Erreurs.h"
#include "online/ErrorIds.h"
#include "settings/Fonctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace player {

namespace {

const QString NomFichierPochette = QStringLiteral("pochette.jpg");
const QString SuffixePiste = QStringLiteral("\\Track01.cda");

// A field of the mount table, its blanks and backslashes written as octal escapes.
QString champMontage(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                        (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return QFile::decodeName(out);
}

// The path with its symbolic links resolved, or the path itself when it does not exist.
QString resolu(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

QString pointDeMontage(const QString& device, const QString& mountinfo) {
    QFile table(mountinfo);
    if (device.isEmpty() || !table.open(QIODevice::ReadOnly))
        return {};
    const QString wanted = resolu(device);
    // Read whole: a /proc file reports no size, so it would seem to end at once.
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        // id parent major:minor root mount-point options [optional...] - type source ...
        const qsizetype dash = f.indexOf(QByteArray("-"));
        if (dash < 6 || dash + 2 >= f.size())
            continue;
        const QString source = champMontage(f[dash + 2]);
        // Only a path can be a link to the device ("proc", "tmpfs"... are not).
        if (source == device || (source.startsWith(QLatin1Char('/')) && resolu(source) == wanted))
            return champMontage(f[4]);
    }
    return {};
}

// The cover's name in a folder (the current one when empty). Discs made on systems that
// ignore case may spell it "Pochette.JPG": any spelling is taken when the exact one is absent.
QString dansLeDossier(const QString& folder) {
    const QString prefix =
        folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (QFileInfo::exists(prefix + NomFichierPochette))
        return prefix + NomFichierPochette;
    const QStringList spellings =
        QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
            .entryList({NomFichierPochette}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : spellings)
        if (name.compare(NomFichierPochette, Qt::CaseInsensitive) == 0)
            return prefix + name;
    return prefix + NomFichierPochette;
}

} // namespace

QString RacineDisque(const QString& entry, const QString& mountinfo) {
    if (entry.isEmpty())
        return {};
    const QFileInfo fi(entry);
    if (fi.isFile()) // a disc image: its cover lies beside it
        return fi.absolutePath();
    return pointDeMontage(entry, mountinfo);
}

QString NomPochette(const QString& fileName, const QString& mountinfo) {
    if (fileName.isEmpty())
        return dansLeDossier(QString()); // relative to the current folder
    QString entry = fileName;
    if (entry.endsWith(SuffixePiste, Qt::CaseInsensitive))
        entry.chop(SuffixePiste.size());
    const QString root = RacineDisque(entry, mountinfo);
    if (root.isEmpty())
        return {};
    return dansLeDossier(root);
}

void Basculer(app::Main& m) {
    if (m.Height() != app::Main::ExpandedHeight) {
        m.Command7->setIcon(QIcon(m.Image2->pixmap()));
        m.setHeight(app::Main::ExpandedHeight);
    } else {
        m.Command7->setIcon(QIcon(m.Image1->pixmap()));
        m.setHeight(app::Main::CollapsedHeight);
    }
}

void RechercherPochette(app::Main& m) {
    const QString name = NomPochette(m.test->fileName());
    if (!settings::FichierExiste(name))
        return;
    // Read at the image's size: the picture fills it, whatever its proportions, and a large
    // picture is decoded at reduced size rather than whole (Qt's readers scale as they read).
    QImageReader reader(name);
    reader.setDecideFormatFromContent(true);
    reader.setScaledSize(m.Imgcdaud->size());
    const QImage picture = reader.read();
    // A cover is an ornament: one that cannot be read is no cover, and the disc plays.
    if (picture.isNull())
        return;
    m.Imgcdaud->setPixmap(QPixmap::fromImage(picture));
    if (m.Height() == app::Main::CollapsedHeight)
        online::Gerer(Id::Command7Click, [&] { Basculer(m); });
}

} // namespace player
