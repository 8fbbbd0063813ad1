// The media controls: calls on the session bus run the window's own handlers.
#include "desktop/Mpris.h"
#include "player/LecteurCd.h"
#include "player/Peripherique.h"
#include "settings/Conversions.h"
#include "settings/Langue.h"
#include "tests/app/AvecCapture.h"
#include "tests/support/Harness.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <limits>

using testing_support::Harness;

namespace {

const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A second connection to the bus, as the desktop's sound menu would have.
QDBusConnection client() {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("test-client"));
}

void call(const QString& service, const QString& method) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, Path, Player, method);
    const QDBusMessage reply = client().call(m, QDBus::BlockWithGui);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method.toStdString();
    QTest::qWait(20); // the action runs from the event loop after the reply
}

QVariant property(const QString& service, const QString& name) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << Player << name;
    const QDBusMessage reply = client().call(m, QDBus::BlockWithGui);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

bool setProperty(const QString& service, const QString& name, const QVariant& value) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    m << Player << name << QVariant::fromValue(QDBusVariant(value));
    return client().call(m, QDBus::BlockWithGui).type() == QDBusMessage::ReplyMessage;
}

QVariantMap metadataOf(const QVariant& v) {
    QVariantMap map;
    v.value<QDBusArgument>() >> map;
    return map;
}

bool haveBus() {
    return QDBusConnection::sessionBus().isConnected();
}

class PropertiesCatcher : public QObject {
    Q_OBJECT
  public slots:
    void take(const QString& interface, const QVariantMap& changed, const QStringList&) {
        interfaces << interface;
        seen << changed;
    }

  public:
    QStringList interfaces;
    QList<QVariantMap> seen;
};

class SeekedCatcher : public QObject {
    Q_OBJECT
  public slots:
    void take(qlonglong position) { seen << position; }

  public:
    QList<qlonglong> seen;
};

// Listens as a sound menu does: the jumps and the properties' changes.
struct Ecoute {
    SeekedCatcher seeked;
    PropertiesCatcher changes;
    bool start(const QString& service) {
        return client().connect(service, Path, Player, QStringLiteral("Seeked"), &seeked,
                                SLOT(take(qlonglong))) &&
               client().connect(service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("PropertiesChanged"), &changes,
                                SLOT(take(QString, QVariantMap, QStringList)));
    }
    // Whether a change of Metadata named that track.
    bool toldTrack(int n) const {
        for (const QVariantMap& c : changes.seen)
            if (c.contains(QStringLiteral("Metadata")) &&
                metadataOf(c.value(QStringLiteral("Metadata")))
                        .value(QStringLiteral("xesam:trackNumber"))
                        .toInt() == n)
                return true;
        return false;
    }
};

// A disc image of silence: a BIN of the seconds given and its sheet; the sheet's path.
QString imageSilencieuse(const QTemporaryDir& dir, const QString& name, int seconds,
                         const QByteArray& sheet) {
    QFile bin(dir.filePath(name + QStringLiteral(".bin")));
    if (bin.open(QIODevice::WriteOnly))
        bin.write(QByteArray(2352 * 75 * seconds, '\0'));
    const QString cue = dir.filePath(name + QStringLiteral(".cue"));
    QFile file(cue);
    if (file.open(QIODevice::WriteOnly))
        file.write(sheet);
    return cue;
}

// A disc whose every sample tells where it lies: left the frame's number on the disc modulo
// 2^15, right the rest. Tracks of the seconds given, one after the other from LSN 0; the
// sheet's path.
// A track's CD-Text title, when given, in the sheet.
QString imageRampe(const QTemporaryDir& dir, const QString& name, const std::vector<int>& seconds,
                   const QStringList& titles = {}) {
    QByteArray sheet = "FILE \"" + name.toUtf8() + ".bin\" BINARY\r\n";
    int at = 0;
    for (size_t i = 0; i < seconds.size(); ++i) {
        const QString title = titles.value(qsizetype(i));
        sheet += QStringLiteral("  TRACK %1 AUDIO\r\n%4    INDEX 01 %2:%3:00\r\n")
                     .arg(i + 1, 2, 10, QLatin1Char('0'))
                     .arg(at / 60, 2, 10, QLatin1Char('0'))
                     .arg(at % 60, 2, 10, QLatin1Char('0'))
                     .arg(title.isEmpty() ? QString()
                                          : QStringLiteral("    TITLE \"%1\"\r\n").arg(title))
                     .toUtf8();
        at += seconds[i];
    }
    std::vector<qint16> samples(size_t(at) * 44100 * 2);
    for (size_t f = 0; f < samples.size() / 2; ++f) {
        samples[2 * f] = qint16(f & 0x7fff);
        samples[2 * f + 1] = qint16(f >> 15);
    }
    QFile bin(dir.filePath(name + QStringLiteral(".bin")));
    if (bin.open(QIODevice::WriteOnly))
        bin.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
    const QString cue = dir.filePath(name + QStringLiteral(".cue"));
    QFile file(cue);
    if (file.open(QIODevice::WriteOnly))
        file.write(sheet);
    return cue;
}

