#include "online/Telecharger.h"
#include "platform/Erreur.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace online {

namespace {

constexpr qint64 TailleBloc = 2048;

DelaisTelechargement delais;
QDeadlineTimer echeance(QDeadlineTimer::Forever);

// What Qt keeps of a body before it is read: a server sending fast cannot fill the memory.
constexpr qint64 TamponLecture = 64 * 1024;

// The system's proxy configuration, asked for each request.
class ProxysSysteme : public QNetworkProxyFactory {
  public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return systemProxyForQuery(query);
    }
};

// The program hands its 8-bit text over as it is. Bytes that may not stand in a URL are
// percent-encoded here, so that each byte reaches the server as that byte (the degree sign
// of Windows-1252 as %B0); what is already percent-encoded passes unchanged.
QByteArray octetsUrl(const QByteArray& url) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(url.size());
    for (const char c : url.trimmed()) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// One transfer: its reply (the request), the time it started and the time of its last news.
class Transfert {
  public:
    Transfert(QNetworkReply& reply, const OptionsTelechargement& options)
        : reply_(reply), options_(options) {
        debut_.start();
        nouvelles_.start();
    }

    // The time left of the whole transfer; none once it is up.
    qint64 reste() const {
        return std::min(delais.total.count() - debut_.elapsed(),
                        echeance.isForever() ? std::numeric_limits<qint64>::max()
                                             : echeance.remainingTime());
    }

    // Runs the event loop until the reply brings news. False when the time is up or the
    // program is leaving its event loop.
    bool attendre() {
        const qint64 reste = std::min(this->reste(), delais.silence.count() - nouvelles_.elapsed());
        if (reste <= 0)
            return false;
        QEventLoop boucle;
        bool nouvelles = false;
        auto reveil = [&] {
            nouvelles = true;
            boucle.quit();
        };
        QObject::connect(&reply_, &QNetworkReply::metaDataChanged, &boucle, reveil);
        QObject::connect(&reply_, &QNetworkReply::readyRead, &boucle, reveil);
        QObject::connect(&reply_, &QNetworkReply::finished, &boucle, reveil);
        QTimer minuterie;
        minuterie.setSingleShot(true);
        QObject::connect(&minuterie, &QTimer::timeout, &boucle, &QEventLoop::quit);
        minuterie.start(static_cast<int>(std::min<qint64>(reste, 1 << 30)));
        boucle.exec();
        if (nouvelles)
            nouvelles_.restart();
        return nouvelles;
    }

    // The headers: a success status and a Content-Length that is a number. The length.
    qint64 entetes() {
        // A redirection that the client follows shows its own status first.
        auto enAttente = [&] {
            const QVariant s = reply_.attribute(QNetworkRequest::HttpStatusCodeAttribute);
            return !s.isValid() || (s.toInt() >= 300 && s.toInt() <= 399);
        };
        while (!reply_.isFinished() && enAttente())
            if (!attendre())
                return -1;
        const QVariant statut = reply_.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An error page is no answer: only a success status is.
        if (!statut.isValid() || statut.toInt() < 200 || statut.toInt() > 299)
            return -1;
        if (!reply_.hasRawHeader("Content-Length"))
            return -1;
        bool nombre = false;
        const qint64 longueur = reply_.rawHeader("Content-Length").trimmed().toLongLong(&nombre);
        return nombre && longueur <= options_.plafond ? longueur : -1;
    }

    // Copies the body into the open file in blocks, handling queued events after each.
    // True when the body came whole.
    bool corps(QFile& sortie, qint64 longueur) {
        char bloc[TailleBloc];
        qint64 recu = 0;
        for (;;) {
            // Bytes already buffered count against the time as much as those waited for.
            if (reste() <= 0)
                return false;
            if (reply_.bytesAvailable() > 0) {
                const qint64 n = reply_.read(bloc, TailleBloc);
                if (n < 0)
                    return false;
                recu += n;
                if (recu > longueur || recu > options_.plafond)
                    return false;
                if (n > 0 && sortie.write(bloc, n) != n)
                    return false;
                QCoreApplication::processEvents();
                if (options_.suivre && !options_.suivre(recu, longueur))
                    return false;
                continue;
            }
            if (reply_.isFinished())
                break;
            if (!attendre())
                return false;
        }
        // A body cut short is a failed read, whatever the connection said.
        return reply_.error() == QNetworkReply::NoError && recu == longueur;
    }

