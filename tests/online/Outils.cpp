#include "tests/online/Outils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

QByteArray lireOctets(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ecrireOctets(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

qint64 pointeMemoire() {
    for (const QByteArray& l : lireOctets(QStringLiteral("/proc/self/status")).split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

bool existe(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

Variable::Variable(const char* name, const QByteArray& value)
    : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

Variable::~Variable() {
    if (had_)
        qputenv(name_, old_);
    else
        qunsetenv(name_);
}

namespace {
bool setImmutable(const QByteArray& folder, bool on) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
} // namespace

DossierFige::DossierFige(const QString& folder) : folder_(QFile::encodeName(folder)) {
    if (::geteuid() == 0) {
        immutable_ = ok_ = setImmutable(folder_, true);
    } else {
        ok_ = ::chmod(folder_.constData(), 0555) == 0;
    }
}

DossierFige::~DossierFige() {
    if (!ok_)
        return;
    if (immutable_)
        setImmutable(folder_, false);
    else
        ::chmod(folder_.constData(), 0755);
}

} // namespace testing_support
