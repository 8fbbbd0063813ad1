// Draws the program's pictures: the compact-disc icon, the two chevrons of the expand
// button and the default cover (the maker's logo on a transparent background).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

QImage disc(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
    QRadialGradient g(r.center(), size / 2.0);
    g.setColorAt(0.0, QColor(250, 250, 255));
    g.setColorAt(0.45, QColor(190, 205, 230));
    g.setColorAt(0.7, QColor(235, 200, 240));
    g.setColorAt(1.0, QColor(160, 175, 200));
    p.setPen(QPen(QColor(90, 95, 110), size >= 32 ? 1.5 : 1.0));
    p.setBrush(g);
    p.drawEllipse(r);
    // A rainbow glint across the data side.
    if (size >= 32) {
        p.setPen(Qt::NoPen);
        const std::pair<QColor, double> glints[] = {{QColor(255, 255, 255, 110), 30},
                                                    {QColor(120, 200, 255, 90), 210}};
        for (const auto& [colour, angle] : glints) {
            QPainterPath glint;
            glint.moveTo(r.center());
            glint.arcTo(r.adjusted(2, 2, -2, -2), angle, 40);
            glint.closeSubpath();
            p.setBrush(colour);
            p.drawPath(glint);
        }
    }
    const double hub = size * 0.32, hole = size * 0.12;
    p.setPen(QPen(QColor(110, 115, 130), size >= 32 ? 1.0 : 0.6));
    p.setBrush(QColor(220, 224, 232));
    p.drawEllipse(r.center(), hub / 2, hub / 2);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(r.center(), hole / 2, hole / 2);
    return img;
}

QImage chevron(bool up) {
    QImage img(13, 13, QImage::Format_ARGB32);
    img.fill(QColor(212, 208, 200));
    QPainter p(&img);
    p.setPen(QColor(64, 64, 64));
    p.drawRect(0, 0, 12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const QPolygon down{QPoint(3, 5), QPoint(10, 5), QPoint(6, 9)};
    const QPolygon upward{QPoint(3, 8), QPoint(10, 8), QPoint(6, 4)};
    p.drawPolygon(up ? upward : down);
    return img;
}

QImage cover() {
    // Square, as the frame it fills, and drawn well inside its edges so nothing is cut.
    constexpr int Size = 600;
    QImage img(Size, Size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The maker's mark: a large disc with sound waves leaving it.
    const QImage d = disc(300);
    const QPointF centre(190, Size / 2.0);
    p.drawImage(centre - QPointF(150, 150), d);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(QColor(40, 80, 160, 220 - i * 40), 16 - i * 2, Qt::SolidLine, Qt::RoundCap));
        const double radius = 190 + 60.0 * i; // the last reaches x = 550 and y = 300 +- 204
        p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                  -36 * 16, 72 * 16);
    }
    return img;
}

bool save(const QImage& img, const QString& dir, const char* name) {
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    if (img.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "make-assets: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-assets OUTPUT-FOLDER\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    bool ok = true;
    for (int size : {16, 32, 48, 128})
        ok &= save(disc(size), dir, qPrintable(QStringLiteral("icon%1.png").arg(size)));
    ok &= save(chevron(false), dir, "chevron-down.png");
    ok &= save(chevron(true), dir, "chevron-up.png");
    ok &= save(cover(), dir, "cover.png");
    return ok ? 0 : 1;
}
