#pragma once
#include "platform/Services.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>

class QNetworkProxy;
class QUrl;

namespace online {

// Whether the host's name is to be looked up before an https request to the address is made,
// given the proxies that the request would go through. Qt loads its TLS library (OpenSSL,
// some 5 MB in memory) as soon as such a request is created, before it looks the name up:
// without a network that is memory spent on a request that cannot go out. An address needs
// no lookup; through a proxy the name is the proxy's to resolve.
bool NomAResoudre(const QUrl& url, const QList<QNetworkProxy>& proxys);

// The largest body a download takes: a version file or a report's answer, and the package
// the updater fetches. A longer body is a failure.
constexpr qint64 PlafondTexte = 64 * 1024;
constexpr qint64 PlafondPaquet = 64 * 1024 * 1024;

struct OptionsTelechargement {
    qint64 plafond = PlafondTexte;
    // Told of the bytes received and the announced length after every block; false stops
    // the transfer, which then fails.
    std::function<bool(qint64 recu, qint64 longueur)> suivre;
};

// Copies the body of one HTTP resource into the destination file. True when the whole
// body arrived with a success status; every failure gives false and leaves nothing at the
// destination. Only a failed clean-up (what is at the destination cannot be deleted)
// raises, toward the caller.
bool Telecharger(const QByteArray& url, const QString& destination,
                 const OptionsTelechargement& options = {});

// The client's limits: a transfer is given up after this long without a byte from the
// server, or after this long in all. Start-up waits on the update check, so neither may be
// unbounded.
struct DelaisTelechargement {
    std::chrono::milliseconds silence{15000};
    std::chrono::milliseconds total{60000};
};
DelaisTelechargement delaisTelechargement();
void reglerDelaisTelechargement(DelaisTelechargement delais);

// While it lives, every download gives up at the deadline at the latest.
class Echeance {
  public:
    explicit Echeance(QDeadlineTimer echeance);
    ~Echeance();
    Echeance(const Echeance&) = delete;
    Echeance& operator=(const Echeance&) = delete;

  private:
    QDeadlineTimer precedente_;
};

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
