// The program's command line, and discs dropped on the window.
#include "app/CommandLine.h"
#include "platform/LinuxServices.h"
#include "tests/support/Harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {
app::CommandLine parse(QStringList args, platform::DriveStatus* status = nullptr) {
    args.prepend(QStringLiteral("vorlak"));
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    return app::parseCommandLine(static_cast<int>(argv.size()), argv.data(), status);
}

// A small audio image: a one-track sheet and its BIN.
void writeImage(const QString& cue) {
    QFile bin(QFileInfo(cue).absolutePath() + QStringLiteral("/disc.bin"));
    if (!bin.exists()) {
        ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
        bin.write(QByteArray(2352 * 300, '\0'));
    }
    QFile c(cue);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write("FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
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
        {{QStringLiteral("--help")}, true, 0, "Usage: vorlak [OPTION] [DISC ...]", {}},
        {{QStringLiteral("--verify")}, true, 2, "--verify needs a DISC", {}},
        {{QStringLiteral("--verify"), cue}, false, 0, "", {cue}},
        {{QStringLiteral("--verify"), cue, QStringLiteral("/nowhere/x.cue")},
         false,
         2,
         "left out: file x.cue is missing",
         {cue}},
        {{QStringLiteral("--bogus")}, true, 2, "unknown option '--bogus'", {}},
        {{cue}, false, 0, "", {cue}},
        {{other}, false, 0, "", {other}},
        {{text, QStringLiteral("/nowhere/x.cue")}, false, 0, "left out: file x.cue is missing", {}},
        {{QStringLiteral("--copy")}, true, 2, "--copy needs one DISC", {}},
        {{QStringLiteral("--copy"), cue, other}, true, 2, "--copy needs one DISC", {cue, other}},
        {{QStringLiteral("--copy"), QStringLiteral("/nowhere/x.cue")},
         true,
         2,
         "left out: file x.cue is missing",
         {}},
        {{QStringLiteral("--copy"), cue, QStringLiteral("--to"), dir.path()}, false, 0, "", {cue}},
        {{QStringLiteral("--copy"), cue, QStringLiteral("--to")},
         true,
         2,
         "--to needs a FOLDER",
         {cue}},
        {{cue, QStringLiteral("--to"), dir.path()}, true, 2, "--to goes with --copy", {cue}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args.join(QLatin1Char(' ')).toStdString());
        const app::CommandLine cl = parse(k.args);
        EXPECT_EQ(cl.exit, k.exit);
        EXPECT_EQ(cl.exitCode, k.code);
        EXPECT_TRUE(cl.output.contains(QLatin1String(k.outputHas)));
        EXPECT_EQ(cl.discs, k.images);
        EXPECT_EQ(cl.verify, k.args.contains(QStringLiteral("--verify")));
        EXPECT_EQ(cl.copy, k.args.contains(QStringLiteral("--copy")));
        const qsizetype to = k.args.indexOf(QStringLiteral("--to"));
        EXPECT_EQ(cl.to, to >= 0 && to + 1 < k.args.size() ? k.args[to + 1] : QString());
        // Help is one screen; anything else a line or two for each argument.
        EXPECT_LE(cl.output.count(QLatin1Char('\n')),
                  k.exit && k.code == 0 ? 24 : k.args.size() * 2);
    }
    // An error is one line.
    EXPECT_EQ(parse({QStringLiteral("-x")}).output.count(QLatin1Char('\n')), 1);
}

