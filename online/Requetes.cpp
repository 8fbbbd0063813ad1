#include "online/Requetes.h"

#include "BuildConfig.h"
#include "online/Telecharger.h"
#include "platform/Adresses.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>

namespace online {

using Horloge = std::chrono::steady_clock;

namespace {

struct Tache {
    const Requetes* envoyeur = nullptr;
    QUrl url;
    qint64 plafond = 0;
    std::function<void(const Resultat&)> fin;
    int reprises = 0;
};

// Retry-After in seconds or as an HTTP date; a missing or unreadable one waits a second.
std::chrono::seconds attenteDemandee(const QByteArray& valeur) {
    bool nombre = false;
    const qint64 s = valeur.trimmed().toLongLong(&nombre);
    if (nombre)
        return std::chrono::seconds(std::max<qint64>(s, 0));
    const QDateTime date =
        QDateTime::fromString(QString::fromLatin1(valeur.trimmed()), Qt::RFC2822Date);
    if (date.isValid())
        return std::chrono::seconds(
            std::max<qint64>(QDateTime::currentDateTimeUtc().secsTo(date), 0));
    return std::chrono::seconds(1);
}

// The process's requests to one server, one at a time and a second apart.
class Serveur : public QObject {
  public:
    explicit Serveur(QNetworkAccessManager& reseau);
    void ajouter(Tache t);
    void retirer(const Requetes* envoyeur);

  private:
    void pomper();
    void lancer();
    void envoyerRequete();
    void abandonnerRecherche();
    void finir(const Resultat& res);

    QNetworkAccessManager& reseau_;
    std::deque<Tache> attente_;
    QPointer<QNetworkReply> enCours_;
    Tache tache_; // the one running
    bool aEnvoye_ = false;
    Horloge::time_point dernier_{};
    Horloge::time_point pasAvant_{}; // as a 503 asked
    QTimer minuteur_;
    // The host's name looked up before the request (NomAResoudre), within the delay: the
    // lookup's number while it runs, -1 otherwise; a dropped lookup's answer is ignored.
    int recherche_ = -1;
    QTimer delaiRecherche_;
    QDeadlineTimer echeance_; // of the task running
};

// Every server's queue, kept while the application runs so that a server's last request
// is remembered across the objects that send to it.
class Serveurs : public QObject {
  public:
    // Made at the first request, ending with the application; null before or after.
    static Serveurs* instance(bool creer);
    Serveur& de(const QUrl& url);
    void retirer(const Requetes* envoyeur);

