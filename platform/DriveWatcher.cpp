#include "platform/DriveWatcher.h"
#include "disc/ImageDisque.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <libudev.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

DriveStatus::Answer LinuxDriveStatus::ask(const QString& device) {
    Answer a;
    const QByteArray path = QFile::encodeName(device);
    // O_NONBLOCK: the open succeeds with no disc in and does not wait for one to spin up.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // There, but not ours to ask (no access, held exclusively): not gone for all that.
        if (errno == EACCES || errno == EPERM || errno == EBUSY)
            a.state = DriveState::NotReady;
        return a;
    }
    const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    switch (status) {
    case CDS_NO_DISC:
        a.state = DriveState::NoDisc;
        break;
    case CDS_TRAY_OPEN:
        a.state = DriveState::TrayOpen;
        break;
    case CDS_DISC_OK:
        a.state = DriveState::Disc;
        break;
    case CDS_DRIVE_NOT_READY:
    case CDS_NO_INFO:
        a.state = DriveState::NotReady;
        break;
    default: // -1: not a CD drive at all
        a.state = DriveState::Absent;
        break;
    }
    if (a.state != DriveState::Absent)
        a.changed = ::ioctl(fd, CDROM_MEDIA_CHANGED, CDSL_CURRENT) == 1;
    ::close(fd);
    return a;
}

struct UdevDriveEvents::Monitor {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Monitor() {
        notifier.reset();
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

UdevDriveEvents::UdevDriveEvents() = default;
UdevDriveEvents::~UdevDriveEvents() = default;

bool UdevDriveEvents::start() {
    // The monitor opens even where no udev daemon runs (containers), and then stays silent:
    // its control socket says whether one does.
    if (::access("/run/udev/control", F_OK) != 0)
        return false;
    auto m = std::make_unique<Monitor>();
    m->context = udev_new();
    if (!m->context)
        return false;
    m->monitor = udev_monitor_new_from_netlink(m->context, "udev");
    if (!m->monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(m->monitor, "block", "disk") < 0 ||
        udev_monitor_enable_receiving(m->monitor) < 0)
        return false;
    const int fd = udev_monitor_get_fd(m->monitor);
    if (fd < 0)
        return false;
    m->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m->notifier.get(), &QSocketNotifier::activated, this, &UdevDriveEvents::receive);
    monitor_ = std::move(m);
    return true;
}

void UdevDriveEvents::receive() {
    udev_device* d = udev_monitor_receive_device(monitor_->monitor);
    if (!d)
        return;
    const char* cdrom = udev_device_get_property_value(d, "ID_CDROM");
    const char* node = udev_device_get_devnode(d);
    const char* action = udev_device_get_action(d);
    if (cdrom && qstrcmp(cdrom, "1") == 0 && node && action) {
        const QString device = QFile::decodeName(node);
        if (qstrcmp(action, "add") == 0)
            emit added(device);
        else if (qstrcmp(action, "remove") == 0)
            emit removed(device);
        else if (qstrcmp(action, "change") == 0 &&
                 (qstrcmp(udev_device_get_property_value(d, "DISK_MEDIA_CHANGE"), "1") == 0 ||
                  qstrcmp(udev_device_get_property_value(d, "DISK_EJECT_REQUEST"), "1") == 0))
            emit mediaChanged(device);
    }
    udev_device_unref(d);
}

DriveWatcher::DriveWatcher(DriveEvents* events, DriveStatus* status,
                           std::function<QStringList()> list, QObject* parent)
    : QObject(parent), events_(events), status_(status), list_(std::move(list)) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { folderWatched_ ? askKnown() : poll(); });
}

bool DriveWatcher::isImage(const QString& entry) {
    return disc::sonder(QFile::encodeName(entry).toStdString()) != disc::Disposition::Aucune;
}

void DriveWatcher::start(const QStringList& drives, const QString& folder) {
    polling_ = !(events_ && events_->start()) && status_;
    for (const QString& d : drives)
        if (!isImage(d))
            known_.insert(d, polling_ ? status_->ask(d).state : DriveState::NotReady);
    if (polling_) {
        // A new drive's node shows in the folder: with no drive to ask, nothing need wake.
        folderWatched_ = list_ && folder_.addPath(folder);
        connect(&folder_, &QFileSystemWatcher::directoryChanged, this, &DriveWatcher::poll);
        tick();
    } else if (events_) {
        connect(events_, &DriveEvents::added, this, [this](const QString& d) {
            if (!known_.contains(d))
                add(d, DriveState::NotReady);
        });
        connect(events_, &DriveEvents::removed, this, [this](const QString& d) {
            if (known_.contains(d))
                remove(d);
        });
        connect(events_, &DriveEvents::mediaChanged, this,
                [this](const QString& d) { emit discChanged(d); });
    }
}

void DriveWatcher::add(const QString& device, DriveState state) {
    known_.insert(device, state);
    tick();
    emit driveAdded(device);
}

void DriveWatcher::remove(const QString& device) {
    known_.remove(device);
    tick();
    emit driveRemoved(device);
}

// The status is asked at every interval only while a drive is known (nothing tells of a disc
// going in), or where new drives cannot be seen coming in the folder.
void DriveWatcher::tick() {
    if (polling_ && (!known_.isEmpty() || !folderWatched_)) {
        if (!timer_.isActive())
            timer_.start();
    } else
        timer_.stop();
}

void DriveWatcher::poll() {
    if (!polling_)
        return;
    askKnown();
    if (!list_)
        return;
    for (const QString& d : list_()) {
        if (isImage(d) || known_.contains(d))
            continue;
        const DriveStatus::Answer a = status_->ask(d);
        if (a.state != DriveState::Absent)
            add(d, a.state);
    }
}

void DriveWatcher::askKnown() {
    for (const QString& d : known_.keys()) {
        const DriveStatus::Answer a = status_->ask(d);
        if (a.state == DriveState::Absent) {
            remove(d);
            continue;
        }
        DriveState& before = known_[d];
        // Only a disc coming or going counts: a drive spinning up passes through NotReady.
        const bool disc = a.state == DriveState::Disc;
        const bool changed = disc != (before == DriveState::Disc) || (a.changed && disc);
        before = a.state;
        if (changed)
            emit discChanged(d);
    }
}

} // namespace platform