// Each command line with the drive list it gives, the entry picked (and so opened and played
// at start) and what is printed.
TEST(CommandLine, DiscsAreListedAndTheFirstIsPicked) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.cue"));
    const QString b = dir.filePath(QStringLiteral("b.cue"));
    const QString spaced = dir.filePath(QStringLiteral("my disc été #1.cue"));
    const QString dashed = dir.filePath(QStringLiteral("-dash.cue"));
    for (const QString& cue : {a, b, spaced, dashed})
        writeImage(cue);
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile t(notes);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("hello");
    }
    const QString spacedUri = QStringLiteral("file://") +
                              QString::fromLatin1(QFile::encodeName(spaced).toPercentEncoding("/"));
    ASSERT_TRUE(spacedUri.contains(QLatin1String("%20")));
    ASSERT_TRUE(spacedUri.contains(QLatin1String("%C3%A9")));
    ASSERT_TRUE(spacedUri.contains(QLatin1String("%231")));

    const QString sr0 = QStringLiteral("/dev/sr0");
    fakes::ScriptedDriveStatus withDrive; // a drive at /dev/sr0, as the system lists it
    withDrive.set(sr0, platform::DriveState::Disc);
    fakes::ScriptedDriveStatus noDrive;

    struct Case {
        const char* what;
        QStringList args;
        bool drive; // /dev/sr0 exists and is listed
        QStringList list;
        QString picked; // empty: nothing picked, the prompt shows
        QString output; // a line printed, or nothing
    };
    const Case cases[] = {
        {"an image", {a}, false, {a}, a, {}},
        {"a relative path", {QStringLiteral("a.cue")}, false, {a}, a, {}},
        {"a file:// address with escapes", {spacedUri}, false, {spaced}, spaced, {}},
        {"two images: the first is picked", {b, a}, false, {a, b}, b, {}},
        {"the same image twice", {a, QStringLiteral("a.cue")}, false, {a}, a, {}},
        {"an image, then a bad file",
         {a, notes},
         false,
         {a},
         a,
         QStringLiteral("vorlak: '%1' left out: not a disc image (.cue, .toc or .nrg)\n")
             .arg(notes)},
        {"a bad file, then an image",
         {notes, a},
         false,
         {a},
         a,
         QStringLiteral("vorlak: '%1' left out: not a disc image (.cue, .toc or .nrg)\n")
             .arg(notes)},
        {"/dev/sr0 that does not exist",
         {sr0},
         false,
         {},
         {},
         QStringLiteral("vorlak: '/dev/sr0' left out: not a CD drive\n")},
        {"a drive is chosen in the list, not added", {sr0}, true, {sr0}, sr0, {}},
        {"cdda://sr0", {QStringLiteral("cdda://sr0")}, true, {sr0}, sr0, {}},
        {"cdda://sr0/", {QStringLiteral("cdda://sr0/")}, true, {sr0}, sr0, {}},
        {"cdda:///dev/sr0", {QStringLiteral("cdda:///dev/sr0")}, true, {sr0}, sr0, {}},
        {"a track of GVfs' audio CD",
         {QStringLiteral("cdda://sr0/Track%201.wav")},
         true,
         {sr0},
         sr0,
         {}},
        {"cdda:// with no drive there",
         {QStringLiteral("cdda://sr0/")},
         false,
         {},
         {},
         QStringLiteral("vorlak: 'cdda://sr0/' left out: not a CD drive\n")},
        {"cdda:// naming no device",
         {QStringLiteral("cdda:///etc/passwd")},
         true,
         {sr0},
         {},
         QStringLiteral("vorlak: 'cdda:///etc/passwd' left out: names no CD drive\n")},
        {"a remote file:// address",
         {QStringLiteral("file://server/share/a.cue")},
         false,
         {},
         {},
         QStringLiteral("vorlak: 'file://server/share/a.cue' left out: not the address of a local "
                        "file\n")},
        {"-- before a name beginning with -",
         {QStringLiteral("--"), QStringLiteral("-dash.cue")},
         false,
         {dashed},
         dashed,
         {}},
        {"an image and a drive", {a, sr0}, true, {sr0, a}, a, {}},
    };
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const app::CommandLine cl = parse(k.args, k.drive ? &withDrive : &noDrive);
        EXPECT_FALSE(cl.exit);
        EXPECT_EQ(cl.output, k.output);

        testing_support::Harness h;
        if (k.drive)
            h.drives.list = {sr0};
        app::Main& m = h.start();
        h.deviceLog.clear();
        m.ouvrirDisques(cl.discs);
        EXPECT_EQ(testing_support::driveList(m), k.list);
        if (k.picked.isEmpty()) {
            EXPECT_EQ(m.cbchoix->currentIndex(), -1);
            EXPECT_TRUE(h.deviceLog.isEmpty());
        } else {
            EXPECT_EQ(m.cbchoix->currentText(), k.picked);
            // Opened and played as the list's Click does.
            EXPECT_EQ(h.deviceLog,
                      (QStringList{QStringLiteral("Stop"), QStringLiteral("Close"),
                                   QStringLiteral("FileName=") + k.picked +
                                       QStringLiteral("\\Track01.cda"),
                                   QStringLiteral("Open"), QStringLiteral("TimeFormat=10"),
                                   QStringLiteral("Play")}));
        }
        EXPECT_TRUE(h.box.shown.empty());
    }
    QDir::setCurrent(before);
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