  private:
    QNetworkAccessManager reseau_;
    std::map<QString, std::unique_ptr<Serveur>> serveurs_; // by host and port
};

Serveurs* Serveurs::instance(bool creer) {
    static QPointer<Serveurs> instance;
    if (!instance && creer) {
        instance = new Serveurs;
        // At the start of the application's end, while the network's threads can still
        // close their connections through it.
        qAddPostRoutine([] { delete instance; });
    }
    return instance;
}

Serveur& Serveurs::de(const QUrl& url) {
    const QString cle =
        url.host() + QLatin1Char(':') +
        QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    auto& s = serveurs_[cle];
    if (!s)
        s = std::make_unique<Serveur>(reseau_);
    return *s;
}

void Serveurs::retirer(const Requetes* envoyeur) {
    for (const auto& [cle, s] : serveurs_)
        s->retirer(envoyeur);
}

Serveur::Serveur(QNetworkAccessManager& reseau) : reseau_(reseau) {
    minuteur_.setSingleShot(true);
    connect(&minuteur_, &QTimer::timeout, this, [this] { pomper(); });
    delaiRecherche_.setSingleShot(true);
    connect(&delaiRecherche_, &QTimer::timeout, this, [this] {
        abandonnerRecherche();
        finir({});
    });
}

void Serveur::ajouter(Tache t) {
    attente_.push_back(std::move(t));
    pomper();
}

void Serveur::retirer(const Requetes* envoyeur) {
    std::erase_if(attente_, [envoyeur](const Tache& t) { return t.envoyeur == envoyeur; });
    if (tache_.envoyeur != envoyeur)
        return;
    abandonnerRecherche();
    if (QNetworkReply* r = enCours_) {
        enCours_ = nullptr;
        disconnect(r, nullptr, this, nullptr);
        r->abort();
        r->deleteLater();
    }
    tache_ = {};
    // The others' requests go on, still a second after the dropped one.
    pomper();
}

void Serveur::pomper() {
    if (enCours_ || recherche_ >= 0 || attente_.empty())
        return;
    auto quand = pasAvant_;
    if (aEnvoye_)
        quand = std::max(quand, dernier_ + Requetes::Intervalle);
    const auto reste = std::chrono::ceil<std::chrono::milliseconds>(quand - Horloge::now());
    if (reste.count() > 0) {
        minuteur_.start(reste);
        return;
    }
    lancer();
}

void Serveur::lancer() {
    tache_ = std::move(attente_.front());
    attente_.pop_front();
    dernier_ = Horloge::now();
    aEnvoye_ = true;
    echeance_ = QDeadlineTimer(Requetes::Delai);
    if (!NomAResoudre(tache_.url,
                      QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(tache_.url))))
        return envoyerRequete();
    // A name that does not resolve ends the task as a request that got no answer would. Qt
    // keeps what was found for the request's own lookup, which then asks no server again.
    delaiRecherche_.start(Requetes::Delai);
    recherche_ = QHostInfo::lookupHost(tache_.url.host(), this, [this](const QHostInfo& h) {
        if (h.lookupId() != recherche_)
            return; // dropped meanwhile
        recherche_ = -1;
        delaiRecherche_.stop();
        if (h.error() == QHostInfo::NoError && !h.addresses().isEmpty())
            envoyerRequete();
        else
            finir({});
    });
}

void Serveur::abandonnerRecherche() {
    delaiRecherche_.stop();
    if (recherche_ >= 0)
        QHostInfo::abortHostLookup(recherche_);
    recherche_ = -1;
}

void Serveur::finir(const Resultat& res) {
    Tache tache = std::move(tache_);
    tache_ = {};
    pomper();
    if (tache.fin)
        tache.fin(res);
}

void Serveur::envoyerRequete() {
    QNetworkRequest requete(tache_.url);
    requete.setHeader(QNetworkRequest::UserAgentHeader, Requetes::agent());
    // The Cover Art Archive sends its pictures elsewhere (archive.org); never down to http.
    requete.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    requete.setMaximumRedirectsAllowed(5);
    QNetworkReply* r = reseau_.get(requete);
    enCours_ = r;

    struct Etat {
        QByteArray corps;
        bool tropLong = false;
        bool expire = false;
    };
    auto etat = std::make_shared<Etat>();
    const qint64 plafond = tache_.plafond;
    auto abandonner = [r, etat](bool tropLong) {
        (tropLong ? etat->tropLong : etat->expire) = true;
        r->abort();
    };
    auto* delai = new QTimer(r);
    delai->setSingleShot(true);
    // Only while the request is this queue's: a dropped one may still be awaiting deletion.
    connect(delai, &QTimer::timeout, this, [this, r, abandonner] {
        if (enCours_ == r)
            abandonner(false);
    });
    delai->start(int(std::max<qint64>(echeance_.remainingTime(), 0)));
    connect(r, &QNetworkReply::metaDataChanged, this, [r, plafond, abandonner] {
        const QVariant longueur = r->header(QNetworkRequest::ContentLengthHeader);
        const int statut = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (longueur.isValid() && longueur.toLongLong() > plafond && statut / 100 == 2)
            abandonner(true);
    });
    connect(r, &QNetworkReply::readyRead, this, [r, plafond, etat, abandonner] {
        etat->corps += r->read(plafond + 1 - etat->corps.size());
        if (etat->corps.size() > plafond)
            abandonner(true);
    });
    connect(r, &QNetworkReply::finished, this, [this, r, etat] {
        if (enCours_ != r)
            return;
        enCours_ = nullptr;
        r->deleteLater();
        disconnect(r, nullptr, this, nullptr);
        if (!etat->tropLong && !etat->expire)
            etat->corps += r->read(tache_.plafond + 1 - etat->corps.size());
        Resultat res;
        res.statut = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        res.tropLong = etat->tropLong || etat->corps.size() > tache_.plafond;
        const QNetworkReply::NetworkError e = r->error();
        // Errors below 200 are the connection's own: the answer did not come whole.
        res.entier = !res.tropLong && !etat->expire &&
                     !(e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied);
        if (res.entier)
            res.corps = std::move(etat->corps);
        // The server asks the whole program to wait, whoever sent the request.
        if (res.statut == 503 && tache_.reprises < Requetes::Reprises503) {
            const auto attente = attenteDemandee(r->rawHeader("Retry-After"));
            if (attente <= Requetes::AttenteMax503) {
                Tache tache = std::move(tache_);
                tache_ = {};
                ++tache.reprises;
                pasAvant_ = Horloge::now() + attente;
                attente_.push_front(std::move(tache));
                pomper();
                return;
            }
        }
        finir(res);
    });
}

} // namespace

Requetes::~Requetes() {
    arreter();
}

QByteArray Requetes::agent() {
    return "Vorlak/" VORLAK_VERSION_TEXT " ( " + platform::SiteEditeur().toUtf8() + " )";
}

void Requetes::envoyer(const QUrl& url, qint64 plafond, std::function<void(const Resultat&)> fin) {
    Serveurs::instance(true)->de(url).ajouter({this, url, plafond, std::move(fin)});
}

void Requetes::arreter() {
    if (Serveurs* s = Serveurs::instance(false))
        s->retirer(this);
}

} // namespace online
