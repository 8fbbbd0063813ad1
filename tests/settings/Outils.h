#pragma once
// Helpers of the settings tests: files made of exact bytes, counting the error boxes (or the
// recorded reports) of one identifier, a process that holds a file open, and running file
// operations as a user without privileges.
#include "BuildConfig.h"
#include "platform/Erreur.h"
#include "tests/support/Fakes.h"
#include "tests/support/Occupant.h"
#include "tests/support/Rapports.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <optional>

#include <sys/fsuid.h>
#include <unistd.h>

namespace outils {

inline void ecrire(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

inline QByteArray lire(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The error number a body raises, or nothing when it returns.
template <class F> std::optional<int> erreur(F&& f) {
    try {
        f();
    } catch (const platform::VbError& e) {
        return e.number();
    }
    return std::nullopt;
}

// The settings file as the save writes it, with the three values.
inline QByteArray fichierReglages(const QByteArray& langue, const QByteArray& flag,
                                  const QByteArray& volume) {
    return "# Vorlak v2. Configuration\r\n# " VORLAK_COPYRIGHT "\r\n# " VORLAK_SITE
           "\r\n#\r\n# please do not edit.\r\n\r\n[Brumo - Vorlak v2.0 - Config]\r\n\r\n"
           "Langue=" +
           langue + "\r\nUpdateAtStart=" + flag + "\r\nVolume=" + volume + "\r\n";
}

// A settings file of those lines in the program's section.
inline QByteArray valeursReglages(const QByteArray& lines) {
    return "[Brumo - Vorlak v2.0 - Config]\r\n" + lines;
}

// The identifiers of the settings code's routines.
inline constexpr int IdsReglages[] = {8, 10, 14, 17, 28, 29, 30, 31, 32, 34};

// The boxes that report an error caught under the identifier.
inline int rapports(const fakes::ScriptedMessageBox& box, int id) {
    const QString line = QStringLiteral("\r\nID : %1\r\n").arg(id);
    int n = 0;
    for (const fakes::Box& b : box.shown)
        n += b.prompt.contains(line) ? 1 : 0;
    return n;
}

// The boxes of any of the identifiers of the settings code.
inline int rapportsReglages(const fakes::ScriptedMessageBox& box) {
    int n = 0;
    for (int id : IdsReglages)
        n += rapports(box, id);
    return n;
}

// The same where no box is: the reports recorded under the identifier, or under any of the
// settings code's.
inline int rapports(int id) {
    const std::vector<int> ids = testing_support::identifiantsRapportes();
    return int(std::count(ids.begin(), ids.end(), id));
}
inline int rapportsReglages() {
    int n = 0;
    for (int id : IdsReglages)
        n += rapports(id);
    return n;
}

using testing_support::Occupant;

// File permissions checked as the user "nobody" while it lives: root passes them otherwise.
class CommeNobody {
  public:
    CommeNobody() : oldGroup_(::setfsgid(65534)), old_(::setfsuid(65534)) {}
    ~CommeNobody() {
        ::setfsuid(old_);
        ::setfsgid(oldGroup_);
    }

  private:
    int oldGroup_, old_;
};

} // namespace outils
