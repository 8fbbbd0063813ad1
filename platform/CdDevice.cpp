#include "platform/CdDevice.h"

namespace platform {

CdDevice::CdDevice() {
    statusTimer_.setInterval(updateInterval_);
    connect(&statusTimer_, &QTimer::timeout, this, &CdDevice::StatusUpdate);
}

CdDevice::~CdDevice() = default;

void CdDevice::setUpdateInterval(int ms) {
    updateInterval_ = ms;
    statusTimer_.setInterval(ms > 0 ? ms : 0);
    if (ms <= 0)
        statusTimer_.stop();
    else if (open_)
        statusTimer_.start();
}

void CdDevice::setCommand(const QString& command) {
    if (command == QLatin1String("Open")) {
        open_ = true;
        if (updateInterval_ > 0)
            statusTimer_.start();
    }
    execute(command);
    if (command == QLatin1String("Close")) {
        open_ = false;
        statusTimer_.stop();
    }
}

QString CdDevice::entry() const {
    static const QString suffixe = QStringLiteral("\\Track01.cda");
    if (fileName_.endsWith(suffixe, Qt::CaseInsensitive))
        return fileName_.left(fileName_.size() - suffixe.size());
    return fileName_;
}

} // namespace platform

namespace platform {

QString DriveIdentity::key() const {
    QString k = vendor.trimmed() + QStringLiteral(" - ") + model.trimmed();
    if (!revision.trimmed().isEmpty())
        k += QStringLiteral(" - ") + revision.trimmed();
    // It names a line of the settings file.
    for (QChar& c : k)
        if (c.unicode() < 0x20 || c == QLatin1Char('=') || c == QLatin1Char('[') ||
            c == QLatin1Char(']'))
            c = QLatin1Char(' ');
    return k;
}

} // namespace platform
