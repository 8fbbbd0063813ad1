#include "player/LecteurCd.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace player {

namespace {

constexpr int SecteursLus = 24;                 // one read, about a third of a second
constexpr int SecteursEcrits = 8;               // one hand-over to the output, about a tenth
constexpr int Reserve = 5 * SecteursParSeconde; // read ahead: rides over a slow, scratched patch
constexpr int VitesseLecteur = 4;
constexpr int32_t RetourPiste = 3 * SecteursParSeconde; // Prev within this goes one track back
constexpr auto AttenteCommande = std::chrono::seconds(2);
constexpr auto AttenteSortie = std::chrono::milliseconds(500);
// The device's own command for a drive whose disc may have changed; never waited for.
const QString Regarder = QStringLiteral("Regarder");

// The entry part of a device file name: the drive or image, without "\Track01.cda".
QString entreeDe(const QString& fichier) {
    static const QString suffixe = QStringLiteral("\\Track01.cda");
    if (fichier.endsWith(suffixe, Qt::CaseInsensitive))
        return fichier.left(fichier.size() - suffixe.size());
    return fichier;
}

bool estImage(const QString& entree) {
    const QString s = QFileInfo(entree).suffix().toLower();
    return s == QLatin1String("cue") || s == QLatin1String("toc") || s == QLatin1String("nrg");
}

bool aDeLAudio(const std::vector<Piste>& pistes) {
    return std::any_of(pistes.begin(), pistes.end(), [](const Piste& p) { return p.audio; });
}

} // namespace

Anneau::Anneau(int capacite)
    : capacite_(capacite), donnees_(size_t(capacite) * OctetsParSecteur), lsn_(size_t(capacite)) {}

void Anneau::ajouter(int32_t lsn, const uint8_t* secteurs, int n) {
    for (int i = 0; i < n; ++i) {
        const int at = (tete_ + occupes_) % capacite_;
        std::memcpy(&donnees_[size_t(at) * OctetsParSecteur],
                    secteurs + size_t(i) * OctetsParSecteur, OctetsParSecteur);
        lsn_[size_t(at)] = lsn + i;
        ++occupes_;
    }
}

int Anneau::prendre(int max, int32_t& lsn, std::vector<int16_t>& frames) {
    frames.clear();
    int n = 0;
    while (n < max && occupes_ > 0 && (n == 0 || lsn_[size_t(tete_)] == lsn + n)) {
        if (n == 0)
            lsn = lsn_[size_t(tete_)];
        const size_t avant = frames.size();
        frames.resize(avant + OctetsParSecteur / 2);
        // The samples are little-endian on the disc as in memory here.
        std::memcpy(&frames[avant], &donnees_[size_t(tete_) * OctetsParSecteur], OctetsParSecteur);
        tete_ = (tete_ + 1) % capacite_;
        --occupes_;
        ++n;
    }
    return n;
}

LecteurCd::LecteurCd(std::unique_ptr<SortieAudio> sortie, std::unique_ptr<Disque> disque)
    : sortie_(std::move(sortie)), anneau_(Reserve),
      disqueAPart_(disque ? std::move(disque) : std::make_unique<Disque>()),
      disque_(*disqueAPart_) {
    lecture_ = std::thread([this] { boucleLecture(); });
    jeu_ = std::thread([this] { boucleSortie(); });
}

LecteurCd::~LecteurCd() {
    {
        std::lock_guard<std::mutex> l(m_);
        quitter_ = true;
    }
    cvLecture_.notify_all();
    cvSortie_.notify_all();
    sortie_->interrompre();
    lecture_.join();
    jeu_.join();
}

void LecteurCd::execute(const QString& command) {
    static const QStringList connues{QStringLiteral("Open"),  QStringLiteral("Close"),
                                     QStringLiteral("Play"),  QStringLiteral("Stop"),
                                     QStringLiteral("Pause"), QStringLiteral("Prev"),
                                     QStringLiteral("Next"),  QStringLiteral("Eject")};
    if (!connues.contains(command))
        return;
    std::unique_lock<std::mutex> l(m_);
    commandes_.push_back({command, fileName()});
    const uint64_t ticket = ++demandees_;
    cvLecture_.notify_all();
    // Normally done in a moment; a drive stuck on a bad sector must not freeze the window, so
    // the command then finishes on its own a little later.
    cvFait_.wait_for(l, AttenteCommande, [&] { return faites_ >= ticket; });
}

void LecteurCd::discMayHaveChanged() {
    std::lock_guard<std::mutex> l(m_);
    commandes_.push_back({Regarder, fileName()});
    ++demandees_;
    cvLecture_.notify_all();
}

