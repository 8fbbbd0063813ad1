#include "settings/Fonctions.h"
#include "online/ErrorIds.h"
#include "online/Erreurs.h"
#include "platform/Erreur.h"
#include "settings/Conversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

bool FichierExiste(const QString& path) {
    try {
        if (path.isEmpty() || path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?')))
            return false;
        const QFileInfo fi(path);
        // Hidden: the name begins with "."; system: anything that is not a plain file.
        return fi.exists() && fi.isFile() && !fi.fileName().startsWith(QLatin1Char('.'));
    } catch (...) {
        return false;
    }
}

bool FichierOccupe(const QString& path) {
    bool result = false;
    online::Gerer(Id::FichierOccupe, [&] {
        struct stat target {};
        if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &target) != 0)
            return;
        const QByteArray self = QByteArray::number(::getpid());
        DIR* proc = ::opendir("/proc");
        if (!proc)
            return;
        while (dirent* p = ::readdir(proc)) {
            const QByteArray pid(p->d_name);
            bool numeric = false;
            pid.toLong(&numeric);
            if (!numeric || pid == self)
                continue;
            const QByteArray fdDir = "/proc/" + pid + "/fd";
            DIR* fds = ::opendir(fdDir.constData());
            if (!fds)
                continue; // another user's process, or gone
            while (dirent* f = ::readdir(fds)) {
                if (f->d_name[0] == '.')
                    continue;
                struct stat st {};
                const QByteArray link = fdDir + '/' + f->d_name;
                if (::stat(link.constData(), &st) == 0 && st.st_dev == target.st_dev &&
                    st.st_ino == target.st_ino) {
                    result = true;
                    break;
                }
            }
            ::closedir(fds);
            if (result)
                break;
        }
        ::closedir(proc);
    });
    return result;
}

QString LireFichier(const QString& path) {
    QString text;
    QFile file(path);
    online::Gerer(Id::LireFichier, [&] {
        if (!QFileInfo(path).isFile())
            platform::raise(platform::ErrNum::FileNotFound, path);
        if (!file.open(QIODevice::ReadOnly))
            platform::raise(platform::ErrNum::PermissionDenied, path);
        char block[1024];
        for (;;) {
            const qint64 n = file.read(block, sizeof block);
            if (n < 0)
                platform::raise(platform::ErrNum::DeviceIO, path);
            if (n == 0)
                break;
            text += DepuisAnsi(QByteArray(block, static_cast<qsizetype>(n)));
        }
        file.close();
    });
    return text;
}

QString DossierSpecial(int folder) {
    QString result;
    online::Gerer(Id::DossierSpecial, [&] {
        if (folder != CSIDL_APPDATA)
            return;
        QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (dir.isEmpty())
            dir = QDir::homePath() + QStringLiteral("/.config");
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        result = dir;
    });
    return result;
}

namespace {

QString stripQuotes(const QString& v) {
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

} // namespace

QString LireIni(const QString& file, const QString& section, const QString& key) {
    QString result;
    online::Gerer(Id::LireIni, [&] {
        QFile f(file);
        if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly))
            return;
        const QString text = DepuisAnsi(f.readAll());
        const QString wantedSection = section.trimmed();
        const QString wantedKey = key.trimmed();
        bool inSection = false;
        qsizetype start = 0;
        while (start <= text.size()) {
            qsizetype end = start;
            while (end < text.size() && text[end] != QLatin1Char('\n') &&
                   text[end] != QLatin1Char('\r'))
                ++end;
            const QString line = text.mid(start, end - start).trimmed();
            if (end < text.size() && text[end] == QLatin1Char('\r') && end + 1 < text.size() &&
                text[end + 1] == QLatin1Char('\n'))
                ++end;
            start = end + 1;
            if (line.startsWith(QLatin1Char('['))) {
                const qsizetype close = line.indexOf(QLatin1Char(']'));
                const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
                if (inSection)
                    return; // the section has ended without the key
                inSection = name.compare(wantedSection, Qt::CaseInsensitive) == 0;
                continue;
            }
            if (!inSection)
                continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            if (line.left(eq).trimmed().compare(wantedKey, Qt::CaseInsensitive) != 0)
                continue;
            result = stripQuotes(line.mid(eq + 1).trimmed()).left(1023);
            return;
        }
    });
    return result;
}

} // namespace settings
