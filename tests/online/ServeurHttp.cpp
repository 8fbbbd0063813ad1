#include "tests/online/ServeurHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

namespace {

// Any code not listed still gets a status line, with Status as its reason phrase, so a test can
// script an unusual status.
QByteArray raison(int code) {
    switch (code) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray ligneStatut(int code) {
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + raison(code) + "\r\n";
}

// Binding port 0 lets the kernel choose a free port, which getsockname then reads back into port.
// On any failure the socket is closed before the throw. SOCK_CLOEXEC keeps the descriptor out of
// programs started by exec.
int ecouteLocale(quint16& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    const int un = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

Reponse Reponse::statut(int code, const QByteArray& corps) {
    return brute(ligneStatut(code) + "Content-Length: " + QByteArray::number(corps.size()) +
                 "\r\nConnection: close\r\n\r\n" + corps);
}

Reponse Reponse::avecEntetes(int code, const QByteArray& entetes, const QByteArray& corps) {
    return brute(ligneStatut(code) + entetes + "Connection: close\r\n\r\n" + corps);
}

// Cuts the body into chunks of at most 1000 bytes, each headed by its size in hex. For example,
// 2500 bytes give chunks of 3e8, 3e8 and 1f4, then the zero chunk. An empty body gives only the
// zero chunk.
Reponse Reponse::fragmentee(const QByteArray& corps) {
    QByteArray b = ligneStatut(200) + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (qsizetype i = 0; i < corps.size(); i += 1000) {
        const QByteArray part = corps.mid(i, 1000);
        b += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return brute(b + "0\r\n\r\n");
}

// The announced length need not match corps: annoncee(5000, 3000 bytes) sends 3000 bytes and
// closes, which makes a cut transfer.
Reponse Reponse::annoncee(qint64 longueur, const QByteArray& corps) {
    return brute(ligneStatut(200) + "Content-Length: " + QByteArray::number(longueur) +
                 "\r\nConnection: close\r\n\r\n" + corps);
}

// The headers form the first piece, sent after avant, and each body slice waits pause. For
// example, 5000 bytes by 700 give seven slices of 700 and one of 100. taille must be positive, or
// i never advances.
Reponse Reponse::lente(const QByteArray& corps, int taille, std::chrono::milliseconds pause) {
    Reponse r;
    r.morceaux.push_back(ligneStatut(200) + "Content-Length: " + QByteArray::number(corps.size()) +
                         "\r\nConnection: close\r\n\r\n");
    for (qsizetype i = 0; i < corps.size(); i += taille)
        r.morceaux.push_back(corps.mid(i, taille));
    r.pause = pause;
    return r;
}

// Every full piece is a copy of one implicitly shared QByteArray, so memory holds a single 1 MiB
// block whatever the length. Only the last, shorter piece has bytes of its own. For example, 3 GiB
// gives 3072 pieces.
Reponse Reponse::rapide(qint64 longueur) {
    Reponse r;
    r.morceaux.push_back(ligneStatut(200) + "Content-Length: " + QByteArray::number(longueur) +
                         "\r\nConnection: close\r\n\r\n");
    const QByteArray bloc(1 << 20, 'v');
    for (qint64 reste = longueur; reste > 0; reste -= bloc.size())
        r.morceaux.push_back(reste >= bloc.size() ? bloc : bloc.left(reste));
    return r;
}

Reponse Reponse::brute(const QByteArray& octets) {
    Reponse r;
    r.morceaux.push_back(octets);
    return r;
}

// With no pieces, servir records the request, sends nothing and holds the socket until the server
// stops.
Reponse Reponse::muette() {
    Reponse r;
    r.garderOuverte = true;
    return r;
}

ServeurHttp::ServeurHttp() : parDefaut_(Reponse::statut(404, "Not Found")) {
    ecoute_ = ecouteLocale(port_);
    accepteur_ = std::thread([this] { accepter(); });
}

// The accepting thread is joined first, so no thread is added to clients_ while the loop walks it.
// The listener closes only after every thread has ended.
ServeurHttp::~ServeurHttp() {
    arret_ = true;
    accepteur_.join();
    for (std::thread& t : clients_)
        t.join();
    ::close(ecoute_);
}

void ServeurHttp::repondre(const QByteArray& chemin, const Reponse& r) {
    repondreSuite(chemin, {r});
}

void ServeurHttp::repondreSuite(const QByteArray& chemin, std::vector<Reponse> suite) {
    std::lock_guard<std::mutex> l(mutex_);
    routes_[chemin] = std::move(suite);
}

void ServeurHttp::parDefaut(const Reponse& r) {
    std::lock_guard<std::mutex> l(mutex_);
    parDefaut_ = r;
}

QByteArray ServeurHttp::url(const QByteArray& chemin) const {
    return "http://127.0.0.1:" + QByteArray::number(port_) + chemin;
}

std::vector<QByteArray> ServeurHttp::requetes() const {
    std::lock_guard<std::mutex> l(mutex_);
    return requetes_;
}

std::vector<std::chrono::steady_clock::time_point> ServeurHttp::arrivees() const {
    std::lock_guard<std::mutex> l(mutex_);
    return arrivees_;
}

// The 20 ms poll lets a stop be seen even when no client connects.
void ServeurHttp::accepter() {
    while (!arret_) {
        pollfd p{ecoute_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int client = ::accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> l(mutex_);
        clients_.emplace_back([this, client] { servir(client); });
    }
}

void ServeurHttp::servir(int client) {
    // Waits while the server runs; false once it stops.
    auto patienter = [this](std::chrono::milliseconds d) {
        const auto fin = std::chrono::steady_clock::now() + d;
        while (!arret_) {
            if (std::chrono::steady_clock::now() >= fin)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    QByteArray requete;
    // Reading ends at the blank line after the headers, at 1 MiB, when the peer closes or fails,
    // or on stop. Body bytes that arrive in the same reads are kept in the record.
    while (!arret_ && !requete.contains("\r\n\r\n") && requete.size() < 1 << 20) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        requete.append(buf, n);
    }
    Reponse r;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Every connection is recorded, even one that sent nothing. Both lists grow together under
        // the lock, so their indexes match.
        requetes_.push_back(requete);
        arrivees_.push_back(std::chrono::steady_clock::now());
        // The target is the second space-separated field, cut at '?'. For example, "GET
        // /a%20b/c.php?x=1 HTTP/1.1" routes on "/a%20b/c.php". A request with no space gives an
        // empty target.
        const QByteArray cible = requete.split(' ').value(1);
        const QByteArray chemin =
            cible.left(cible.indexOf('?') < 0 ? cible.size() : cible.indexOf('?'));
        const auto route = routes_.find(chemin);
        if (route == routes_.end() || route->empty()) {
            r = parDefaut_;
        } else {
            // The front is copied, and removed only while others follow. With {A, B}, the first
            // request gets A and every later one gets B.
            r = route->front();
            if (route->size() > 1)
                route->erase(route->begin());
        }
    }
    bool premier = true;
    for (const QByteArray& m : r.morceaux) {
        if (!patienter(premier ? r.avant : r.pause))
            break;
        premier = false;
        qsizetype envoye = 0;
        while (envoye < m.size()) {
            // send may write only part of the piece, so the loop resumes from envoye. MSG_NOSIGNAL
            // turns a write to a closed peer into an error instead of a SIGPIPE.
            const ssize_t n =
                ::send(client, m.constData() + envoye, m.size() - envoye, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            envoye += n;
        }
        if (envoye < m.size())
            break;
    }
    if (r.garderOuverte)
        patienter(std::chrono::hours(1));
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
}

// Binds a free loopback port and closes it at once, returning its number for tests that need a
// port with no listener.
quint16 portFerme() {
    quint16 port = 0;
    ::close(ecouteLocale(port));
    return port;
}

} // namespace testing_support
