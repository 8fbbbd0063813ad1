#include "app/CommandLine.h"
#include "BuildConfig.h"
#include "player/Disque.h"

#include <QFile>
#include <QFileInfo>

namespace app {

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine cl;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && (arg == QLatin1String("--help") || arg == QLatin1String("-h"))) {
            cl.output = QStringLiteral(
                "Usage: vorlak [IMAGE ...]\n"
                "Plays audio CDs from the computer's drives and from the disc images named\n"
                "(.cue, .toc or .nrg), which are listed as drives.\n\n"
                "  -h, --help     show this help and exit\n"
                "  --version      show the version and exit\n");
            cl.exit = true;
            return cl;
        } else if (options && arg == QLatin1String("--version")) {
            cl.output = QStringLiteral("Vorlak " VORLAK_VERSION_TEXT "\n");
            cl.exit = true;
            return cl;
        } else if (options && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            cl.output =
                QStringLiteral("vorlak: unknown option '%1' (see vorlak --help)\n").arg(arg);
            cl.exit = true;
            cl.exitCode = 2;
            return cl;
        } else if (QString raison; player::imageLisible(arg, &raison)) {
            cl.images << QFileInfo(arg).absoluteFilePath();
        } else {
            cl.output += QStringLiteral("vorlak: '%1' left out: %2\n").arg(arg, raison);
        }
    }
    return cl;
}

} // namespace app
