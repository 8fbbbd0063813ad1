#pragma once
#include "tests/support/Occupant.h"
// Helpers of the settings tests: files made of exact bytes, counting the error boxes of one
// identifier, a process that holds a file open, and running file operations as a user
// without privileges.
#include "tests/support/Fakes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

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
    for (int id : {8, 10, 14, 17, 28, 29, 30, 31, 32, 34})
        n += rapports(box, id);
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
