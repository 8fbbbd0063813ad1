#pragma once
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {
class DriveStatus;
}

namespace app {

struct CommandLine {
    QStringList discs;   // the drive-list entries named: images' absolute paths, drives' devices
    QStringList uris;    // the same as addresses, to hand to a copy already running
    QString output;      // what to print (usage, version or errors)
    bool exit = false;   // leave at once with exitCode
    int exitCode = 0;    // with verify: 2 when a DISC was left out
    bool verify = false; // --verify: check the discs against AccurateRip, no window
    std::optional<int> offset; // --offset N: every drive's read offset for this run
    bool copy = false;         // --copy: copy the disc as FLAC files, no window
    QString to;                // --to FOLDER: where the copy goes
};

// vorlak [--verify [--offset N]] [DISC ...], vorlak --copy DISC [--to FOLDER], --help,
// --version. An unknown option is an error (status 2); a DISC that is neither a readable disc
// image nor an optical drive is left out with a message. The status request tells drives apart
// (the system's own when none is given).
CommandLine parseCommandLine(int argc, char** argv, platform::DriveStatus* status = nullptr);

// One DISC as the command line, a drop or another copy gives it: an image's path (relative to
// the current folder), a file:// address, a drive's device path or a cdda:// address.
struct Disc {
    QString entry; // the drive-list entry; empty when refused
    QString error; // why it was refused, one line ending in a line feed
};
Disc resolveDisc(const QString& argument, platform::DriveStatus* status = nullptr);

// The address handed to a running copy for an entry: file:// for an image, cdda:// for a drive.
QString discUri(const QString& entry);

} // namespace app
