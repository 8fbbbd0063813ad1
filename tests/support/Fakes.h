#pragma once
// Scripted stand-ins for the platform, where no machine here can act: a person answering a
// box, a physical drive, the desktop's handlers, ending the process.
#include "platform/CdDevice.h"
#include "platform/DriveWatcher.h"
#include "platform/Erreur.h"
#include "platform/Services.h"

#include <QMap>
#include <QStringList>
#include <deque>
#include <functional>

namespace fakes {

struct Box {
    QString prompt;
    int style = 0;
    QString title;
    QString detail;
};

// Answers boxes from a script (No when it runs out) and keeps what was shown.
class ScriptedMessageBox : public platform::MessageBox {
  public:
    int show(const QString& prompt, int style, const QString& title) override {
        return showWithDetail(prompt, style, title, {});
    }
    int showWithDetail(const QString& prompt, int style, const QString& title,
                       const QString& detail) override {
        shown.push_back({prompt, style, title, detail});
        if (onShow)
            onShow();
        if (answers.empty())
            return platform::Mb::No;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<Box> shown;
    std::deque<int> answers;
    std::function<void()> onShow;
};

class RecordingDesktop : public platform::Desktop {
  public:
    bool openUrl(const QString& url) override {
        opened << url;
        return openSucceeds;
    }
    bool startProgram(const QString& path) override {
        started << path;
        return startSucceeds;
    }
    void raiseWindow(const QString& title) override { raised << title; }
    QStringList opened, started, raised;
    bool startSucceeds = true;
    bool openSucceeds = true;
};

class RecordingTerminator : public platform::Terminator {
  public:
    void endNow() override { ++calls; }
    int calls = 0;
};

class FixedDriveList : public platform::DriveList {
  public:
    QStringList drives() override { return list; }
    QStringList list;
};

// A drive's status request answered from a table (a drive not in it is absent); a "changed"
// answer is given once, as the kernel does.
class ScriptedDriveStatus : public platform::DriveStatus {
  public:
    Answer ask(const QString& device) override {
        asked << device;
        const Answer a = answers.value(device);
        if (a.changed)
            answers[device].changed = false;
        return a;
    }
    void set(const QString& device, platform::DriveState state, bool changed = false) {
        answers[device] = {state, changed};
    }
    QMap<QString, Answer> answers;
    QStringList asked;
};

// The device manager's events, sent by the test; start() says whether one runs.
class ScriptedDriveEvents : public platform::DriveEvents {
  public:
    bool start() override {
        ++starts;
        return running;
    }
    bool running = true;
    int starts = 0;
};

class RecordingMixer : public platform::Mixer {
  public:
    bool setVolume(quint32 v) override {
        values.push_back(v);
        return answer;
    }
    std::vector<quint32> values;
    bool answer = true;
};

class RecordingTray : public platform::Tray {
  public:
    bool add(const QIcon& icon, const QString& tip) override {
        ++adds;
        lastIcon = icon;
        lastTip = tip;
        shown = true;
        return true;
    }
    void remove() override {
        ++removes;
        shown = false;
    }
    int adds = 0, removes = 0;
    bool shown = false;
    QIcon lastIcon;
    QString lastTip;
};

class RecordingDownload : public platform::Download {
  public:
    bool fetch(const QByteArray& url, const QString& destination) override {
        requests.push_back({url, destination});
        return result;
    }
    std::vector<std::pair<QByteArray, QString>> requests;
    bool result = false;
};

// An engine whose snapshot is what the test sets: the disc's table, and the position as the
// device control tells it (TMSF).
class ScriptedEngine : public platform::CdEngine {
  public:
    void open(const platform::CdSource&) override {}
    void close() override {}
    void play() override {}
    void pause() override {}
    void stop() override {}
    void previous() override {}
    void next() override {}
    void goToTrack(int) override {}
    void seek(int, qint64) override {}
    void setRepeat(Repeat) override {}
    void setShuffle(bool) override {}
    void eject() override {}
    void discMayHaveChanged() override {}
    void setReadOffset(const platform::DriveIdentity&, const platform::ReadOffset&) override {}
    void setAccurateRip(const disc::IdentifiantsAccurateRip&,
                        const std::vector<disc::PressageAccurateRip>&) override {}
    platform::CdSnapshot snapshot() const override {
        platform::CdSnapshot s;
        s.table = std::make_shared<const disc::Table>(table);
        s.ids = std::make_shared<const disc::IdentifiantsDisque>(disc::identifier(table));
        s.state = state;
        const auto p = quint32(pos);
        s.track = int(p & 0xFF);
        s.frame = qint64((p >> 8 & 0xFF) * 4500 + (p >> 16 & 0xFF) * 75 + (p >> 24)) *
                  disc::TramesParSecteur;
        return s;
    }

