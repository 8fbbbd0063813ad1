#include "settings/Conversions.h"
#include "disc/Windows1252.h"
#include "platform/Erreur.h"

#include <array>
#include <cmath>
#include <optional>

namespace settings {

namespace {

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Reads sign, digits, fraction and (optionally) an exponent from position i.
// Returns the value and moves i past what was read; nothing when no digit was found.
std::optional<double> readNumber(const QString& t, qsizetype& i, bool exponent) {
    QString n;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        n += t[i++];
    bool digits = false;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
        n += t[i++];
        digits = true;
    }
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        qsizetype j = i + 1;
        QString f = QStringLiteral(".");
        while (j < t.size() && t[j].isDigit() && t[j].unicode() < 128) {
            f += t[j++];
            digits = true;
        }
        if (digits) {
            n += f;
            i = j;
        }
    }
    if (!digits)
        return std::nullopt;
    if (exponent && i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        QString e = QStringLiteral("e");
        if (j < t.size() && (t[j] == QLatin1Char('+') || t[j] == QLatin1Char('-')))
            e += t[j++];
        bool expDigits = false;
        while (j < t.size() && t[j].isDigit() && t[j].unicode() < 128) {
            e += t[j++];
            expDigits = true;
        }
        if (expDigits) {
            n += e;
            i = j;
        }
    }
    bool ok = false;
    const double v = n.toDouble(&ok);
    // A well-formed number that a double cannot hold: "1e999" overflows (infinity is kept so
    // that the caller reports an overflow), "1e-999" is as good as 0.
    if (!ok && v != 0.0 && !std::isinf(v))
        return std::nullopt;
    return v;
}

// The whole text as a number, blanks around it allowed.
std::optional<double> wholeNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const auto v = readNumber(text, i, true);
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (!v || i != text.size())
        return std::nullopt;
    return v;
}

qint64 roundedInRange(const QString& text, double lo, double hi) {
    const auto v = wholeNumber(text);
    if (!v)
        platform::raise(platform::ErrNum::TypeMismatch);
    const double r = std::nearbyint(*v); // the default rounding mode: half to even
    if (!std::isfinite(r) || r < lo || r > hi)
        platform::raise(platform::ErrNum::Overflow);
    return static_cast<qint64>(r);
}

} // namespace

double NombreEnTete(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const double v = readNumber(text, i, false).value_or(0.0);
    if (std::isinf(v)) // hundreds of digits: more than a double holds
        platform::raise(platform::ErrNum::Overflow);
    return v;
}

qint32 EntierLong(const QString& text) {
    return static_cast<qint32>(roundedInRange(text, -2147483648.0, 2147483647.0));
}

qint16 Entier(const QString& text) {
    return static_cast<qint16>(roundedInRange(text, -32768.0, 32767.0));
}

qint16 Drapeau(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    const QStringView t = QStringView(text).mid(from, to - from);
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return -1;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return 0;
    const auto v = wholeNumber(text);
    if (!v)
        platform::raise(platform::ErrNum::TypeMismatch);
    return *v != 0.0 ? -1 : 0;
}

QString Texte(double value) {
    return QString::number(value, 'g', 15);
}

QString DepuisAnsi(const QByteArray& bytes) {
    QString s;
    s.reserve(bytes.size());
    for (char c : bytes) {
        s += QChar(disc::depuisWindows1252(static_cast<unsigned char>(c)));
    }
    return s;
}

QByteArray VersAnsi(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const int b = disc::versWindows1252(ch.unicode());
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

QByteArray LignesAnsi(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines)
        out += VersAnsi(line) + QByteArrayLiteral("\r\n");
    return out;
}

} // namespace settings