qint32 LecteurCd::position() const {
    std::lock_guard<std::mutex> l(m_);
    if (son_ == Son::Echec || pistes_.empty())
        return 0;
    const int32_t lsn = lsnEntendu();
    const Piste* p = pisteDe(lsn);
    if (!p)
        return 0;
    const int32_t ecart = lsn - p->debut;
    const int minutes = ecart / (60 * SecteursParSeconde);
    const int secondes = ecart / SecteursParSeconde % 60;
    const int images = ecart % SecteursParSeconde;
    return qint32((p->numero & 0xff) | (minutes & 0xff) << 8 | secondes << 16 | images << 24);
}

platform::CdDevice::State LecteurCd::state() const {
    std::lock_guard<std::mutex> l(m_);
    switch (mode_) {
    case Mode::Lecture:
        return State::Playing;
    case Mode::Pause:
        return State::Paused;
    default:
        return State::Stopped;
    }
}

platform::CdDevice::Disc LecteurCd::disc() const {
    std::lock_guard<std::mutex> l(m_);
    Disc d;
    d.title = texte_.title;
    d.performer = texte_.performer;
    for (const Piste& p : pistes_) {
        if (!p.audio)
            continue;
        Track t;
        t.number = p.numero;
        t.lengthMs = qint64(p.fin - p.debut + 1) * 1000 / SecteursParSeconde;
        for (const Track& c : texte_.tracks)
            if (c.number == p.numero) {
                t.title = c.title;
                t.performer = c.performer;
            }
        d.tracks.push_back(t);
    }
    return d;
}

void LecteurCd::annoncer() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit stateChanged();
            emit discChanged();
        },
        Qt::QueuedConnection);
}

// The sector being heard now: where the output's stretch has got to, or where it starts
// when nothing of it has been heard yet.
int32_t LecteurCd::lsnEntendu() const {
    if (tronconSortie_ != troncon_ || reperes_.empty() || ecrites_ <= 0)
        return depart_;
    const int64_t entendues = std::min(sortie_->entendues(), ecrites_ - 1);
    auto r = std::upper_bound(reperes_.begin(), reperes_.end(), entendues,
                              [](int64_t t, const Repere& x) { return t < x.trame; });
    if (r == reperes_.begin())
        return depart_;
    --r;
    return r->lsn + int32_t((entendues - r->trame) / TramesParSecteur);
}

const Piste* LecteurCd::pisteDe(int32_t lsn) const {
    const Piste* trouvee = nullptr;
    for (const Piste& p : pistes_) {
        if (!p.audio)
            continue;
        if (!trouvee || p.debut <= lsn)
            trouvee = &p;
        if (p.debut <= lsn && lsn <= p.fin)
            break;
    }
    return trouvee;
}

// The first audio sector at or after lsn, or -1 past the last audio track.
int32_t LecteurCd::premierAudio(int32_t lsn) const {
    for (const Piste& p : pistes_)
        if (p.audio && lsn <= p.fin)
            return std::max(lsn, p.debut);
    return -1;
}

void LecteurCd::sauter(int32_t lsn) {
    ++troncon_;
    depart_ = lsn;
    anneau_.vider();
    lectureFinie_ = false;
    cvLecture_.notify_all();
    cvSortie_.notify_all();
}

void LecteurCd::boucleLecture() {
    std::vector<uint8_t> tampon(size_t(SecteursLus) * OctetsParSecteur);
    std::unique_lock<std::mutex> l(m_);
    uint64_t troncon = ~uint64_t(0);
    int32_t prochain = -1;
    bool filtrant = false;
    while (!quitter_) {
        if (!commandes_.empty()) {
            const Commande c = std::move(commandes_.front());
            commandes_.pop_front();
            l.unlock();
            executer(c);
            l.lock();
            // The command is done once the output has taken it in too (held, flushed...),
            // so that the position read next already tells of it.
            const uint64_t etat = ++etat_;
            cvSortie_.notify_all();
            l.unlock();
            sortie_->interrompre();
            l.lock();
            cvFait_.wait_for(l, AttenteSortie, [&] { return pris_ >= etat || quitter_; });
            ++faites_;
            cvFait_.notify_all();
            continue;
        }
        if (troncon != troncon_) {
            troncon = troncon_;
            prochain = premierAudio(depart_);
            filtrant = false;
        }
        if (mode_ == Mode::Lecture && !lectureFinie_ && anneau_.libres() >= SecteursLus) {
            const Piste* p = prochain < 0 ? nullptr : pisteDe(prochain);
            if (!p || prochain > p->fin) {
                lectureFinie_ = true;
                cvSortie_.notify_all();
                continue;
            }
            const int32_t lsn = prochain;
            const int n = int(std::min<int32_t>(SecteursLus, p->fin - lsn + 1));
            const bool accentuee = p->preaccentuation;
            l.unlock();
            if (!disque_.ouvert())
                disque_.ouvrir(entree_);
            const int lus = disque_.lire(lsn, n, tampon.data());
            if (accentuee && lus > 0) {
                if (!filtrant)
                    filtre_.reinitialiser();
                filtre_.appliquer(reinterpret_cast<int16_t*>(tampon.data()),
                                  size_t(lus) * TramesParSecteur);
            }
            filtrant = accentuee && lus == n;
            l.lock();
            if (troncon != troncon_)
                continue; // a jump came meanwhile: what was read is not wanted
            anneau_.ajouter(lsn, tampon.data(), lus);
            // A sector that will not read is skipped past a second at a time: a scratch
            // stutters rather than stopping the disc.
            prochain = premierAudio(lus < n ? lsn + lus + SecteursParSeconde : lsn + n);
            if (prochain < 0)
                lectureFinie_ = true;
            cvSortie_.notify_all();
            continue;
        }
        if (mode_ != Mode::Lecture && disque_.ouvert() && disque_.lecteur()) {
            // Nothing to read: the drive is let go, so nothing holds its tray.
            l.unlock();
            disque_.fermer();
            l.lock();
            continue;
        }
        cvLecture_.wait(l);
    }
    l.unlock();
    disque_.fermer();
}