    disc::Table table;
    qint32 pos = 0;
    platform::CdSnapshot::State state = platform::CdSnapshot::State::Stopped;
};

// A CD device that logs every property set and command, and can be told to fail.
class RecordingCdDevice : public platform::CdDevice {
  public:
    using State = platform::CdSnapshot::State;
    struct Track {
        int number;
        qint64 lengthMs;
        QString title, performer;
    };

    explicit RecordingCdDevice(QStringList* log) : log_(log) {}
    void setNotify(bool on) override {
        note(QStringLiteral("Notify=%1").arg(on));
        CdDevice::setNotify(on);
    }
    void setWait(bool on) override {
        note(QStringLiteral("Wait=%1").arg(on));
        CdDevice::setWait(on);
    }
    void setShareable(bool on) override {
        note(QStringLiteral("Shareable=%1").arg(on));
        CdDevice::setShareable(on);
    }
    void setUpdateInterval(int ms) override {
        note(QStringLiteral("UpdateInterval=%1").arg(ms));
        CdDevice::setUpdateInterval(ms);
    }
    void setFileName(const QString& name) override {
        note(QStringLiteral("FileName=") + name);
        CdDevice::setFileName(name);
    }
    void setTimeFormat(int f) override {
        note(QStringLiteral("TimeFormat=%1").arg(f));
        CdDevice::setTimeFormat(f);
    }
    void setCommand(const QString& command) override {
        if (command == failOn)
            platform::raise(platform::ErrNum::DeviceIO, command);
        note(command);
        CdDevice::setCommand(command);
        State next = engine_.state;
        if (command == QLatin1String("Play"))
            next = State::Playing;
        else if (command == QLatin1String("Pause") && engine_.state == State::Playing)
            next = State::Paused;
        else if (command == QLatin1String("Stop") || command == QLatin1String("Close") ||
                 command == QLatin1String("Eject"))
            next = State::Stopped;
        if (next != engine_.state) {
            engine_.state = next;
            emit engine_.changed(engine_.snapshot());
        }
    }
    // Logged as "Look": told that its drive's disc went in or out.
    void discMayHaveChanged() override { note(QStringLiteral("Look")); }
    qint32 position() const override { return pos; }
    platform::CdEngine* engine() override {
        engine_.pos = pos;
        return &engine_;
    }
    State state() const { return engine_.state; }

    // The disc: its CD-Text and its tracks one after the other, from LSN 0.
    void setDisc(const QString& title, const QString& performer) {
        engine_.table.titre = title.toStdString();
        engine_.table.interprete = performer.toStdString();
    }
    void setTracks(const std::vector<Track>& tracks) {
        engine_.table.pistes.clear();
        int32_t at = 0;
        for (const Track& t : tracks) {
            disc::Piste p;
            p.numero = t.number;
            p.index0 = p.index1 = at;
            at += int32_t(t.lengthMs * disc::SecteursParSeconde / 1000);
            p.fin = at - 1;
            p.titre = t.title.toStdString();
            p.interprete = t.performer.toStdString();
            engine_.table.pistes.push_back(p);
        }
        engine_.table.leadOut = at;
    }

    qint32 pos = 0;
    QString failOn; // a command that raises instead of running

  protected:
    void execute(const QString&) override {}

  private:
    void note(const QString& s) {
        if (log_)
            *log_ << s;
    }
    QStringList* log_;
    ScriptedEngine engine_;
};

} // namespace fakes
