#pragma once
#include <QImage>
#include <QSize>
#include <QString>

namespace player {

// A picture read at the given size: it fills it, whatever its proportions, and a large
// picture is decoded at reduced size rather than whole (Qt's readers scale as they read).
// Null when it cannot be read.
QImage LirePochette(const QString& name, QSize size);

// The mount table of this process.
inline const QString MontagesSysteme = QStringLiteral("/proc/self/mountinfo");

// The folder where the disc of a drive entry keeps its files: the folder of a disc image,
// or the mount point of the drive's data session; empty when the disc is not mounted.
QString RacineDisque(const QString& entry, const QString& mountinfo = MontagesSysteme);

// The cover file to look for, given the disc's entry: the bare "pochette.jpg" before any
// drive was chosen, otherwise "pochette.jpg" at the disc's root; empty when the disc has no
// reachable root.
QString NomPochette(const QString& entry, const QString& mountinfo = MontagesSysteme);

} // namespace player