// The output has applied every change made so far (with m_ held).
void LecteurCd::prendreEtat() {
    if (pris_ != etat_) {
        pris_ = etat_;
        cvFait_.notify_all();
    }
}

void LecteurCd::boucleSortie() {
    std::unique_lock<std::mutex> l(m_);
    bool ouverte = false;
    bool suspendue = true;
    bool finAnnoncee = false;
    uint64_t essai = 0;
    uint64_t troncon = ~uint64_t(0);
    std::vector<int16_t> attente;
    size_t faites = 0; // frames of `attente` already written
    int32_t lsnSuivant = -1;
    while (!quitter_) {
        if (sonVoulu_ && !ouverte && essai != essaisSon_) {
            essai = essaisSon_;
            l.unlock();
            const bool ok = sortie_->ouvrir();
            l.lock();
            ouverte = ok;
            suspendue = true;
            troncon = ~uint64_t(0);
            son_ = ok ? Son::Pret : Son::Echec;
            if (!ok)
                mode_ = Mode::Arret;
            continue;
        }
        if (!sonVoulu_ && ouverte) {
            l.unlock();
            sortie_->fermer();
            l.lock();
            ouverte = false;
            son_ = Son::Inconnu;
            continue;
        }
        if (!ouverte) {
            prendreEtat();
            cvSortie_.wait(l);
            continue;
        }
        if (troncon != troncon_) {
            // Done with m_ held, so that the position never mixes two stretches.
            sortie_->vider();
            troncon = tronconSortie_ = troncon_;
            reperes_.clear();
            ecrites_ = 0;
            attente.clear();
            faites = 0;
            lsnSuivant = -1;
            finAnnoncee = false;
            continue;
        }
        const bool pause = mode_ != Mode::Lecture;
        if (pause != suspendue) {
            sortie_->suspendre(pause);
            suspendue = pause;
            continue;
        }
        prendreEtat();
        if (pause) {
            cvSortie_.wait(l);
            continue;
        }
        if (attente.empty() && anneau_.occupes() > 0) {
            int32_t lsn = 0;
            const int n = anneau_.prendre(SecteursEcrits, lsn, attente);
            if (lsn != lsnSuivant)
                reperes_.push_back({ecrites_, lsn});
            lsnSuivant = lsn + n;
            faites = 0;
            cvLecture_.notify_all();
        }
        if (!attente.empty()) {
            l.unlock();
            const size_t n =
                sortie_->ecrire(attente.data() + faites * 2, attente.size() / 2 - faites);
            const bool tombee = sortie_->echec();
            l.lock();
            if (troncon != troncon_)
                continue; // a jump: the next turn drops the rest
            ecrites_ += int64_t(n);
            faites += n;
            if (faites * 2 >= attente.size()) {
                attente.clear();
                faites = 0;
            }
            if (tombee) {
                // The sound server went away: stop, and try again at the next "Play".
                son_ = Son::Echec;
                mode_ = Mode::Arret;
                sauter(premierAudio(0));
                annoncer();
                l.unlock();
                sortie_->fermer();
                l.lock();
                ouverte = false;
            }
            continue;
        }
        if (lectureFinie_) {
            if (!finAnnoncee) {
                sortie_->terminer();
                finAnnoncee = true;
            }
            if (sortie_->entendues() >= ecrites_) {
                // The last audio sector has been heard: back to the start, stopped.
                mode_ = Mode::Arret;
                sauter(premierAudio(0));
                annoncer();
                continue;
            }
            cvSortie_.wait_for(l, std::chrono::milliseconds(20));
            continue;
        }
        cvSortie_.wait(l);
    }
    l.unlock();
    if (ouverte)
        sortie_->fermer();
}