namespace {
// What is written on standard error meanwhile.
class StandardError {
  public:
    StandardError() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_.open();
        ::dup2(file_.handle(), 2);
    }
    ~StandardError() { restore(); }
    QString text() {
        restore();
        file_.seek(0);
        return QString::fromLocal8Bit(file_.readAll());
    }

  private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// Drops the data on the window as a drag from a file manager ends.
bool drop(app::Main& m, QMimeData* data) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m, &event);
    return event.isAccepted();
}
} // namespace

// Dropped files go through the command line's checks: a playable image is added and played,
// anything else is refused with its reason and nothing is added.
TEST(Drop, AnImageDroppedOnTheWindowIsAddedAndPlayed) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a disc.cue"));
    const QString b = dir.filePath(QStringLiteral("b.cue"));
    writeImage(a);
    writeImage(b);
    const QString notes = dir.filePath(QStringLiteral("notes.cue"));
    {
        QFile t(notes);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("not a cue sheet");
    }
    testing_support::Harness h;
    h.drives.list = {QStringLiteral("/dev/sr0")};
    app::Main& m = h.start();
    EXPECT_TRUE(m.acceptDrops());

    struct Case {
        const char* what;
        QList<QUrl> urls;
        QString text; // dropped as text instead
        QStringList list;
        QString picked;
        QString error;
    };
    const Case cases[] = {
        {"an image", {QUrl::fromLocalFile(a)}, {}, {"/dev/sr0", a}, a, {}},
        {"a bad sheet",
         {QUrl::fromLocalFile(notes)},
         {},
         {"/dev/sr0", a},
         {},
         QStringLiteral("vorlak: '%1' left out: no audio track\n")
             .arg(QString::fromLatin1(QUrl::fromLocalFile(notes).toEncoded()))},
        {"two images, the first played",
         {QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)},
         {},
         {"/dev/sr0", a, b},
         b,
         {}},
        {"a path dropped as text", {}, a, {"/dev/sr0", a, b}, a, {}},
        {"a web address",
         {QUrl(QStringLiteral("https://example.org/x.cue"))},
         {},
         {"/dev/sr0", a, b},
         {},
         QStringLiteral("vorlak: 'https://example.org/x.cue' left out: not a file:// or cdda:// "
                        "address\n")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        h.deviceLog.clear();
        QMimeData data;
        if (k.urls.isEmpty())
            data.setText(k.text);
        else
            data.setUrls(k.urls);
        StandardError err;
        EXPECT_TRUE(drop(m, &data));
        EXPECT_EQ(err.text(), k.error);
        EXPECT_EQ(testing_support::driveList(m), k.list);
        if (k.picked.isEmpty()) {
            EXPECT_TRUE(h.deviceLog.isEmpty());
        } else {
            EXPECT_EQ(m.cbchoix->currentText(), k.picked);
            EXPECT_TRUE(h.deviceLog.contains(QStringLiteral("FileName=") + k.picked +
                                             QStringLiteral("\\Track01.cda")));
            EXPECT_EQ(h.deviceLog.last(), QStringLiteral("Play"));
        }
    }
    // Nothing a drop could carry is taken: the drag is refused at once.
    QMimeData empty;
    EXPECT_FALSE(drop(m, &empty));
    EXPECT_TRUE(h.box.shown.empty());
}