// The frame of the disc a sample of imageRampe's was read from.
qint64 frameOf(const std::vector<int16_t>& heard, size_t frame) {
    return qint64(heard[2 * frame]) | qint64(heard[2 * frame + 1]) << 15;
}

// Whether what was heard runs on from `from` without a frame missing or repeated.
bool continuous(const std::vector<int16_t>& heard, qint64 from) {
    for (size_t f = 0; f < heard.size() / 2; ++f)
        if (frameOf(heard, f) != from + qint64(f))
            return false;
    return true;
}

QDBusMessage callWith(const QString& service, const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, Path, Player, method);
    m.setArguments(args);
    return client().call(m, QDBus::BlockWithGui);
}

qint32 tmsf(int track, int minutes, int seconds) {
    return track | minutes << 8 | seconds << 16;
}

// Each test runs the real window with its service on the test run's session bus.
class MprisOnTheBus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveBus())
            GTEST_SKIP() << "no session bus";
    }
    Harness h;
};

} // namespace

TEST_F(MprisOnTheBus, CallsRunTheButtonsAndStatusFollowsTheTransport) {
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    const QString service = m.mpris->busName();
    ASSERT_TRUE(service.startsWith(QStringLiteral("org.mpris.MediaPlayer2.vorlak")));

    struct Step {
        const char* method;
        const char* command; // what the device receives, as from the button
        const char* status;
    };
    const Step steps[] = {{"Play", "Play", "Playing"},      {"Next", "Next", "Playing"},
                          {"Pause", "Pause", "Paused"},     {"PlayPause", "Play", "Playing"},
                          {"PlayPause", "Pause", "Paused"}, {"Previous", "Prev", "Paused"},
                          {"Stop", "Stop", "Stopped"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.method);
        h.deviceLog.clear();
        call(service, QLatin1String(s.method));
        EXPECT_EQ(h.deviceLog, QStringList{QLatin1String(s.command)});
        EXPECT_EQ(property(service, QStringLiteral("PlaybackStatus")).toString(),
                  QLatin1String(s.status));
    }
    EXPECT_TRUE(h.box.shown.empty());

    // Quit runs the Quit menu: the normal unload.
    bool unloaded = false;
    QObject::connect(&m, &app::Main::unloaded, [&] { unloaded = true; });
    h.deviceLog.clear();
    client().call(QDBusMessage::createMethodCall(service, Path,
                                                 QStringLiteral("org.mpris.MediaPlayer2"),
                                                 QStringLiteral("Quit")),
                  QDBus::BlockWithGui);
    QTest::qWait(20);
    EXPECT_TRUE(unloaded);
    EXPECT_EQ(h.deviceLog, (QStringList{QStringLiteral("Stop"), QStringLiteral("Close")}));
}

TEST_F(MprisOnTheBus, MetadataCarriesTheTrackAndItsCdText) {
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    const QString service = m.mpris->busName();
    h.device->setDisc(QStringLiteral("Été indien"), QStringLiteral("Les Tons"));
    h.device->setTracks({{1, 61000, QStringLiteral("Prélude"), QStringLiteral("A")},
                         {2, 125520, QStringLiteral("Fugue"), QString()}});
    h.device->pos = 2 | (1 << 8) | (5 << 16); // track 2 at 1:05

    PropertiesCatcher catcher;
    ASSERT_TRUE(client().connect(service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), &catcher,
                                 SLOT(take(QString, QVariantMap, QStringList))));

    emit h.device->StatusUpdate();
    const QVariantMap meta = metadataOf(property(service, QStringLiteral("Metadata")));
    EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Fugue"));
    EXPECT_EQ(meta.value(QStringLiteral("xesam:trackNumber")).toInt(), 2);
    EXPECT_EQ(meta.value(QStringLiteral("mpris:length")).toLongLong(), 125520000);
    EXPECT_EQ(meta.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Été indien"));
    EXPECT_EQ(meta.value(QStringLiteral("xesam:albumArtist")).toStringList(),
              QStringList{QStringLiteral("Les Tons")});
    // A track without a performer of its own is the album's.
    EXPECT_EQ(meta.value(QStringLiteral("xesam:artist")).toStringList(),
              QStringList{QStringLiteral("Les Tons")});
    EXPECT_EQ(meta.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QStringLiteral("/org/mpris/MediaPlayer2/Track/2"));
    EXPECT_EQ(property(service, QStringLiteral("Position")).toLongLong(), 65000000);

    h.device->pos = 1;
    emit h.device->StatusUpdate();
    const QVariantMap first = metadataOf(property(service, QStringLiteral("Metadata")));
    EXPECT_EQ(first.value(QStringLiteral("xesam:artist")).toStringList(),
              QStringList{QStringLiteral("A")});

    // Each change was announced: the track twice, then the transport.
    m.Command1->click();
    QTest::qWait(100);
    ASSERT_EQ(catcher.seen.size(), 3);
    EXPECT_TRUE(catcher.seen[0].contains(QStringLiteral("Metadata")));
    EXPECT_TRUE(catcher.seen[1].contains(QStringLiteral("Metadata")));
    EXPECT_EQ(catcher.seen[2].value(QStringLiteral("PlaybackStatus")).toString(),
              QStringLiteral("Playing"));
    EXPECT_EQ(catcher.interfaces, QStringList(3, Player));
}

