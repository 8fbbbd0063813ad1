#pragma once
#include <QString>

namespace app {
class Main;
}

namespace settings {

// Full path of the active language file; empty until start-up or the chooser sets it.
extern QString FichierLangue;

// The language file of a language name: the program folder, "/Langues/", the name, ".lng".
QString CheminLangue(const QString& name);

// Replaces every "%CRLF%" (exactly so) by a carriage return and a line feed.
QString DevelopperCrlf(QString text);

// The language text of a key, looked up anew in the active language file at every call.
QString TexteLangue(const QString& section, const QString& key);

// The body of the main window's `langue`: the fifteen texts, in order. Catches nothing.
void AppliquerLangue(app::Main& m);

} // namespace settings
