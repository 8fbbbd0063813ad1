#pragma once
#include "platform/Services.h"

#include <QByteArray>
#include <QString>
#include <chrono>

namespace online {

// Copies the body of one HTTP resource into the destination file. True when the whole
// body arrived with a success status; every failure gives false and leaves nothing at the
// destination. Only a failed clean-up (what is at the destination cannot be deleted)
// raises, toward the caller.
bool Telecharger(const QByteArray& url, const QString& destination);

// The client's limits: a transfer is given up after this long without a byte from the
// server, or after this long in all. Start-up waits on the update check, so neither may be
// unbounded.
struct DelaisTelechargement {
    std::chrono::milliseconds silence{15000};
    std::chrono::milliseconds total{60000};
};
DelaisTelechargement delaisTelechargement();
void reglerDelaisTelechargement(DelaisTelechargement delais);

// The download of the platform layer, on Qt Network.
class QtDownload : public platform::Download {
  public:
    bool fetch(const QByteArray& url, const QString& destination) override {
        return Telecharger(url, destination);
    }
};

// A download through the platform layer (Telecharger itself when none is installed).
bool TelechargerVia(const QByteArray& url, const QString& destination);

} // namespace online