TEST_F(MprisOnTheBus, AJumpOfThePositionIsToldBySeeked) {
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    SeekedCatcher catcher;
    ASSERT_TRUE(client().connect(m.mpris->busName(), Path, Player, QStringLiteral("Seeked"),
                                 &catcher, SLOT(take(qlonglong))));
    struct Step {
        const char* what;
        qint32 position;
        QPushButton* button; // pressed after the position is set, or none: a status event
        qlonglong seeked;    // -1: no Seeked
    };
    const Step steps[] = {
        {"moved while stopped", tmsf(1, 1, 5), nullptr, 65000000},
        {"unchanged", tmsf(1, 1, 5), nullptr, -1},
        {"play", tmsf(1, 1, 5), m.Command1, -1},
        {"a second on while playing", tmsf(1, 1, 6), nullptr, -1},
        {"back to the track's start", tmsf(1, 0, 0), m.Command3, 0},
        {"next track's start", tmsf(2, 0, 0), m.Command4, -1},
        {"paused elsewhere", tmsf(2, 0, 30), m.Command5, 30000000},
        {"stopped at the first track", tmsf(1, 0, 0), m.Command2, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        catcher.seen.clear();
        h.device->pos = s.position;
        if (s.button)
            s.button->click();
        emit h.device->StatusUpdate();
        QTest::qWait(50);
        EXPECT_EQ(catcher.seen, s.seeked < 0 ? QList<qlonglong>{} : QList<qlonglong>{s.seeked});
    }
}

TEST_F(MprisOnTheBus, PreviousLandingOnThePreviousTrackSendsMetadataAndSeeked) {
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    h.device->setTracks({{1, 61000, QString(), QString()}, {2, 61000, QString(), QString()}});
    Ecoute ecoute;
    ASSERT_TRUE(ecoute.start(m.mpris->busName()));
    h.device->pos = tmsf(2, 0, 1);
    m.Command1->click();
    emit h.device->StatusUpdate();
    QTest::qWait(50);
    ecoute.seeked.seen.clear();
    ecoute.changes.seen.clear();
    h.device->pos = tmsf(1, 0, 0); // less than 3 s into track 2: back to track 1
    m.Command3->click();
    emit h.device->StatusUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ecoute.seeked.seen.isEmpty(); }, 2000));
    EXPECT_EQ(ecoute.seeked.seen, QList<qlonglong>{0});
    EXPECT_TRUE(ecoute.toldTrack(1));
}

TEST_F(MprisOnTheBus, PlayingOnIntoTheNextTrackChangesMetadataAtOnceWithoutSeeked) {
    // Two tracks of 2 s of silence.
    const QString cue = imageSilencieuse(h.dir, QStringLiteral("suite"), 4,
                                         "FILE \"suite.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n"
                                         "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
                                         "    INDEX 01 00:02:00\r\n");
    h.services.makeCdDevice = [] { return player::makeCdDevice(); };
    h.drives.list = {cue};
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    Ecoute ecoute;
    ASSERT_TRUE(ecoute.start(m.mpris->busName()));
    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    // No status event from here on: only the change of the heard track may tell the clients.
    m.test->setUpdateInterval(600000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (m.test->position() & 0xFF) == 2; }, 8000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ecoute.toldTrack(2); }, 500));
    QTest::qWait(300);
    EXPECT_TRUE(ecoute.seeked.seen.isEmpty()) << ecoute.seeked.seen.size();
    m.Command2->click();
    EXPECT_TRUE(h.box.shown.empty());
}

TEST_F(MprisOnTheBus, ATrackWithoutCdTextIsNamedInTheWindowsLanguage) {
    h.installLanguages();
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    h.device->setTracks({{1, 61000, QString(), QString()}});
    h.device->pos = 1;
    emit h.device->StatusUpdate(); // the device's periodic event hands the controls the disc
    const std::pair<const char*, const char*> cases[] = {
        {"English", "Track 1"}, {"Deutsch", "Titel 1"}, {"Francais", "Piste 1"}};
    for (const auto& [language, title] : cases) {
        settings::FichierLangue = settings::CheminLangue(QLatin1String(language));
        EXPECT_EQ(metadataOf(property(m.mpris->busName(), QStringLiteral("Metadata")))
                      .value(QStringLiteral("xesam:title"))
                      .toString(),
                  QLatin1String(title));
    }
}

