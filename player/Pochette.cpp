#include "player/Pochette.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <csetjmp>
#include <memory>
#include <png.h>
#include <vector>

namespace player {

namespace {

const QString NomFichierPochette = QStringLiteral("pochette.jpg");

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

// Qt reads a grey or palette PNG whole before scaling it, and refuses one above its memory
// limit. Such a picture is read here a row at a time, each pixel added into its cell of the
// frame's size: the memory is one row and the frame.
QImage pngReduit(const QString& path, QSize size) {
    QFile file(path);
    if (size.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A damaged file jumps back to the jump point from inside libpng: what changes after it
    // lives behind a pointer made before it.
    const int w = size.width(), h = size.height();
    struct Etat {
        std::vector<quint64> sommes; // per cell: red, green, blue, alpha, pixels
        std::vector<png_byte> ligne;
    };
    const auto etat = std::make_unique<Etat>();
    etat->sommes.assign(size_t(w) * size_t(h) * 5, 0);
    std::vector<quint64>& sommes = etat->sommes;
    std::vector<png_byte>& ligne = etat->ligne;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return {};
    }
    png_set_read_fn(png, &file, [](png_structp p, png_bytep data, size_t n) {
        if (static_cast<QFile*>(png_get_io_ptr(p))
                ->read(reinterpret_cast<char*>(data), qint64(n)) != qint64(n))
            png_error(p, "short file");
    });
    png_read_info(png, info);
    const png_uint_32 largeur = png_get_image_width(png, info);
    const png_uint_32 hauteur = png_get_image_height(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    ligne.resize(png_get_rowbytes(png, info));
    if (ligne.size() != size_t(largeur) * 4)
        png_error(png, "unexpected row");
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < hauteur; ++y) {
            png_read_row(png, ligne.data(), nullptr);
            // An interlaced picture's last pass brings whole rows, every other one.
            if (pass + 1 < passes || (passes > 1 && !PNG_ROW_IN_INTERLACE_PASS(y, 6)))
                continue;
            quint64* rang = &sommes[size_t(quint64(y) * quint64(h) / hauteur) * size_t(w) * 5];
            for (png_uint_32 x = 0; x < largeur; ++x) {
                quint64* cellule = rang + size_t(quint64(x) * quint64(w) / largeur) * 5;
                for (int c = 0; c < 4; ++c)
                    cellule[c] += ligne[size_t(x) * 4 + size_t(c)];
                ++cellule[4];
            }
        }
    png_destroy_read_struct(&png, &info, nullptr);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const quint64* c = &sommes[(size_t(y) * size_t(w) + size_t(x)) * 5];
            const quint64 n = std::max<quint64>(c[4], 1);
            image.setPixel(x, y, qRgba(int(c[0] / n), int(c[1] / n), int(c[2] / n), int(c[3] / n)));
        }
    return image;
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

QString NomPochette(const QString& entry, const QString& mountinfo) {
    if (entry.isEmpty())
        return dansLeDossier(QString()); // relative to the current folder
    const QString root = RacineDisque(entry, mountinfo);
    if (root.isEmpty())
        return {};
    return dansLeDossier(root);
}

QImage LirePochette(const QString& name, QSize size) {
    QImageReader reader(name);
    reader.setDecideFormatFromContent(true);
    reader.setScaledSize(size);
    const QByteArray format = reader.format(); // unknown once a read has failed
    QImage picture = reader.read();
    if (picture.isNull() && format == "png")
        picture = pngReduit(name, size);
    return picture;
}

} // namespace player
