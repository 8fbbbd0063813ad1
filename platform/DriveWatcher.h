#pragma once
// Optical drives coming and going, and discs going in and out, told without reading any disc:
// udev's events where udev runs, otherwise the drive's status request once a second while a
// drive is known, and a look at the device folder when it changes.
#include <QFileSystemWatcher>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace platform {

// What a drive says of itself when asked, without reading its disc.
enum class DriveState { Absent, NoDisc, TrayOpen, NotReady, Disc };

// The drive's cheap status request. Never reads the disc.
class DriveStatus {
  public:
    virtual ~DriveStatus() = default;
    struct Answer {
        DriveState state = DriveState::Absent;
        bool changed = false; // the disc changed since the last request
    };
    virtual Answer ask(const QString& device) = 0;
};

// Linux: CDROM_DRIVE_STATUS and CDROM_MEDIA_CHANGED on a non-blocking handle, which neither
// spins the disc up nor reads its table of contents. Anything that is not an optical drive
// (no such file, a disk, a plain file) is Absent.
class LinuxDriveStatus : public DriveStatus {
  public:
    Answer ask(const QString& device) override;
};

// Events about optical drives from the system's device manager.
class DriveEvents : public QObject {
    Q_OBJECT
  public:
    // Starts listening; false when no event will ever come (no device manager running).
    virtual bool start() = 0;
  signals:
    void added(const QString& device);
    void removed(const QString& device);
    void mediaChanged(const QString& device);
};

// libudev's monitor on block devices that udev marks ID_CDROM.
class UdevDriveEvents : public DriveEvents {
    Q_OBJECT
  public:
    UdevDriveEvents();
    ~UdevDriveEvents() override;
    bool start() override;

  private:
    void receive();
    struct Monitor;
    std::unique_ptr<Monitor> monitor_;
};

// Tells of drives added and removed and of a drive's disc changing. With events, it only
// passes them on; without, it asks each drive's status every interval and the drive list
// for new drives. It never opens a disc itself.
class DriveWatcher : public QObject {
    Q_OBJECT
  public:
    // Either may be null: no events means asking the status; no status means events only.
    // `list` gives the system's drives as they are now (for drives plugged in later).
    DriveWatcher(DriveEvents* events, DriveStatus* status, std::function<QStringList()> list,
                 QObject* parent = nullptr);

    // Starts watching these drives (disc images among them are left alone). Without events, a
    // change in `folder` (where the system puts drive nodes) is a cue to look for new drives.
    void start(const QStringList& drives, const QString& folder = QStringLiteral("/dev"));
    // True when the status is asked rather than events listened to.
    bool polling() const { return polling_; }
    void setInterval(int ms) { timer_.setInterval(ms); }
    // True when the status is asked at every interval: some drive is known, or the folder
    // cannot be watched.
    bool ticking() const { return timer_.isActive(); }
    QStringList drives() const { return known_.keys(); }

    // Asks every known drive and looks for new ones (tests call it as simulated time).
    void poll();

    // A disc image rather than a drive: a .cue, .toc or .nrg file.
    static bool isImage(const QString& entry);

  signals:
    void driveAdded(const QString& device);
    void driveRemoved(const QString& device);
    void discChanged(const QString& device);

  private:
    void add(const QString& device, DriveState state);
    void remove(const QString& device);
    void tick();
    void askKnown();

    DriveEvents* events_;
    DriveStatus* status_;
    std::function<QStringList()> list_;
    QMap<QString, DriveState> known_;
    QTimer timer_;
    QFileSystemWatcher folder_;
    bool folderWatched_ = false;
    bool polling_ = false;
};

} // namespace platform