TEST_F(MprisOnTheBus, SeekAndSetPositionAreHeardFromExactlyThatSample) {
    // Three tracks of 10 s: frames 0, 441000 and 882000 of the disc start them.
    const QString cue = imageRampe(h.dir, QStringLiteral("rampe"), {10, 10, 10});
    WithCapture heard(h);
    h.drives.list = {cue};
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    const QString service = m.mpris->busName();
    EXPECT_FALSE(property(service, QStringLiteral("CanSeek")).toBool());
    Ecoute ecoute;
    ASSERT_TRUE(ecoute.start(service));
    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    EXPECT_TRUE(property(service, QStringLiteral("CanSeek")).toBool());
    const auto track = [](int n) {
        return QVariant::fromValue(
            QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/Track/%1").arg(n)));
    };
    const qlonglong big = std::numeric_limits<qlonglong>::max();
    const qlonglong small = std::numeric_limits<qlonglong>::min();

    struct Step {
        const char* what;
        bool paused;
        const char* method;
        QVariantList args;
        qint64 frame; // of the disc heard from then on; -1: ignored
    };
    const Step steps[] = {
        {"to a sample in the middle", false, "SetPosition", {track(1), 4321987LL}, 190600},
        {"to the start", false, "SetPosition", {track(1), 0LL}, 0},
        {"into the last second", false, "SetPosition", {track(1), 9700000LL}, 427770},
        {"another track's id", false, "SetPosition", {track(3), 1000000LL}, -1},
        {"negative position", false, "SetPosition", {track(2), -1LL}, -1},
        {"past the track's end", false, "SetPosition", {track(2), 10000000LL}, -1},
        {"paused, forward", true, "Seek", {2500000LL}, -2},
        {"paused, back before the start", true, "Seek", {small}, 441000},
        {"paused, to the position", true, "SetPosition", {track(2), 3000000LL}, 441000 + 132300},
        {"paused, past the end", true, "Seek", {big}, 882000},
        {"playing, past the last track's end", false, "Seek", {big}, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const QString status = property(service, QStringLiteral("PlaybackStatus")).toString();
        if (s.paused != (status == QLatin1String("Paused")))
            call(service, s.paused ? QStringLiteral("Pause") : QStringLiteral("Play"));
        ecoute.seeked.seen.clear();
        const platform::CdSnapshot before = testing_support::instantane(m);
        const qint64 from = before.frame + before.heard()->index1 * 588LL;
        const size_t stretches = heard.capture->troncons().size();
        EXPECT_EQ(callWith(service, QLatin1String(s.method), s.args).type(),
                  QDBusMessage::ReplyMessage);
        if (s.frame == -1) {
            QTest::qWait(200);
            EXPECT_TRUE(ecoute.seeked.seen.isEmpty());
            EXPECT_EQ(heard.capture->troncons().size(), stretches);
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ecoute.seeked.seen.isEmpty(); }, 3000));
        // Forward from a held position: where it was, plus the offset.
        const qint64 frame = s.frame == -2 ? from + 2500000LL * 44100 / 1000000 : s.frame;
        const platform::CdSnapshot now = testing_support::instantane(m);
        const qint64 inTrack = frame - now.heard()->index1 * 588LL;
        const qlonglong us = inTrack * 1000000 / 44100;
        ASSERT_EQ(ecoute.seeked.seen.size(), 1);
        EXPECT_EQ(ecoute.seeked.seen[0], us);
        if (s.paused) {
            EXPECT_EQ(now.frame, inTrack);
            EXPECT_EQ(property(service, QStringLiteral("Position")).toLongLong(), us);
            call(service, QStringLiteral("Play"));
        }
        // Heard from that sample on, across the track's end too.
        const std::vector<int16_t> after = heard.newStretch(stretches, 30000);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(frameOf(after, 0), frame);
        EXPECT_TRUE(continuous(after, frame));
    }
    EXPECT_TRUE(h.box.shown.empty());
    m.Command2->click();
}

