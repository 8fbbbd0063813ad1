#pragma once
// The file helpers: each catches its own errors; the caller always gets a plain result.
#include <QString>

namespace settings {

constexpr int CSIDL_APPDATA = 26;

// True when the path names an existing file that is neither hidden nor a system file.
bool FichierExiste(const QString& path);
// True when another process holds the file open (reports under 32 on an error).
bool FichierOccupe(const QString& path);
// The whole content of the file as Windows-1252 text (reports under 34 on an error).
QString LireFichier(const QString& path);
// The special folder's path ending in "/", or the empty text (reports under 31).
QString DossierSpecial(int folder);
// The folder that an XDG variable names, ending in "/": the home folder followed by the
// default when the variable is unset, empty or not an absolute path.
QString DossierXdg(const char* variable, const QString& defaut);
// A file that the program writes while running: in the user's own state folder
// ($XDG_STATE_HOME/vorlak/), created as needed, never in the program folder.
QString FichierEtat(const QString& name);
// A key's value in an INI-format file, or the empty text (reports under 30).
QString LireIni(const QString& file, const QString& section, const QString& key);

} // namespace settings
