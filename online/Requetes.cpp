#include "online/Requetes.h"

#include "BuildConfig.h"
#include "online/Telecharger.h"
#include "platform/Adresses.h"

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

namespace online {

using Horloge = std::chrono::steady_clock;

namespace {

struct Tache {
    QUrl url;
    qint64 plafond = 0;
    std::function<void(const Resultat&)> fin;
    int reprises = 0;
    Horloge::time_point pasAvant{};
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

} // namespace

struct Requetes::File {
    std::deque<Tache> attente;
    QPointer<QNetworkReply> enCours;
    Tache tache; // the one running
    bool aEnvoye = false;
    Horloge::time_point dernier{};
    QTimer minuteur;
    // The host's name looked up before the request (NomAResoudre), within the delay: the
    // lookup's number while it runs, -1 otherwise; a dropped lookup's answer is ignored.
    int recherche = -1;
    QTimer delaiRecherche;
    QDeadlineTimer echeance; // of the task running
};

Requetes::Requetes(QObject* parent) : QObject(parent), reseau_(new QNetworkAccessManager(this)) {
    for (auto& f : files_) {
        f = std::make_unique<File>();
        f->minuteur.setSingleShot(true);
        File* brut = f.get();
        connect(&f->minuteur, &QTimer::timeout, this, [this, brut] { pomper(*brut); });
        f->delaiRecherche.setSingleShot(true);
        connect(&f->delaiRecherche, &QTimer::timeout, this, [this, brut] {
            abandonnerRecherche(*brut);
            finir(*brut, {});
        });
    }
}

Requetes::~Requetes() {
    arreter();
}

QByteArray Requetes::agent() {
    return "Vorlak/" VORLAK_VERSION_TEXT " ( " + platform::SiteEditeur().toUtf8() + " )";
}

void Requetes::envoyer(Service service, const QUrl& url, qint64 plafond,
                       std::function<void(const Resultat&)> fin) {
    File& f = *files_[int(service)];
    f.attente.push_back({url, plafond, std::move(fin)});
    pomper(f);
}

void Requetes::arreter() {
    for (auto& f : files_) {
        f->attente.clear();
        f->minuteur.stop();
        abandonnerRecherche(*f);
        if (QNetworkReply* r = f->enCours) {
            f->enCours = nullptr;
            disconnect(r, nullptr, this, nullptr);
            r->abort();
            r->deleteLater();
        }
        f->tache = {};
    }
}

void Requetes::pomper(File& f) {
    if (f.enCours || f.recherche >= 0 || f.attente.empty())
        return;
    auto quand = f.attente.front().pasAvant;
    if (f.aEnvoye)
        quand = std::max(quand, f.dernier + Intervalle);
    const auto reste = std::chrono::ceil<std::chrono::milliseconds>(quand - Horloge::now());
    if (reste.count() > 0) {
        f.minuteur.start(reste);
        return;
    }
    lancer(f);
}

void Requetes::lancer(File& f) {
    f.tache = std::move(f.attente.front());
    f.attente.pop_front();
    f.dernier = Horloge::now();
    f.aEnvoye = true;
    f.echeance = QDeadlineTimer(Delai);
    if (!NomAResoudre(f.tache.url,
                      QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(f.tache.url))))
        return envoyerRequete(f);
    // A name that does not resolve ends the task as a request that got no answer would. Qt
    // keeps what was found for the request's own lookup, which then asks no server again.
    f.delaiRecherche.start(Delai);
    f.recherche = QHostInfo::lookupHost(f.tache.url.host(), this, [this, &f](const QHostInfo& h) {
        if (h.lookupId() != f.recherche)
            return; // dropped meanwhile
        f.recherche = -1;
        f.delaiRecherche.stop();
        if (h.error() == QHostInfo::NoError && !h.addresses().isEmpty())
            envoyerRequete(f);
        else
            finir(f, {});
    });
}

void Requetes::abandonnerRecherche(File& f) {
    f.delaiRecherche.stop();
    if (f.recherche >= 0)
        QHostInfo::abortHostLookup(f.recherche);
    f.recherche = -1;
}

void Requetes::finir(File& f, const Resultat& res) {
    Tache tache = std::move(f.tache);
    f.tache = {};
    pomper(f);
    if (tache.fin)
        tache.fin(res);
}

void Requetes::envoyerRequete(File& f) {
    QNetworkRequest requete(f.tache.url);
    requete.setHeader(QNetworkRequest::UserAgentHeader, agent());
    // The Cover Art Archive sends its pictures elsewhere (archive.org); never down to http.
    requete.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    requete.setMaximumRedirectsAllowed(5);
    QNetworkReply* r = reseau_->get(requete);
    f.enCours = r;

    struct Etat {
        QByteArray corps;
        bool tropLong = false;
        bool expire = false;
    };
    auto etat = std::make_shared<Etat>();
    const qint64 plafond = f.tache.plafond;
    auto abandonner = [r, etat](bool tropLong) {
        (tropLong ? etat->tropLong : etat->expire) = true;
        r->abort();
    };
    auto* delai = new QTimer(r);
    delai->setSingleShot(true);
    // Only while the request is this file's: a dropped one may still be awaiting deletion.
    connect(delai, &QTimer::timeout, this, [&f, r, abandonner] {
        if (f.enCours == r)
            abandonner(false);
    });
    delai->start(int(std::max<qint64>(f.echeance.remainingTime(), 0)));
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
    connect(r, &QNetworkReply::finished, this, [this, &f, r, etat] {
        if (f.enCours != r)
            return;
        f.enCours = nullptr;
        r->deleteLater();
        disconnect(r, nullptr, this, nullptr);
        if (!etat->tropLong && !etat->expire)
            etat->corps += r->read(f.tache.plafond + 1 - etat->corps.size());
        Resultat res;
        res.statut = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        res.tropLong = etat->tropLong || etat->corps.size() > f.tache.plafond;
        const QNetworkReply::NetworkError e = r->error();
        // Errors below 200 are the connection's own: the answer did not come whole.
        res.entier = !res.tropLong && !etat->expire &&
                     !(e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied);
        if (res.entier)
            res.corps = std::move(etat->corps);
        if (res.statut == 503 && f.tache.reprises < Reprises503) {
            const auto attente = attenteDemandee(r->rawHeader("Retry-After"));
            if (attente <= AttenteMax503) {
                Tache tache = std::move(f.tache);
                f.tache = {};
                ++tache.reprises;
                tache.pasAvant = Horloge::now() + attente;
                f.attente.push_front(std::move(tache));
                pomper(f);
                return;
            }
        }
        finir(f, res);
    });
}

} // namespace online