TEST_F(MprisOnTheBus, LoopStatusRepeatsTheTrackOrTheDiscWithoutAGap) {
    // Two tracks of 1 s: frames 0 and 44100 of the disc start them.
    const QString cue = imageRampe(h.dir, QStringLiteral("boucle"), {1, 1});
    WithCapture heard(h);
    h.drives.list = {cue};
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    const QString service = m.mpris->busName();
    EXPECT_EQ(property(service, QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));
    setProperty(service, QStringLiteral("LoopStatus"), QStringLiteral("Always")); // ignored
    EXPECT_EQ(property(service, QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));

    struct Case {
        const char* status;
        qint64 cycle;  // frames after which the disc's frames come again; 0: they do not
        qint64 frames; // heard before the disc stops; -1: it goes on
    };
    const Case cases[] = {{"Track", 44100, -1}, {"Playlist", 88200, -1}, {"None", 0, 88200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_TRUE(setProperty(service, QStringLiteral("LoopStatus"), QLatin1String(c.status)));
        EXPECT_EQ(property(service, QStringLiteral("LoopStatus")).toString(),
                  QLatin1String(c.status));
        const size_t stretches = heard.capture->troncons().size();
        m.cbchoix->setCurrentIndex(0);
        emit m.cbchoix->activated(0); // from the first track's first sample
        std::vector<int16_t> after;
        if (c.frames < 0) {
            after = heard.newStretch(stretches, size_t(c.cycle * 2 + 4410));
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return property(service, QStringLiteral("PlaybackStatus")).toString() ==
                           QStringLiteral("Stopped");
                },
                5000));
            after = heard.last();
            EXPECT_EQ(qint64(after.size()) / 2, c.frames);
        }
        ASSERT_FALSE(after.empty());
        bool exact = true;
        for (size_t f = 0; f < after.size() / 2 && exact; ++f)
            exact = frameOf(after, f) == (c.cycle ? qint64(f) % c.cycle : qint64(f));
        EXPECT_TRUE(exact);
    }
    EXPECT_TRUE(h.box.shown.empty());
}

// The tracks heard, one a second of imageRampe's 1 s tracks; 0 for a second that is not one
// whole track heard from its first sample to its last.
std::vector<int> wholeTracks(const std::vector<int16_t>& heard) {
    std::vector<int> tracks;
    for (size_t at = 0; at + 44100 <= heard.size() / 2; at += 44100) {
        const qint64 first = frameOf(heard, at);
        bool whole = first % 44100 == 0;
        for (size_t f = 1; f < 44100 && whole; ++f)
            whole = frameOf(heard, at + f) == first + qint64(f);
        tracks.push_back(whole ? int(first / 44100) + 1 : 0);
    }
    return tracks;
}

bool onceEach(std::vector<int> tracks) {
    std::sort(tracks.begin(), tracks.end());
    return tracks == std::vector<int>{1, 2, 3, 4, 5};
}

TEST_F(MprisOnTheBus, ShufflePlaysEveryTrackOncePerPassAndNextFollowsItsOrder) {
    const QString cue = imageRampe(h.dir, QStringLiteral("melange"), {1, 1, 1, 1, 1});
    WithCapture heard(h, 2.0);
    h.drives.list = {cue};
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    const QString service = m.mpris->busName();
    EXPECT_FALSE(property(service, QStringLiteral("Shuffle")).toBool());
    ASSERT_TRUE(setProperty(service, QStringLiteral("Shuffle"), true));
    EXPECT_TRUE(property(service, QStringLiteral("Shuffle")).toBool());
    const auto heardTrack = [&] { return testing_support::instantane(m).track; };

    // Next walks the order while paused, Previous walks it back; played, it is the order heard.
    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    call(service, QStringLiteral("Pause"));
    call(service, QStringLiteral("Previous")); // to the first track's very start
    std::vector<int> order{heardTrack()};
    for (int i = 0; i < 4; ++i) {
        call(service, QStringLiteral("Next"));
        order.push_back(heardTrack());
    }
    EXPECT_TRUE(onceEach(order));
    call(service, QStringLiteral("Next")); // the pass's end: nothing after it
    EXPECT_EQ(heardTrack(), order.back());
    for (int i = 0; i < 4; ++i)
        call(service, QStringLiteral("Previous"));
    EXPECT_EQ(heardTrack(), order.front());
    size_t stretches = heard.capture->troncons().size();
    call(service, QStringLiteral("Play"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return property(service, QStringLiteral("PlaybackStatus")).toString() ==
                   QStringLiteral("Stopped");
        },
        8000));
    ASSERT_GT(heard.capture->troncons().size(), stretches);
    EXPECT_EQ(wholeTracks(heard.last()), order);

    // With the disc repeated, each pass in an order of its own.
    ASSERT_TRUE(setProperty(service, QStringLiteral("LoopStatus"), QStringLiteral("Playlist")));
    stretches = heard.capture->troncons().size();
    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    const std::vector<int> passes = wholeTracks(heard.newStretch(stretches, 44100 * 10));
    ASSERT_EQ(passes.size(), 10u);
    for (size_t pass = 0; pass < 2; ++pass)
        EXPECT_TRUE(
            onceEach({passes.begin() + long(pass * 5), passes.begin() + long(pass * 5 + 5)}));
    EXPECT_TRUE(h.box.shown.empty());
    m.Command2->click();
}

