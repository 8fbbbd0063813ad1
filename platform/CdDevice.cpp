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

} // namespace platform
