#pragma once
#include "platform/CdEngine.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace platform {

// The CD-audio device control: properties set and read by the window, commands carried out
// by setting Command, and StatusUpdate raised every UpdateInterval ms while the device is
// open. Commands never fail visibly: no disc, no drive or no sound leaves them without effect.
class CdDevice : public QObject {
    Q_OBJECT
  public:
    static constexpr int FormatTmsf = 10;

    CdDevice();
    ~CdDevice() override;

    QString deviceType() const { return deviceType_; }
    virtual void setDeviceType(const QString& type) { deviceType_ = type; }
    bool notify() const { return notify_; }
    virtual void setNotify(bool on) { notify_ = on; }
    bool wait() const { return wait_; }
    virtual void setWait(bool on) { wait_ = on; }
    bool shareable() const { return shareable_; }
    virtual void setShareable(bool on) { shareable_ = on; }
    int updateInterval() const { return updateInterval_; }
    virtual void setUpdateInterval(int ms);
    QString fileName() const { return fileName_; }
    virtual void setFileName(const QString& name) { fileName_ = name; }
    // The drive or image that the file name opens, without the track's name a drive is
    // opened by; empty before the first pick.
    QString entry() const;
    int timeFormat() const { return timeFormat_; }
    virtual void setTimeFormat(int format) { timeFormat_ = format; }

    // Carries the command out ("Open", "Close", "Play", "Stop", "Pause", "Prev", "Next",
    // "Eject"); anything else is ignored.
    virtual void setCommand(const QString& command);

    // The position in the current time format; in TMSF its bytes from the least significant
    // are track, minutes, seconds and frames.
    virtual qint32 position() const = 0;

    bool isOpen() const { return open_; }

    // The drive says its disc went in or out: look at it again, without waiting. Drives are
    // never looked at otherwise while idle, so that an idle drive neither spins nor clicks.
    virtual void discMayHaveChanged() {}

    // The engine behind the control, for what the control does not tell (the media
    // controls); null for a device without one.
    virtual CdEngine* engine() { return nullptr; }

  signals:
    void StatusUpdate();

  protected:
    // The device's own work for a command, after the open state has been kept.
    virtual void execute(const QString& command) = 0;

  private:
    QString deviceType_ = QStringLiteral("CDAudio");
    bool notify_ = true;
    bool wait_ = true;
    bool shareable_ = true;
    int updateInterval_ = 1000;
    QString fileName_;
    int timeFormat_ = 0;
    bool open_ = false;
    QTimer statusTimer_;
};

} // namespace platform
