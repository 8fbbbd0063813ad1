#pragma once
#include <QString>
#include <QStringList>

namespace app {

struct CommandLine {
    QStringList images; // absolute paths of the readable disc images named
    QString output;     // what to print (usage, version or errors)
    bool exit = false;  // leave at once with exitCode
    int exitCode = 0;
};

// vorlak [IMAGE ...], --help, --version. An unknown option is an error (status 2); a path
// that is not a readable disc image is left out with a message.
CommandLine parseCommandLine(int argc, char** argv);

} // namespace app