TEST_F(MprisOnTheBus, ThePlayOrderIsSavedAndPlaysAgainAtTheNextStart) {
    const QString cue = imageRampe(h.dir, QStringLiteral("reprise"), {1, 1});
    WithCapture heard(h, 2.0);
    h.drives.list = {cue};
    QDir().mkpath(QFileInfo(h.settingsFile()).path());
    QFile saved(h.settingsFile());
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
    saved.write("[Brumo - Vorlak v2.0 - Config]\r\nLangue=Francais\r\nUpdateAtStart=False\r\n"
                "Volume=50\r\nBoucle=Track\r\nAleatoire=True\r\n");
    saved.close();
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    const QString service = m.mpris->busName();
    EXPECT_EQ(property(service, QStringLiteral("LoopStatus")).toString(), QStringLiteral("Track"));
    EXPECT_TRUE(property(service, QStringLiteral("Shuffle")).toBool());
    // The engine was told too: the first track heard plays on into its own start.
    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    const std::vector<int16_t> after = heard.newStretch(0, 44100 * 2 + 4410);
    ASSERT_FALSE(after.empty());
    const qint64 first = frameOf(after, 0);
    bool exact = first % 44100 == 0;
    for (size_t f = 0; f < after.size() / 2 && exact; ++f)
        exact = frameOf(after, f) == first + qint64(f) % 44100;
    EXPECT_TRUE(exact);

    ASSERT_TRUE(setProperty(service, QStringLiteral("LoopStatus"), QStringLiteral("Playlist")));
    ASSERT_TRUE(setProperty(service, QStringLiteral("Shuffle"), false));
    h.close();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray content = saved.readAll();
    EXPECT_TRUE(content.contains("\r\nBoucle=Playlist\r\n"));
    EXPECT_FALSE(content.contains("Aleatoire"));
}

// playerctl, as a real client: the program answers it from its event loop while it runs.
TEST_F(MprisOnTheBus, PlayerctlReadsAndDrivesThePlayer) {
    if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
        GTEST_SKIP() << "no playerctl";
    const QString cue = imageRampe(h.dir, QStringLiteral("ctl"), {10, 10, 10},
                                   {QStringLiteral("Un"), QStringLiteral("Deux")});
    WithCapture heard(h);
    h.drives.list = {cue};
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    const QString service = m.mpris->busName();
    const QString player = service.mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    call(service, QStringLiteral("Pause"));
    auto playerctl = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), player} + args);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };

    struct Step {
        QStringList args;
        const char* output;   // what it prints, in part
        const char* property; // then reads on the bus...
        QVariant value;       // ...as this
    };
    const Step steps[] = {
        {{"position", "4.5"}, "", "Position", qlonglong(4500000)},
        {{"position"}, "4.5", "Position", qlonglong(4500000)},
        {{"loop"}, "None", "LoopStatus", QStringLiteral("None")},
        {{"loop", "Playlist"}, "", "LoopStatus", QStringLiteral("Playlist")},
        {{"shuffle"}, "Off", "Shuffle", false},
        {{"shuffle", "On"}, "", "Shuffle", true},
        {{"shuffle", "Off"}, "", "Shuffle", false},
        {{"next"}, "", "Position", qlonglong(0)},
        {{"metadata"}, "Deux", "PlaybackStatus", QStringLiteral("Paused")},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.args.join(QLatin1Char(' ')).toStdString());
        EXPECT_TRUE(playerctl(s.args).contains(QLatin1String(s.output)));
        EXPECT_EQ(property(service, QLatin1String(s.property)), s.value);
    }
    const QString listing = playerctl({QStringLiteral("metadata")});
    EXPECT_TRUE(listing.contains(QRegularExpression(QStringLiteral("xesam:trackNumber +2\n"))))
        << listing.toStdString();
    EXPECT_TRUE(listing.contains(QRegularExpression(QStringLiteral("mpris:length +10000000\n"))));
    EXPECT_TRUE(h.box.shown.empty());
}

class ReplacedCatcher : public QObject {
    Q_OBJECT
  public slots:
    void take(const QDBusMessage& m) {
        QList<QDBusObjectPath> ids;
        m.arguments().value(0).value<QDBusArgument>() >> ids;
        seen << ids;
    }

  public:
    QList<QList<QDBusObjectPath>> seen;
};

