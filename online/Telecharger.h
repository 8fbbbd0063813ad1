#pragma once
#include "platform/Services.h"

#include <QByteArray>
#include <QString>

namespace online {

// Copies the body of one HTTP resource into the destination file. True when the whole
// body arrived; only a failed clean-up (the destination cannot be deleted) raises.
bool Telecharger(const QByteArray& url, const QString& destination);

// The download of the platform layer, on Qt Network.
class QtDownload : public platform::Download {
  public:
    bool fetch(const QByteArray& url, const QString& destination) override {
        return Telecharger(url, destination);
    }
};

} // namespace online
