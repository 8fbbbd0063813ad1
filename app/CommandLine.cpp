#include "app/CommandLine.h"
#include "BuildConfig.h"
#include "platform/DriveWatcher.h"
#include "player/Disque.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace app {

namespace {

QString refus(const QString& argument, const QString& why) {
    return QStringLiteral("vorlak: '%1' left out: %2\n").arg(argument, why);
}

QString refus(const QString& argument, const char* why) {
    return refus(argument, QLatin1String(why));
}

// The device a cdda:// address names. File managers pass cdda://sr0/ (GVfs' mount root,
// also cdda://sr0 and a track inside it, cdda://sr0/Track%201.wav); others cdda:///dev/sr0.
QString deviceOfCdda(const QUrl& url) {
    static const QRegularExpression nom(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!url.host().isEmpty())
        return nom.match(url.host()).hasMatch() ? QStringLiteral("/dev/") + url.host() : QString();
    const QStringList parts = QDir::cleanPath(url.path()).split(QLatin1Char('/'));
    if (parts.size() < 3 || !parts[0].isEmpty() || parts[1] != QLatin1String("dev") ||
        !nom.match(parts[2]).hasMatch())
        return {};
    return QStringLiteral("/dev/") + parts[2];
}

bool looksLikeDevice(const QString& path) {
    if (path.startsWith(QLatin1String("/dev/")))
        return true;
    const QFileInfo f(path);
    return f.exists() && !f.isFile() && !f.isDir();
}

} // namespace

Disc resolveDisc(const QString& argument, platform::DriveStatus* status) {
    platform::LinuxDriveStatus system;
    if (!status)
        status = &system;
    QString path = argument;
    bool drive = false;
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (!url.isValid() || !url.isLocalFile() ||
            !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
            return {{}, refus(argument, "not the address of a local file")};
        path = url.toLocalFile();
    } else if (argument.startsWith(QLatin1String("cdda:"), Qt::CaseInsensitive)) {
        path = deviceOfCdda(QUrl(argument));
        if (path.isEmpty())
            return {{}, refus(argument, "names no CD drive")};
        drive = true;
    } else if (argument.contains(QLatin1String("://"))) {
        return {{}, refus(argument, "not a file:// or cdda:// address")};
    } else if (argument.isEmpty()) {
        return {{}, refus(argument, "no such file")};
    }
    if (drive || looksLikeDevice(path)) {
        if (status->ask(path).state == platform::DriveState::Absent)
            return {{}, refus(argument, "not a CD drive")};
        return {QDir::cleanPath(QFileInfo(path).absoluteFilePath()), {}};
    }
    if (QString raison; !player::imageLisible(path, &raison))
        return {{}, refus(argument, raison)};
    return {QFileInfo(path).absoluteFilePath(), {}};
}

QString discUri(const QString& entry) {
    if (platform::DriveWatcher::isImage(entry))
        return QString::fromLatin1(QUrl::fromLocalFile(entry).toEncoded());
    return QStringLiteral("cdda://") + entry;
}

