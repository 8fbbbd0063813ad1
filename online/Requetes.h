#pragma once
// The requests to the disc databases, asynchronous on the caller's thread: one queue per
// service, at most one request a second to each, a 503 answered by waiting as the server
// asks, a deadline and a cap on every answer.
#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace online {

enum class Service { MusicBrainz, Pochettes, AccurateRip };

struct Resultat {
    int statut = 0;        // the HTTP status; 0 when none came
    bool entier = false;   // the whole body came, within the cap
    bool tropLong = false; // the body went past the cap and was dropped
    QByteArray corps;      // when whole
    bool ok() const { return statut == 200 && entier; }
};

class Requetes : public QObject {
    Q_OBJECT
  public:
    explicit Requetes(QObject* parent = nullptr);
    ~Requetes() override;

    // The User-Agent of every request: "Vorlak/<version> ( <site> )".
    static QByteArray agent();

    // Queues a GET; `fin` is called once, on this thread, unless the request is dropped.
    void envoyer(Service service, const QUrl& url, qint64 plafond,
                 std::function<void(const Resultat&)> fin);
    // Drops every queued and running request at once; no `fin` is called for them.
    void arreter();

    // One request a second to each service; 10 s for an answer; a 503 waited out twice.
    static constexpr std::chrono::milliseconds Intervalle{1000};
    static constexpr std::chrono::milliseconds Delai{10000};
    static constexpr int Reprises503 = 2;
    // A 503 asking for a longer wait is taken as a refusal.
    static constexpr std::chrono::seconds AttenteMax503{60};

  private:
    struct File;
    void pomper(File& f);
    void lancer(File& f);
    void envoyerRequete(File& f);
    void abandonnerRecherche(File& f);
    void finir(File& f, const Resultat& res);

    QNetworkAccessManager* reseau_;
    std::unique_ptr<File> files_[3];
};

} // namespace online
