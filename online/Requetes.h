#pragma once
// The requests to the disc databases, asynchronous on the application's thread. Every
// request of the process to one server (its host and port) waits in that server's one
// queue, whichever object sent it: at most one request a second to each server for the
// whole program, a 503 answered by waiting as the server asks, a deadline and a cap on
// every answer.
#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <functional>

namespace online {

struct Resultat {
    int statut = 0;        // the HTTP status; 0 when none came
    bool entier = false;   // the whole body came, within the cap
    bool tropLong = false; // the body went past the cap and was dropped
    QByteArray corps;      // when whole
    bool ok() const { return statut == 200 && entier; }
};

// One sender's hold on the process's queues: what it sent, it alone drops.
class Requetes {
  public:
    Requetes() = default;
    ~Requetes();
    Requetes(const Requetes&) = delete;
    Requetes& operator=(const Requetes&) = delete;

    // The User-Agent of every request: "Vorlak/<version> ( <site> )".
    static QByteArray agent();

    // Queues a GET behind the process's other requests to the same server; `fin` is called
    // once, on this thread, unless the request is dropped.
    void envoyer(const QUrl& url, qint64 plafond, std::function<void(const Resultat&)> fin);
    // Drops every request of this object, queued or running, at once; no `fin` is called
    // for them. Those of other objects go on.
    void arreter();

    // One request a second to each server; 10 s for an answer; a 503 waited out twice.
    static constexpr std::chrono::milliseconds Intervalle{1000};
    static constexpr std::chrono::milliseconds Delai{10000};
    static constexpr int Reprises503 = 2;
    // A 503 asking for a longer wait is taken as a refusal.
    static constexpr std::chrono::seconds AttenteMax503{60};
};

} // namespace online
