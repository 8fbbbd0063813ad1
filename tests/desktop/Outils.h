#pragma once
// Small helpers shared by the desktop tests.
#include "settings/Conversions.h"
#include "settings/Langue.h"
#include "tests/support/Sandbox.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

namespace desktop_tests {

// Writes a text file as the program stores its files: Windows-1252, CRLF line ends.
inline void ecrireAnsi(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        QString t = text;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        f.write(settings::VersAnsi(t));
    }
}

// A plain-coloured JPEG picture of the given size.
inline void ecrireJpeg(const QString& path, QColor colour, int width = 40, int height = 20) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    img.save(path, "JPEG", 95);
}

inline void ecrireOctets(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Makes a language file the active one, with the About box's title when given.
inline void langue(testing_support::Sandbox& h, const QString& titre, bool avecCle = true) {
    const QString file = h.programFolder() + QStringLiteral("/Langues/Test.lng");
    QString text = QStringLiteral("[Brumo - Vorlak - Main]\nBtnLecture=Lecture\n"
                                  "[Brumo - Vorlak - About]\n");
    if (avecCle)
        text += QStringLiteral("Titre=") + titre + QLatin1Char('\n');
    ecrireAnsi(file, text);
    settings::FichierLangue = file;
}

// The identifiers of the error boxes shown so far, in order.
inline std::vector<int> identifiants(const fakes::ScriptedMessageBox& box) {
    std::vector<int> ids;
    for (const fakes::Box& b : box.shown) {
        const qsizetype at = b.prompt.indexOf(QStringLiteral("ID : "));
        ids.push_back(at < 0 ? -1 : b.prompt.mid(at + 5).section(QLatin1Char('\r'), 0, 0).toInt());
    }
    return ids;
}

// The error number at the head of each box shown so far.
inline std::vector<int> numeros(const fakes::ScriptedMessageBox& box) {
    std::vector<int> n;
    for (const fakes::Box& b : box.shown)
        n.push_back(b.prompt.section(QLatin1Char('\r'), 0, 0).toInt());
    return n;
}

} // namespace desktop_tests
