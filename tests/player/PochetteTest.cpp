// Where the disc's cover file is looked for, given the drive list's entry.
#include "player/Pochette.h"
#include "tests/settings/Outils.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(Cover, NameLookedUpForEachKindOfDriveEntry) {
    QTemporaryDir dir;
    const QString d = dir.path();
    // A device node stand-in (anything but a plain file), and a link to it as /dev/cdrom is
    // to /dev/sr0.
    ASSERT_EQ(::mkfifo(QFile::encodeName(d + QStringLiteral("/sr7")).constData(), 0600), 0);
    QFile::link(d + QStringLiteral("/sr7"), d + QStringLiteral("/cdrom"));
    QDir().mkpath(d + QStringLiteral("/image dir"));
    outils::ecrire(d + QStringLiteral("/image dir/Disc.toc"), "CD_DA\n");
    // Spelt as a system that ignores case may have written it.
    outils::ecrire(d + QStringLiteral("/other/Disc.cue"), "FILE");
    outils::ecrire(d + QStringLiteral("/other/Pochette.JPG"), "x");
    const QString table = d + QStringLiteral("/mountinfo");
    outils::ecrire(table,
                   "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                   "40 22 11:0 / /media/u/My\\040Disc ro,nosuid shared:5 - iso9660 /dev/sr0 ro\n" +
                       ("41 22 11:7 / /media/u/Seven ro master:9 - udf " + QFile::encodeName(d) +
                        "/sr7 ro\n") +
                       "42 22 11:1 / /media/u/Tab\\011Back\\134slash ro - iso9660 /dev/sr1 ro\n"
                       "broken line\n");
    const struct {
        QString entry, expected;
    } cases[] = {
        {QString(), QStringLiteral("pochette.jpg")},
        {QStringLiteral("/dev/sr0"), QStringLiteral("/media/u/My Disc/pochette.jpg")},
        {QStringLiteral("/dev/sr1"), QStringLiteral("/media/u/Tab\tBack\\slash/pochette.jpg")},
        {d + QStringLiteral("/sr7"), QStringLiteral("/media/u/Seven/pochette.jpg")},
        {d + QStringLiteral("/cdrom"), QStringLiteral("/media/u/Seven/pochette.jpg")},
        {QStringLiteral("/dev/sr2"), QString()}, // not mounted
        {d + QStringLiteral("/image dir/Disc.toc"), d + QStringLiteral("/image dir/pochette.jpg")},
        {d + QStringLiteral("/other/Disc.cue"), d + QStringLiteral("/other/Pochette.JPG")},
        {d + QStringLiteral("/missing.cue"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        EXPECT_EQ(player::NomPochette(c.entry, table), c.expected);
    }
    // The process's own table, as the system gives it: a mounted device is found in it.
    QFile own(player::MontagesSysteme);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    for (const QByteArray& line : own.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        const qsizetype dash = f.indexOf("-");
        if (dash > 0 && dash + 2 < f.size() && f[dash + 2].startsWith("/dev/") &&
            !f[4].contains('\\')) {
            // The first line naming a device gives its mount point.
            SCOPED_TRACE(line.toStdString());
            EXPECT_EQ(player::RacineDisque(QString::fromUtf8(f[dash + 2])),
                      QString::fromUtf8(f[4]));
            break;
        }
    }
    // A table that cannot be read leaves mounted drives without a cover, not in error.
    EXPECT_EQ(player::NomPochette(QStringLiteral("/dev/sr0"), d + "/none"), QString());
}
