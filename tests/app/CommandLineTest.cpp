// The program's command line.
#include "app/CommandLine.h"
#include "platform/LinuxServices.h"
#include "tests/support/Harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
app::CommandLine parse(QStringList args) {
    args.prepend(QStringLiteral("vorlak"));
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    return app::parseCommandLine(static_cast<int>(argv.size()), argv.data());
}
} // namespace

TEST(CommandLine, OptionsAndImages) {
    QTemporaryDir dir;
    const QString cue = dir.filePath(QStringLiteral("disc.cue"));
    QFile bin(dir.filePath(QStringLiteral("disc.bin")));
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    bin.write(QByteArray(2352 * 300, '\0'));
    bin.close();
    QFile c(cue);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write("FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    c.close();
    // A sheet whose BIN has another name than the sheet.
    const QString other = dir.filePath(QStringLiteral("Other Name.cue"));
    QFile o(other);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write("FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    o.close();
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("hello");
    t.close();

    struct Case {
        QStringList args;
        bool exit;
        int code;
        const char* outputHas;
        QStringList images;
    };
    const Case cases[] = {
        {{QStringLiteral("--version")}, true, 0, "Vorlak 2.0.0\n", {}},
        {{QStringLiteral("--help")}, true, 0, "Usage: vorlak [IMAGE ...]", {}},
        {{QStringLiteral("--bogus")}, true, 2, "unknown option '--bogus'", {}},
        {{cue}, false, 0, "", {cue}},
        {{other}, false, 0, "", {other}},
        {{text, QStringLiteral("/nowhere/x.cue")}, false, 0, "left out: file x.cue is missing", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args.join(QLatin1Char(' ')).toStdString());
        const app::CommandLine cl = parse(k.args);
        EXPECT_EQ(cl.exit, k.exit);
        EXPECT_EQ(cl.exitCode, k.code);
        EXPECT_TRUE(cl.output.contains(QLatin1String(k.outputHas)));
        EXPECT_EQ(cl.images, k.images);
        EXPECT_LE(cl.output.count(QLatin1Char('\n')), k.args.size() * 8);
    }
    // An error is one line.
    EXPECT_EQ(parse({QStringLiteral("-x")}).output.count(QLatin1Char('\n')), 1);
}

TEST(DriveList, ImagesOfTheCurrentFolderDoNotLeakIn) {
    QTemporaryDir dir;
    QFile bin(dir.filePath(QStringLiteral("stray.bin")));
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    bin.write(QByteArray(2352 * 75, '\0'));
    bin.close();
    QFile cue(dir.filePath(QStringLiteral("stray.cue")));
    ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
    cue.write("FILE \"stray.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    cue.close();
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    platform::CdioDriveList list(
        {QStringLiteral("/images/b.cue"), QStringLiteral("/images/a.cue")});
    const QStringList drives = list.drives();
    QDir::setCurrent(before);
    for (const QString& d : drives)
        EXPECT_FALSE(d.endsWith(QStringLiteral("stray.cue"))) << d.toStdString();
    EXPECT_TRUE(drives.contains(QStringLiteral("/images/a.cue")));
    EXPECT_TRUE(drives.contains(QStringLiteral("/images/b.cue")));
}
