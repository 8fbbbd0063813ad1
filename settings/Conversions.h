#pragma once
// The shared conversions: numbers read from texts, flags, and the 8-bit text of files.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace settings {

// The value of the number a text begins with (blanks before it, an optional sign, digits,
// an optional decimal point and fraction); 0 when it does not begin with a number. Raises 6
// (overflow) for a number beyond the range of a double.
double NombreEnTete(const QString& text);

// The text as a whole converted to a whole number: blanks around it allowed, a fraction
// (or an exponent) rounded to the nearest whole number, a tie going to the even one.
// Raises 13 (type mismatch) for a text that is not a number, 6 (overflow) out of range.
qint32 EntierLong(const QString& text); // 32-bit form
qint16 Entier(const QString& text);     // 16-bit form

// A flag: "True"/"False" in any case, or a number (0 false, anything else true).
// Gives -1 for true and 0 for false; raises 13 for any other text.
qint16 Drapeau(const QString& text);

// A whole number written as plain decimal digits (no leading blank).
QString Texte(double value);

// 8-bit Windows-1252 text.
QString DepuisAnsi(const QByteArray& bytes);
QByteArray VersAnsi(const QString& text); // a character it cannot hold becomes '?'
// The lines as the content of a text file: Windows-1252, each line ended by CR LF.
QByteArray LignesAnsi(const QStringList& lines);

} // namespace settings