void LecteurCd::executer(const Commande& c) {
    if (c.nom == QLatin1String("Open")) {
        ouvrirEntree(c.fichier);
        return;
    }
    if (c.nom == QLatin1String("Close")) {
        fermerEntree();
        annoncer();
        return;
    }
    if (c.nom == Regarder) {
        // Only while playing nothing: a playing disc that goes away fails its reads anyway.
        bool lecture;
        {
            std::lock_guard<std::mutex> l(m_);
            lecture = mode_ == Mode::Lecture;
        }
        if (!lecture && entreeOuverte_ && entreeDe(c.fichier) == entree_)
            verifierDisque();
        return;
    }
    verifierDisque();
    std::unique_lock<std::mutex> l(m_);
    if (pistes_.empty())
        return; // no disc: nothing to do
    if (c.nom == QLatin1String("Play")) {
        if (son_ != Son::Pret) {
            sonVoulu_ = true;
            ++essaisSon_;
        }
        mode_ = Mode::Lecture;
        l.unlock();
        disque_.vitesse(VitesseLecteur);
        l.lock();
    } else if (c.nom == QLatin1String("Pause")) {
        if (mode_ == Mode::Lecture)
            mode_ = Mode::Pause;
    } else if (c.nom == QLatin1String("Stop")) {
        mode_ = Mode::Arret;
        sauter(premierAudio(0));
    } else if (c.nom == QLatin1String("Prev") || c.nom == QLatin1String("Next")) {
        const int32_t ici = lsnEntendu();
        const Piste* p = pisteDe(ici);
        if (!p)
            return;
        const Piste* precedente = nullptr;
        const Piste* suivante = nullptr;
        for (const Piste& q : pistes_) {
            if (!q.audio)
                continue;
            if (q.debut < p->debut)
                precedente = &q;
            if (q.debut > p->debut && !suivante)
                suivante = &q;
        }
        if (c.nom == QLatin1String("Next")) {
            if (suivante)
                sauter(suivante->debut);
        } else {
            sauter(ici - p->debut < RetourPiste && precedente ? precedente->debut : p->debut);
        }
    } else if (c.nom == QLatin1String("Eject")) {
        mode_ = Mode::Arret;
        pistes_.clear();
        texte_ = {};
        sauter(0);
        l.unlock();
        disque_.ejecter(); // an image counts as taken out until it is opened again
        l.lock();
    }
    cvLecture_.notify_all();
    cvSortie_.notify_all();
    annoncer();
}

void LecteurCd::fermerEntree() {
    entreeOuverte_ = false;
    {
        std::lock_guard<std::mutex> l(m_);
        mode_ = Mode::Arret;
        pistes_.clear();
        texte_ = {};
        sonVoulu_ = false;
        sauter(0);
    }
    disque_.fermer();
}

void LecteurCd::ouvrirEntree(const QString& fichier) {
    fermerEntree();
    entree_ = entreeDe(fichier);
    image_ = estImage(entree_);
    entreeOuverte_ = true;
    std::vector<Piste> pistes;
    Disc texte;
    if (disque_.ouvrir(entree_)) {
        pistes = disque_.pistes();
        texte = disque_.texteCd();
    }
    adopter(std::move(pistes), std::move(texte));
}

// A drive's disc may have been put in, taken out or changed since the last look.
void LecteurCd::verifierDisque() {
    if (image_)
        return;
    disque_.fermer(); // a fresh handle reads the table of contents anew
    std::vector<Piste> pistes;
    Disc texte;
    if (disque_.ouvrir(entree_)) {
        pistes = disque_.pistes();
        texte = disque_.texteCd();
    }
    std::vector<Piste> actuelles;
    {
        std::lock_guard<std::mutex> l(m_);
        actuelles = pistes_;
    }
    if (!aDeLAudio(pistes))
        pistes.clear();
    if (pistes != actuelles)
        adopter(std::move(pistes), std::move(texte));
}

// Takes a new disc's tracks: stopped at the start of its first audio track.
void LecteurCd::adopter(std::vector<Piste> pistes, Disc texte) {
    if (!aDeLAudio(pistes))
        pistes.clear();
    std::lock_guard<std::mutex> l(m_);
    mode_ = Mode::Arret;
    pistes_ = std::move(pistes);
    texte_ = pistes_.empty() ? Disc{} : std::move(texte);
    annoncer();
    sauter(pistes_.empty() ? 0 : premierAudio(0));
    if (!pistes_.empty()) {
        sonVoulu_ = true;
        if (son_ != Son::Pret)
            ++essaisSon_;
    }
}

} // namespace player
