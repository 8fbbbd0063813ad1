#pragma once
// A small HTTP server for the tests, on 127.0.0.1 only, on threads of its own so that it
// answers whatever the test's thread is doing. Each answer is scripted byte for byte: any
// status, with or without Content-Length, chunked, slow, cut part-way, stalled or garbage.
// Every request it receives is kept raw.
#include <QByteArray>
#include <QMap>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

struct Reponse {
    // Pieces sent one after the other, with a pause before each but the first.
    std::vector<QByteArray> morceaux;
    std::chrono::milliseconds pause{0};
    // A wait before the first piece.
    std::chrono::milliseconds avant{0};
    // After the last piece the connection is closed, or held open until the server stops.
    bool garderOuverte = false;

    // A status with a Content-Length that matches the body.
    static Reponse statut(int code, const QByteArray& corps);
    static Reponse ok(const QByteArray& corps) { return statut(200, corps); }
    // Extra header lines (each ending in CRLF) before the body, without a Content-Length.
    static Reponse avecEntetes(int code, const QByteArray& entetes, const QByteArray& corps);
    // 200 with a chunked body (no Content-Length).
    static Reponse fragmentee(const QByteArray& corps);
    // 200 announcing a length, then the body (shorter or not) and the connection closed.
    static Reponse annoncee(qint64 longueur, const QByteArray& corps);
    // 200 whose body goes in pieces of the given size with a pause before each.
    static Reponse lente(const QByteArray& corps, int taille, std::chrono::milliseconds pause);
    // 200 announcing a body of the given length and sending it as fast as the client takes
    // it, in pieces that share one block of memory.
    static Reponse rapide(qint64 longueur);
    // Raw bytes, whatever they are.
    static Reponse brute(const QByteArray& octets);
    // Accepts the request and never answers.
    static Reponse muette();
};

class ServeurHttp {
  public:
    ServeurHttp();
    ~ServeurHttp();
    ServeurHttp(const ServeurHttp&) = delete;
    ServeurHttp& operator=(const ServeurHttp&) = delete;

    // The answer for a path (the request target before "?"), or for every other path.
    void repondre(const QByteArray& chemin, const Reponse& r);
    // Answers in turn for a path, the last one for every later request.
    void repondreSuite(const QByteArray& chemin, std::vector<Reponse> suite);
    void parDefaut(const Reponse& r);

    // "http://127.0.0.1:PORT" followed by the path.
    QByteArray url(const QByteArray& chemin = "/") const;
    quint16 port() const { return port_; }

    // The raw requests received so far (request line and headers).
    std::vector<QByteArray> requetes() const;
    // When each arrived, in the same order.
    std::vector<std::chrono::steady_clock::time_point> arrivees() const;

  private:
    void accepter();
    void servir(int client);

    int ecoute_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> arret_{false};
    mutable std::mutex mutex_;
    QMap<QByteArray, std::vector<Reponse>> routes_;
    Reponse parDefaut_;
    std::vector<QByteArray> requetes_;
    std::vector<std::chrono::steady_clock::time_point> arrivees_;
    std::vector<std::thread> clients_;
    std::thread accepteur_;
};

// A port on 127.0.0.1 where nothing listens.
quint16 portFerme();

} // namespace testing_support