TEST_F(MprisOnTheBus, TheTrackListIsTheDiscsTracksAndGoToPlaysOne) {
    const QString a = imageRampe(h.dir, QStringLiteral("a"), {2, 3, 4},
                                 {QStringLiteral("Prélude"), QString(), QStringLiteral("Fin")});
    const QString b = imageRampe(h.dir, QStringLiteral("b"), {1, 1});
    WithCapture heard(h);
    h.drives.list = {a, b};
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    const QString service = m.mpris->busName();
    const QString trackList = QStringLiteral("org.mpris.MediaPlayer2.TrackList");
    auto get = [&](const QString& interface, const char* name) {
        QDBusMessage g = QDBusMessage::createMethodCall(
            service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        g << interface << QLatin1String(name);
        return client()
            .call(g, QDBus::BlockWithGui)
            .arguments()
            .value(0)
            .value<QDBusVariant>()
            .variant();
    };
    auto tracks = [&] {
        QList<QDBusObjectPath> ids;
        get(trackList, "Tracks").value<QDBusArgument>() >> ids;
        return ids;
    };
    auto listCall = [&](const char* method, const QVariantList& args) {
        QDBusMessage c =
            QDBusMessage::createMethodCall(service, Path, trackList, QLatin1String(method));
        c.setArguments(args);
        return client().call(c, QDBus::BlockWithGui);
    };
    const auto id = [](int n) {
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/Track/%1").arg(n));
    };
    EXPECT_TRUE(get(QStringLiteral("org.mpris.MediaPlayer2"), "HasTrackList").toBool());
    EXPECT_FALSE(get(trackList, "CanEditTracks").toBool());
    ReplacedCatcher replaced;
    ASSERT_TRUE(client().connect(service, Path, trackList, QStringLiteral("TrackListReplaced"),
                                 &replaced, SLOT(take(QDBusMessage))));

    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    const QList<QDBusObjectPath> ids{id(1), id(2), id(3)};
    EXPECT_EQ(tracks(), ids);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replaced.seen.isEmpty(); }, 3000));
    EXPECT_EQ(replaced.seen.last(), ids);

    // An id of no track is left out.
    const QDBusMessage reply = listCall(
        "GetTracksMetadata", {QVariant::fromValue(QList<QDBusObjectPath>{id(3), id(9), id(1)})});
    QList<QVariantMap> metadata;
    reply.arguments().value(0).value<QDBusArgument>() >> metadata;
    struct Expected {
        int number;
        qlonglong lengthUs;
        const char* title;
    };
    const Expected expected[] = {{3, 4000000, "Fin"}, {1, 2000000, "Prélude"}};
    ASSERT_EQ(metadata.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(metadata[i].value(QStringLiteral("xesam:trackNumber")).toInt(),
                  expected[i].number);
        EXPECT_EQ(metadata[i].value(QStringLiteral("mpris:length")).toLongLong(),
                  expected[i].lengthUs);
        EXPECT_EQ(metadata[i].value(QStringLiteral("xesam:title")).toString(),
                  QString::fromUtf8(expected[i].title));
    }

    // GoTo plays the track from its first sample; an unknown id changes nothing.
    call(service, QStringLiteral("Pause"));
    size_t stretches = heard.capture->troncons().size();
    EXPECT_EQ(listCall("GoTo", {QVariant::fromValue(id(9))}).type(), QDBusMessage::ReplyMessage);
    QTest::qWait(200);
    EXPECT_EQ(heard.capture->troncons().size(), stretches);
    EXPECT_EQ(listCall("GoTo", {QVariant::fromValue(id(3))}).type(), QDBusMessage::ReplyMessage);
    const std::vector<int16_t> after = heard.newStretch(stretches, 4410);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(frameOf(after, 0), 5 * 44100);
    EXPECT_EQ(property(service, QStringLiteral("PlaybackStatus")).toString(),
              QStringLiteral("Playing"));

    // Another disc replaces the list.
    m.cbchoix->setCurrentIndex(1);
    emit m.cbchoix->activated(1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return replaced.seen.last() == QList<QDBusObjectPath>{id(1), id(2)};
        },
        3000));
    EXPECT_EQ(tracks(), (QList<QDBusObjectPath>{id(1), id(2)}));
    EXPECT_TRUE(h.box.shown.empty());
    m.Command2->click();
}

// The sheet written in UTF-8 (true) or in the Windows code page (false).
class CdTextOnTheBus : public MprisOnTheBus, public ::testing::WithParamInterface<bool> {};

