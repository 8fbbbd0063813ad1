#pragma once
#include <QString>

namespace settings {

// Full path of the active language file; empty until start-up or the chooser sets it.
extern QString FichierLangue;

// The language file of a language name: the program folder, "/Langues/", the name, ".lng".
// A name holding a folder separator or ".." names no file: the path is then empty.
QString CheminLangue(const QString& name);

// Sets FichierLangue for a language name and lets the toolkit's own texts follow it.
void ChoisirLangue(const QString& name);

// The language of a language file for the toolkit's texts: the file's own key "Code" in
// "[Brumo - Vorlak - Langue]", or the shipped files' names; "en" for any other.
QString CodeLangue(const QString& fichier);

// Loads Qt's translation of the active language file's language, unless it is loaded.
void SuivreLangueQt();

// Replaces every "%CRLF%" (exactly so) by a carriage return and a line feed.
QString DevelopperCrlf(QString text);

// The language text of a key, as the active language file gives it at the time of the call.
QString TexteLangue(const QString& section, const QString& key);

// The same, with the program's own text where the file gives none.
QString TexteLangue(const QString& section, const QString& key, const QString& defaut);

} // namespace settings