CommandLine parseCommandLine(int argc, char** argv, platform::DriveStatus* status) {
    CommandLine cl;
    bool options = true;
    bool refused = false, named = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && (arg == QLatin1String("--help") || arg == QLatin1String("-h"))) {
            cl.output = QStringLiteral(
                "Usage: vorlak [OPTION] [DISC ...]\n"
                "       vorlak --verify [--offset N] DISC ... | --copy DISC [--to FOLDER]\n"
                "Plays audio CDs from the computer's drives and from disc images.\n\n"
                "A DISC is a disc image (.cue, .toc or .nrg) or its file:// address, a CD\n"
                "drive's device (/dev/sr0) or a cdda:// address of one (cdda://sr0/,\n"
                "cdda:///dev/sr0). Images are listed with the drives; a drive named is chosen\n"
                "in the list. The first DISC starts playing at once, as if picked in the list.\n"
                "Put -- before a DISC whose name begins with '-'. Images (or a drive's device)\n"
                "dropped on the window are opened the same way.\n\n"
                "When Vorlak already runs in this session, the DISCs are handed to it (it plays\n"
                "the first, or only comes to the front without a DISC) and this command ends.\n\n"
                "With --verify or --copy, no window opens. --verify prints each DISC's tracks'\n"
                "AccurateRip verdicts, a drive read at its offset (yours, found earlier or from\n"
                "the disc, or AccurateRip's list); --copy writes it as tagged FLAC files, cue\n"
                "sheet and log in the music folder or FOLDER. Exit status: 0 when every track is\n"
                "accurate (or read the same twice), 1 when one differs, else 2; several: worst.\n"
                "  -h, --help     show this help and exit\n"
                "  --version      show the version and exit\n"
                "  --verify       check the DISCs against AccurateRip and exit\n"
                "  --offset N     with --verify: read every drive at offset N (samples, signed)\n"
                "  --copy         copy the DISC as FLAC files (--to: into FOLDER) and exit\n");
            cl.exit = true;
            return cl;
        } else if (options && arg == QLatin1String("--version")) {
            cl.output = QStringLiteral("Vorlak " VORLAK_VERSION_TEXT "\n");
            cl.exit = true;
            return cl;
        } else if (options && arg == QLatin1String("--verify")) {
            cl.verify = true;
        } else if (options && (arg == QLatin1String("--offset") ||
                               arg.startsWith(QLatin1String("--offset=")))) {
            QString valeur;
            if (arg.contains(QLatin1Char('=')))
                valeur = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
            else if (i + 1 < argc)
                valeur = QFile::decodeName(argv[++i]);
            bool nombre = false;
            const int n = valeur.trimmed().toInt(&nombre);
            // A drive's offset is within a few thousand samples.
            if (!nombre || n <= -100000 || n >= 100000) {
                cl.output = QStringLiteral("vorlak: --offset needs a number of samples, such "
                                           "as 6 or -1164 (see vorlak --help)\n");
                cl.exit = true;
                cl.exitCode = 2;
                return cl;
            }
            cl.offset = n;
        } else if (options && arg == QLatin1String("--copy")) {
            cl.copy = true;
        } else if (options && arg == QLatin1String("--to")) {
            if (i + 1 >= argc) {
                cl.output = QStringLiteral("vorlak: --to needs a FOLDER (see vorlak --help)\n");
                cl.exit = true;
                cl.exitCode = 2;
                return cl;
            }
            cl.to = QFileInfo(QFile::decodeName(argv[++i])).absoluteFilePath();
        } else if (options && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            cl.output =
                QStringLiteral("vorlak: unknown option '%1' (see vorlak --help)\n").arg(arg);
            cl.exit = true;
            cl.exitCode = 2;
            return cl;
        } else {
            named = true;
            const Disc d = resolveDisc(arg, status);
            cl.output += d.error;
            refused = refused || d.entry.isEmpty();
            if (!d.entry.isEmpty() && !cl.discs.contains(d.entry)) {
                cl.discs << d.entry;
                cl.uris << discUri(d.entry);
            }
        }
    }
    if (cl.offset && !cl.verify) {
        cl.output = QStringLiteral("vorlak: --offset goes with --verify (see vorlak --help)\n");
        cl.exit = true;
        cl.exitCode = 2;
    } else if (cl.copy && (cl.verify || cl.discs.size() != 1 || refused)) {
        if (cl.output.isEmpty())
            cl.output = QStringLiteral("vorlak: --copy needs one DISC (see vorlak --help)\n");
        cl.exit = true;
        cl.exitCode = 2;
    } else if (!cl.copy && !cl.to.isEmpty()) {
        cl.output = QStringLiteral("vorlak: --to goes with --copy (see vorlak --help)\n");
        cl.exit = true;
        cl.exitCode = 2;
    } else if (cl.verify && !named) {
        cl.output = QStringLiteral("vorlak: --verify needs a DISC (see vorlak --help)\n");
        cl.exit = true;
        cl.exitCode = 2;
    } else if (cl.verify && refused) {
        cl.exitCode = 2;
    }
    return cl;
}

} // namespace app