TEST_P(CdTextOnTheBus, RealDeviceGivesTheCdTextOfTheDiscPlayingAndItsStatus) {
    // Two tracks of 3 s of silence, with CD-Text lines in the sheet.
    const QString text = QStringLiteral("PERFORMER \"Les Tons\"\r\nTITLE \"Été indien\"\r\n"
                                        "FILE \"texte.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n"
                                        "    TITLE \"Prélude\"\r\n    INDEX 01 00:00:00\r\n"
                                        "  TRACK 02 AUDIO\r\n    TITLE \"Fugue – €\"\r\n"
                                        "    INDEX 01 00:03:00\r\n");
    const QString cue = imageSilencieuse(h.dir, QStringLiteral("texte"), 6,
                                         GetParam() ? text.toUtf8() : settings::VersAnsi(text));
    h.services.makeCdDevice = [] { return player::makeCdDevice(); };
    h.drives.list = {cue};
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    const QString service = m.mpris->busName();
    auto title = [&] {
        return metadataOf(property(service, QStringLiteral("Metadata")))
            .value(QStringLiteral("xesam:title"))
            .toString();
    };
    auto status = [&] { return property(service, QStringLiteral("PlaybackStatus")).toString(); };

    m.cbchoix->setCurrentIndex(0);
    emit m.cbchoix->activated(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Playing"); }, 5000));
    EXPECT_EQ(title(), QStringLiteral("Prélude"));
    EXPECT_EQ(metadataOf(property(service, QStringLiteral("Metadata")))
                  .value(QStringLiteral("xesam:album"))
                  .toString(),
              QStringLiteral("Été indien"));
    call(service, QStringLiteral("Next"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return title() == QStringLiteral("Fugue – €"); }, 3000));
    call(service, QStringLiteral("Stop"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Stopped"); }, 3000));
    EXPECT_TRUE(h.box.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Sheets, CdTextOnTheBus, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "Utf8" : "Windows1252");
                         });

// Another launch's discs: OpenUri lists, picks and plays its disc and brings the window back
// from the tray; the program's own List only lists.
TEST_F(MprisOnTheBus, OpenUriPlaysTheDiscAndRaisesTheWindow) {
    const QString a = h.dir.filePath(QStringLiteral("un disque.cue"));
    const QString b = h.dir.filePath(QStringLiteral("b.cue"));
    QFile bin(h.dir.filePath(QStringLiteral("d.bin")));
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    bin.write(QByteArray(2352 * 75, '\0'));
    bin.close();
    for (const QString& cue : {a, b}) {
        QFile f(cue);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("FILE \"d.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    }
    app::Main& m = h.start();
    ASSERT_NE(m.mpris, nullptr);
    const QString service = m.mpris->busName();
    auto root = [&](const char* name) {
        QDBusMessage g = QDBusMessage::createMethodCall(
            service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        g << QStringLiteral("org.mpris.MediaPlayer2") << QLatin1String(name);
        return client()
            .call(g, QDBus::BlockWithGui)
            .arguments()
            .value(0)
            .value<QDBusVariant>()
            .variant()
            .toStringList();
    };
    EXPECT_EQ(root("SupportedUriSchemes"), (QStringList{"file", "cdda"}));
    EXPECT_TRUE(root("SupportedMimeTypes").contains(QStringLiteral("application/x-cue")));
    EXPECT_TRUE(root("SupportedMimeTypes").contains(QStringLiteral("x-content/audio-cdda")));

    m.showCentred();
    m.mnureduire->trigger(); // hidden behind the tray icon
    ASSERT_FALSE(m.isVisible());

    QDBusMessage list = QDBusMessage::createMethodCall(
        service, Path, QLatin1String(desktop::Mpris::DiscsInterface), QStringLiteral("List"));
    list << QStringList{QString::fromLatin1(QUrl::fromLocalFile(b).toEncoded())};
    EXPECT_EQ(client().call(list, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
    QTest::qWait(20);
    EXPECT_EQ(m.cbchoix->findText(b), 0);
    EXPECT_EQ(m.cbchoix->currentIndex(), -1);
    EXPECT_FALSE(m.isVisible());

    h.deviceLog.clear();
    QDBusMessage open =
        QDBusMessage::createMethodCall(service, Path, Player, QStringLiteral("OpenUri"));
    open << QString::fromLatin1(QUrl::fromLocalFile(a).toEncoded());
    EXPECT_EQ(client().call(open, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
    QTest::qWait(20);
    EXPECT_EQ(m.cbchoix->currentText(), a);
    EXPECT_TRUE(
        h.deviceLog.contains(QStringLiteral("FileName=") + a + QStringLiteral("\\Track01.cda")));
    EXPECT_EQ(property(service, QStringLiteral("PlaybackStatus")).toString(),
              QStringLiteral("Playing"));
    EXPECT_TRUE(m.isVisible());
    EXPECT_FALSE(h.tray.shown);
    EXPECT_TRUE(h.box.shown.empty());
}

TEST(Mpris, WithoutABusTheProgramRunsAsBefore) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "this process already joined a bus";
    // A launch finds no copy to hand its discs to: it runs alone.
    EXPECT_FALSE(desktop::Mpris::handOver({QStringLiteral("file:///tmp/disc.cue")}));
    Harness h;
    app::Main& m = h.start();
    EXPECT_EQ(m.mpris, nullptr);
    m.Command1->click();
    EXPECT_EQ(h.deviceLog.last(), QStringLiteral("Play"));
    EXPECT_TRUE(h.box.shown.empty());
}

#include "MprisTest.moc"