  private:
    QNetworkReply& reply_;
    const OptionsTelechargement& options_;
    QElapsedTimer debut_;
    QElapsedTimer nouvelles_;
};

// False when the address's host is looked up first (NomAResoudre) and its name does not
// resolve within the time allowed, the event loop running meanwhile.
bool nomResolu(const QUrl& adresse) {
    if (!NomAResoudre(adresse,
                      QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(adresse))))
        return true;
    qint64 reste = std::min<qint64>(delais.silence.count(), delais.total.count());
    if (!echeance.isForever())
        reste = std::min(reste, echeance.remainingTime());
    if (reste <= 0)
        return false;
    QEventLoop boucle;
    std::optional<bool> resolu;
    const int id = QHostInfo::lookupHost(adresse.host(), &boucle, [&](const QHostInfo& h) {
        resolu = h.error() == QHostInfo::NoError && !h.addresses().isEmpty();
        boucle.quit();
    });
    if (!resolu) {
        QTimer minuterie;
        minuterie.setSingleShot(true);
        QObject::connect(&minuterie, &QTimer::timeout, &boucle, &QEventLoop::quit);
        minuterie.start(static_cast<int>(std::min<qint64>(reste, 1 << 30)));
        boucle.exec();
    }
    if (!resolu)
        QHostInfo::abortHostLookup(id);
    return resolu.value_or(false);
}

bool transferer(const QByteArray& url, QFile& sortie, const OptionsTelechargement& options) {
    const QUrl adresse = QUrl::fromEncoded(octetsUrl(url));
    if (!nomResolu(adresse))
        return false;
    QNetworkAccessManager internet;
    internet.setProxyFactory(new ProxysSysteme);
    QNetworkRequest requete(adresse);
    requete.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Orvane"));
    // The body is saved as the server sent it, never decompressed on the way.
    requete.setRawHeader("Accept-Encoding", "identity");
    requete.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    requete.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    std::unique_ptr<QNetworkReply> reply(internet.get(requete));
    reply->setReadBufferSize(TamponLecture);
    bool complet = false;
    try {
        Transfert t(*reply, options);
        const qint64 longueur = t.entetes();
        if (longueur >= 0 && !sortie.fileName().contains(QChar(0)) &&
            sortie.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
            t.corps(sortie, longueur)) {
            sortie.close();
            complet = sortie.error() == QFileDevice::NoError;
        }
    } catch (...) {
        complet = false;
    }
    if (!complet)
        reply->abort();
    reply.reset();
    return complet;
}

// The one exit of every failure: whatever is at the destination goes. Only this may raise.
void nettoyer(QFile& sortie, const QString& destination) {
    if (destination.contains(QChar(0)))
        platform::raise(platform::ErrNum::BadFileName, destination);
    const QByteArray chemin = QFile::encodeName(destination);
    struct stat st {};
    if (::lstat(chemin.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        platform::raise(platform::ErrNum::BadFileName, destination);
    }
    sortie.close();
    if (::unlink(chemin.constData()) != 0 && errno != ENOENT)
        platform::raise(platform::ErrNum::PathFileAccess, destination);
}

} // namespace

bool NomAResoudre(const QUrl& url, const QList<QNetworkProxy>& proxys) {
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !QHostAddress(url.host()).isNull())
        return false;
    return proxys.isEmpty() || proxys.first().type() == QNetworkProxy::NoProxy ||
           proxys.first().type() == QNetworkProxy::DefaultProxy;
}

DelaisTelechargement delaisTelechargement() {
    return delais;
}
void reglerDelaisTelechargement(DelaisTelechargement d) {
    delais = d;
}

Echeance::Echeance(QDeadlineTimer e) : precedente_(echeance) {
    if (e < echeance)
        echeance = e;
}
Echeance::~Echeance() {
    echeance = precedente_;
}

bool Telecharger(const QByteArray& url, const QString& destination,
                 const OptionsTelechargement& options) {
    QFile sortie(destination);
    if (transferer(url, sortie, options))
        return true;
    nettoyer(sortie, destination);
    return false;
}

bool TelechargerVia(const QByteArray& url, const QString& destination) {
    if (platform::Download* d = platform::sys().download)
        return d->fetch(url, destination);
    return Telecharger(url, destination);
}

} // namespace online
