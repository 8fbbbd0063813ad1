#include "player/MoteurCd.h"

#include "disc/DetectionDecalage.h"
#include "disc/ImageDisque.h"
#include "settings/Reglages.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <random>

namespace player {

namespace {

constexpr int SecteursLus = 24; // one read, about a third of a second
// The reading thread sleeps until this much room is free, then fills it in one go.
constexpr int Relance = 2 * SecteursParSeconde;
constexpr int SecteursEcrits = SecteursParSeconde; // one hand-over to the output
// Read ahead: an image reads at once, so a refill and a second more; a drive more, so that its
// slow retries over a scratch fit in it.
constexpr int Reserve = 3 * SecteursParSeconde;
constexpr int ReserveLecteur = 10 * SecteursParSeconde;
// What the output keeps of what it wrote, to hand over again what a pause flushed unheard:
// more than the sound server ever holds.
constexpr int64_t Memoire = 3 * 44100;
constexpr int32_t RetourPiste = 3 * SecteursParSeconde; // Prev within this goes one track back
constexpr auto AttenteCommande = std::chrono::seconds(2);
constexpr auto AttenteSortie = std::chrono::milliseconds(500);
// A call to the sound server that takes longer is one that the window never waits for.
constexpr auto SortieLente = std::chrono::milliseconds(15);
constexpr auto Coince = EchecsLecture::DisqueCoince;
// How long the end waits for the threads to finish what they are doing.
constexpr auto AttenteFin = std::chrono::seconds(1);

bool estImage(const QString& entree) {
    return disc::sonder(QFile::encodeName(entree).toStdString()) != disc::Disposition::Aucune;
}

} // namespace

Anneau::Anneau(int capacite)
    : capacite_(capacite), donnees_(size_t(capacite) * OctetsParSecteur), lsn_(size_t(capacite)) {}

void Anneau::redimensionner(int capacite) {
    vider();
    if (capacite == capacite_)
        return;
    capacite_ = capacite;
    tete_ = 0;
    donnees_.assign(size_t(capacite) * OctetsParSecteur, 0);
    donnees_.shrink_to_fit();
    lsn_.assign(size_t(capacite), 0);
    lsn_.shrink_to_fit();
}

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

void Recentes::ajouter(const int16_t* frames, size_t n) {
    if (donnees_.empty())
        donnees_.resize(capacite_ * 2);
    if (n >= capacite_) {
        frames += (n - capacite_) * 2;
        n = capacite_;
    }
    const size_t avant = std::min(n, capacite_ - fin_);
    std::copy_n(frames, avant * 2, donnees_.begin() + ptrdiff_t(fin_) * 2);
    std::copy_n(frames + avant * 2, (n - avant) * 2, donnees_.begin());
    fin_ = (fin_ + n) % capacite_;
    taille_ = std::min(taille_ + n, capacite_);
}

void Recentes::dernieres(size_t n, std::vector<int16_t>& dest) const {
    n = std::min(n, taille_);
    const size_t debut = (fin_ + capacite_ - n) % capacite_;
    const size_t avant = std::min(n, capacite_ - debut);
    dest.insert(dest.end(), donnees_.begin() + ptrdiff_t(debut) * 2,
                donnees_.begin() + ptrdiff_t(debut + avant) * 2);
    dest.insert(dest.end(), donnees_.begin(), donnees_.begin() + ptrdiff_t(n - avant) * 2);
}

// Everything the three threads touch. It lives as long as the longest of them, so that a
// reading thread stuck in a read nobody can interrupt may be left behind at the end.
class MoteurCd::Coeur {
  public:
    using Repeat = platform::CdEngine::Repeat;
    // What the window asks: a change of state, made at once under the lock.
    struct Commande {
        enum class Ordre {
            Lecture,
            Pause,
            Arret,
            Precedente,
            Suivante,
            Piste,
            Position,
            Repetition,
            Melange,
            Ejection
        };
        Ordre ordre;
        int piste = 0;     // Piste, Position
        int64_t trame = 0; // Position
        Repeat repete = Repeat::None;
        bool oui = false; // Melange
    };

    Coeur(MoteurCd* cible, std::unique_ptr<SortieAudio> sortie, std::unique_ptr<Disque> disque)
        : sortie_(std::move(sortie)), anneau_(0),
          disqueAPart_(disque ? std::move(disque) : std::make_unique<Disque>()),
          disque_(*disqueAPart_), cible_(cible) {}

    // On the window's thread; none of them waits, except ouvrir for the table.
    platform::CdSnapshot instantane();
    void commander(const Commande& c);
    void ouvrir(const platform::CdSource& source);
    void fermer();
    // The drive's disc may have changed: looked at by the reading thread.
    void regarder();
    void reglerDecalage(const platform::DriveIdentity& lecteur, const platform::ReadOffset& d);
    void reglerAccurateRip(const disc::IdentifiantsAccurateRip& ids,
                           std::vector<disc::PressageAccurateRip> pressages);
    // Asks the threads to end and waits a little; true for each that has ended.
    void arreter(bool& lectureFinie, bool& jeuFini, bool& mesureFinie);

    void boucleLecture();
    void boucleSortie();
    void boucleMesure();

  private:
    enum class Mode { Arret, Lecture, Pause };
    enum class Son { Inconnu, Pret, Echec };
    // What only the reading thread does: calls to the disc, and the commands given after one
    // that is still waiting, in their order.
    struct Travail {
        enum class Type { Ouvrir, Fermer, Regarder, Ejecter, Commande } type;
        platform::CdSource source{}; // Ouvrir
        Commande commande{Commande::Ordre::Arret};
    };
    struct Repere {
        int64_t trame;  // first frame of the stretch played from...
        int64_t disque; // ...this frame of the disc on
    };
    using Horloge = std::chrono::steady_clock;

    // Marks a thread as inside a call that may wait long, or never return: the reading
    // thread's to the disc (appelDepuis_), the output thread's to the sound server
    // (sortieDepuis_).
    class Dans {
      public:
        explicit Dans(std::atomic<Horloge::rep>& depuis) : depuis_(depuis) {
            depuis_ = Horloge::now().time_since_epoch().count();
        }
        ~Dans() { depuis_ = 0; }

      private:
        std::atomic<Horloge::rep>& depuis_;
    };

    // With m_ held.
    void appliquer(const Commande& c);
    // Waits (with m_ held) for the output to take the changes made so far in, while it is not
    // kept waiting by the sound server.
    void attendreSortie(std::unique_lock<std::mutex>& l);
    uint64_t confier(Travail t);
    // On the reading thread, without m_.
    void executer(const Travail& t);
    void ouvrirEntree(const platform::CdSource& source);
    void fermerEntree();
    void verifierDisque();
    void adopter(disc::Table table);
    // On the reading thread: feeds what was read to the search for the offset.
    void chercherDecalage(uint64_t troncon, int32_t lsn, int lus, const int16_t* trames);
    // The offset was found from the disc (with m_ held).
    void decalageTrouve(int n);
    // Tells the window's thread that the state or the disc may have changed.
    void annoncer();
    void annoncerVerifiee(int piste, uint32_t v1, uint32_t v2, platform::ReadOffset decalage);
    // Emits on the window's thread, while the device lives.
    template <class Signal> void poster(Signal signal);
    // The reading thread has been stuck in one call to the disc for too long.
    bool coince() const;
    // Waits (with m_ held) until the condition holds, the time is up or the reading thread
    // is stuck.
    template <class F>
    bool attendre(std::unique_lock<std::mutex>& l, Horloge::time_point limite, F condition);

    // With m_ held.
    // `saut`: frames of the first sector that are not heard.
    // `depart`: a pass through the disc starts there (not a jump into a track).
    void sauter(int32_t lsn, int saut = 0, bool depart = false);
    // Reckoned from the output's last word and the clock: never waits.
    int64_t trameEntendue();
    // The disc's frame that the output's frame is, or `sinon` before the first.
    int64_t trameDe(int64_t ecrite, int64_t sinon) const;
    // Tells of the tracks whose last sample is heard by now, the output having heard that
    // many frames of its stretch.
    void constater(int64_t entendues);
    // Marks where the tracks that end in sectors just taken by the output end in its stretch.
    void marquerFins(int32_t lsn, int n, int64_t disque);
    // Holds the sound, flushing what was not heard into `attente` to be written again; the
    // output was held once `entendues` frames had been heard.
    void mettreEnPause(std::vector<int16_t>& attente, size_t& faites, int64_t entendues);
    int32_t lsnEntendu();
    // The play order, with m_ held: on the window's thread as it runs the commands, on the
    // reading thread as it reads on, on the output thread when the disc ends.
    // The sector read after the last one heard of a track; -1 when the disc ends there.
    int32_t apres(const disc::Piste& p);
    // The tracks around one in the order played; null past either end of the pass. Going on
    // past the end of a repeated pass draws the next pass's order.
    const disc::Piste* suivanteJouee(const disc::Piste& p);
    const disc::Piste* precedenteJouee(const disc::Piste& p) const;
    // Draws a pass's order, starting with that track when given.
    void melanger(int premiere);
    // Where a pass starts: the first audio track, or the first of a new order.
    int32_t debutDuTour();
    void prendreEtat();

    std::unique_ptr<SortieAudio> sortie_;

    mutable std::mutex m_;
    std::condition_variable cvLecture_, cvSortie_, cvFait_, cvMesure_;
    std::deque<Travail> travaux_;
    uint64_t demandes_ = 0;
    uint64_t faits_ = 0;
    bool ouvertureEnRetard_ = false; // until the reading thread has done what it was given
    bool quitter_ = false;
    bool lectureTerminee_ = false;
    bool jeuTermine_ = false;
    bool mesureTerminee_ = false;
    uint64_t etat_ = 0; // changes made by commands...
    uint64_t pris_ = 0; // ...and how far the output has applied them
    // No tracks without a playable disc; replaced whole, never changed in place.
    std::shared_ptr<const disc::Table> table_ = std::make_shared<const disc::Table>();
    std::shared_ptr<const disc::IdentifiantsDisque> ids_ =
        std::make_shared<const disc::IdentifiantsDisque>();
    QString entreeAnnoncee_; // what was opened, as the snapshots tell it
    bool imageAnnoncee_ = false;
    platform::DriveIdentity lecteur_; // the drive open, empty for an image
    platform::ReadOffset decalage_;   // its read offset
    uint64_t versionDecalage_ = 0;    // changes when the offset does
    // AccurateRip's pressings of the disc open, while its drive's offset is sought.
    std::vector<disc::PressageAccurateRip> pressages_;
    uint64_t versionPressages_ = 0;
    Mode mode_ = Mode::Arret;
    Repeat repete_ = Repeat::None;
    bool melange_ = false;
    bool vitesseVoulue_ = false; // the reading thread sets the quiet speed before its next read
    std::vector<int> ordre_;     // the pass's track numbers, while shuffling
    std::mt19937 hasard_{std::random_device{}()};
    uint64_t troncon_ = 0; // a new stretch at every jump
    int32_t depart_ = 0;   // where the current stretch starts
    int saut_ = 0;         // and how many frames of that sector it leaves out
    Anneau anneau_;
    bool lectureFinie_ = false;
    // What the output has written of the current stretch.
    uint64_t tronconSortie_ = ~uint64_t(0);
    std::vector<Repere> reperes_;
    int64_t ecrites_ = 0;
    int64_t confiees_ = 0;       // ecrites_ and those being written
    bool sortieTenue_ = true;    // the output holds its sound (paused, or not started)
    int64_t tenue_ = -1;         // the disc's frame heard as the output is being held
    Recentes recentes_{Memoire}; // the last frames written, up to ecrites_
    bool departDuTour_ = false;  // the current stretch starts a pass (see sauter)
    // Tracks read whole in the current stretch, waiting for their last sample to be heard...
    struct Verifiee {
        uint64_t troncon;
        Verification::Resultat somme;
        platform::ReadOffset decalage;
    };
    std::vector<Verifiee> verifiees_;
    // ...which the output marks: once it has heard `apres` frames of its stretch.
    struct Fin {
        int64_t apres;
        int piste;
    };
    std::vector<Fin> fins_;
    bool sonVoulu_ = false;
    uint64_t essaisSon_ = 0;
    Son son_ = Son::Inconnu;
    // When the reading thread's current call to the disc began; 0 outside one.
    std::atomic<Horloge::rep> appelDepuis_{0};
    // When the output thread's current call to the sound server began; 0 outside one.
    std::atomic<Horloge::rep> sortieDepuis_{0};

    // The reading thread's own.
    std::unique_ptr<Disque> disqueAPart_;
    Disque& disque_;
    QString entree_;
    bool image_ = false;
    bool entreeOuverte_ = false; // between "Open" and "Close"
    Desaccentuation filtre_;
    Verification verification_;
    // The sums at the offset in force before the last change, for the tracks begun then.
    std::optional<Verification> verificationAvant_;
    platform::ReadOffset decalageAvant_;
    // Finding an unknown offset: the sector-450 vote and whole tracks' v1 from what is read,
    // then, when only v2 can settle it, the next whole track summed at the best candidate.
    std::optional<disc::DetectionDecalage> detection_;
    std::vector<disc::PressageAccurateRip> pressagesLus_;
    struct Candidat {
        int decalage;
        Verification sommes; // from when it was voted for
    };
    std::vector<Candidat> candidats_;
    std::shared_ptr<const disc::Table> tableCandidats_;

    // The window's device, while it lives.
    std::mutex mCible_;
    MoteurCd* cible_;
};

MoteurCd::MoteurCd(std::unique_ptr<SortieAudio> sortie, std::unique_ptr<Disque> disque)
    : coeur_(std::make_shared<Coeur>(this, std::move(sortie), std::move(disque))) {
    lecture_ = std::thread([m = coeur_] { m->boucleLecture(); });
    jeu_ = std::thread([m = coeur_] { m->boucleSortie(); });
    mesure_ = std::thread([m = coeur_] { m->boucleMesure(); });
    // Named, so that a profile or the playback benchmark tells them apart.
    ::pthread_setname_np(lecture_.native_handle(), "cd-lecture");
    ::pthread_setname_np(jeu_.native_handle(), "cd-sortie");
    ::pthread_setname_np(mesure_.native_handle(), "cd-mesure");
}

MoteurCd::~MoteurCd() {
    bool lectureFinie = false, jeuFini = false, mesureFinie = false;
    coeur_->arreter(lectureFinie, jeuFini, mesureFinie);
    for (auto [t, fini] : {std::pair{&lecture_, lectureFinie}, std::pair{&jeu_, jeuFini},
                           std::pair{&mesure_, mesureFinie}}) {
        if (fini)
            t->join();
        else
            t->detach(); // it holds the engine: nothing is freed under it
    }
}

void MoteurCd::open(const platform::CdSource& source) {
    coeur_->ouvrir(source);
}
void MoteurCd::close() {
    coeur_->fermer();
}
void MoteurCd::play() {
    coeur_->commander({Coeur::Commande::Ordre::Lecture});
}
void MoteurCd::pause() {
    coeur_->commander({Coeur::Commande::Ordre::Pause});
}
void MoteurCd::stop() {
    coeur_->commander({Coeur::Commande::Ordre::Arret});
}
void MoteurCd::previous() {
    coeur_->commander({Coeur::Commande::Ordre::Precedente});
}
void MoteurCd::next() {
    coeur_->commander({Coeur::Commande::Ordre::Suivante});
}
void MoteurCd::goToTrack(int number) {
    coeur_->commander({Coeur::Commande::Ordre::Piste, number});
}
void MoteurCd::seek(int track, qint64 frame) {
    coeur_->commander({Coeur::Commande::Ordre::Position, track, frame});
}
void MoteurCd::setRepeat(Repeat repeat) {
    coeur_->commander({Coeur::Commande::Ordre::Repetition, 0, 0, repeat});
}
void MoteurCd::setShuffle(bool on) {
    coeur_->commander({Coeur::Commande::Ordre::Melange, 0, 0, Repeat::None, on});
}
void MoteurCd::eject() {
    coeur_->commander({Coeur::Commande::Ordre::Ejection});
}
void MoteurCd::discMayHaveChanged() {
    coeur_->regarder();
}
void MoteurCd::setReadOffset(const platform::DriveIdentity& drive,
                             const platform::ReadOffset& offset) {
    coeur_->reglerDecalage(drive, offset);
}
void MoteurCd::setAccurateRip(const disc::IdentifiantsAccurateRip& ids,
                              const std::vector<disc::PressageAccurateRip>& pressings) {
    coeur_->reglerAccurateRip(ids, pressings);
}
platform::CdSnapshot MoteurCd::snapshot() const {
    return coeur_->instantane();
}

uint64_t MoteurCd::Coeur::confier(Travail t) {
    travaux_.push_back(std::move(t));
    cvLecture_.notify_all();
    return ++demandes_;
}

void MoteurCd::Coeur::commander(const Commande& c) {
    std::unique_lock<std::mutex> l(m_);
    // Behind a call to the disc still waiting (an opening), a command keeps its turn.
    if (!travaux_.empty()) {
        confier({Travail::Type::Commande, {}, c});
        return;
    }
    appliquer(c);
    // An output waiting in a write takes the change in at once.
    sortie_->interrompre();
    attendreSortie(l);
}

void MoteurCd::Coeur::attendreSortie(std::unique_lock<std::mutex>& l) {
    // A pause is heard at once and the position tells of a jump when the command returns, as
    // the output takes it in within a moment; but a sound server that does not answer (a
    // stopped one) is never waited for beyond that moment.
    const uint64_t etat = ++etat_;
    cvSortie_.notify_all();
    const Horloge::time_point limite = Horloge::now() + AttenteSortie;
    while (pris_ < etat && !quitter_) {
        const Horloge::time_point maintenant = Horloge::now();
        const Horloge::rep depuis = sortieDepuis_;
        if (maintenant >= limite ||
            (depuis != 0 &&
             maintenant - Horloge::time_point(Horloge::duration(depuis)) >= SortieLente))
            return;
        // Looked at again in slices: a call that begins meanwhile wakes nobody.
        cvFait_.wait_until(l, std::min(limite, maintenant + SortieLente / 3));
    }
}

void MoteurCd::Coeur::ouvrir(const platform::CdSource& source) {
    std::unique_lock<std::mutex> l(m_);
    const uint64_t ticket = confier({Travail::Type::Ouvrir, source});
    // The window shows the disc's tracks once this returns; a drive that does not answer must
    // not freeze it, so the opening then finishes on its own a little later. Behind an
    // opening that is late already, or with the reading thread stuck, nothing is gained by
    // waiting.
    if (!ouvertureEnRetard_)
        ouvertureEnRetard_ =
            !attendre(l, Horloge::now() + AttenteCommande, [&] { return faits_ >= ticket; });
}

void MoteurCd::Coeur::fermer() {
    std::lock_guard<std::mutex> l(m_);
    mode_ = Mode::Arret;
    table_ = std::make_shared<const disc::Table>();
    ids_ = std::make_shared<const disc::IdentifiantsDisque>();
    sonVoulu_ = false;
    sauter(0);
    confier({Travail::Type::Fermer});
}

void MoteurCd::Coeur::regarder() {
    std::lock_guard<std::mutex> l(m_);
    confier({Travail::Type::Regarder});
}

void MoteurCd::Coeur::reglerDecalage(const platform::DriveIdentity& lecteur,
                                     const platform::ReadOffset& d) {
    std::lock_guard<std::mutex> l(m_);
    if (imageAnnoncee_ || !(lecteur == lecteur_) || d == decalage_)
        return;
    decalage_ = d;
    ++versionDecalage_; // the reading thread sums anew from its next read
    annoncer();
}

void MoteurCd::Coeur::reglerAccurateRip(const disc::IdentifiantsAccurateRip& ids,
                                        std::vector<disc::PressageAccurateRip> pressages) {
    std::lock_guard<std::mutex> l(m_);
    if (!ids_->accurateRip || !(*ids_->accurateRip == ids) || pressages == pressages_)
        return;
    pressages_ = std::move(pressages);
    ++versionPressages_;
}

bool MoteurCd::Coeur::coince() const {
    const Horloge::rep depuis = appelDepuis_;
    return depuis != 0 && Horloge::now() - Horloge::time_point(Horloge::duration(depuis)) > Coince;
}

template <class F>
bool MoteurCd::Coeur::attendre(std::unique_lock<std::mutex>& l, Horloge::time_point limite,
                               F condition) {
    // A call to the disc that hangs wakes nobody: the wait ends when it would count as stuck.
    while (!condition()) {
        const Horloge::rep depuis = appelDepuis_;
        Horloge::time_point fin = limite;
        if (depuis != 0)
            fin = std::min(fin, Horloge::time_point(Horloge::duration(depuis)) + Coince);
        if (Horloge::now() >= limite || coince())
            return false;
        cvFait_.wait_until(l, fin);
    }
    return true;
}

void MoteurCd::Coeur::arreter(bool& lectureFinie, bool& jeuFini, bool& mesureFinie) {
    {
        std::lock_guard<std::mutex> l(mCible_);
        cible_ = nullptr;
    }
    std::unique_lock<std::mutex> l(m_);
    quitter_ = true;
    cvLecture_.notify_all();
    cvSortie_.notify_all();
    cvMesure_.notify_all();
    l.unlock();
    sortie_->interrompre();
    l.lock();
    // A reading thread inside a call to the disc (a drive spinning up) is not waited for:
    // quitting is at once, and the thread ends on its own.
    attendre(l, Horloge::now() + AttenteFin, [&] {
        return jeuTermine_ && mesureTerminee_ && (lectureTerminee_ || appelDepuis_ != 0);
    });
    lectureFinie = lectureTerminee_;
    jeuFini = jeuTermine_;
    mesureFinie = mesureTerminee_;
}

platform::CdSnapshot MoteurCd::Coeur::instantane() {
    std::lock_guard<std::mutex> l(m_);
    platform::CdSnapshot s;
    s.table = table_;
    s.ids = ids_;
    s.source = entreeAnnoncee_;
    s.image = imageAnnoncee_;
    s.drive = lecteur_;
    s.offset = decalage_;
    s.state = mode_ == Mode::Lecture ? platform::CdSnapshot::State::Playing
              : mode_ == Mode::Pause ? platform::CdSnapshot::State::Paused
                                     : platform::CdSnapshot::State::Stopped;
    if (son_ == Son::Echec || table_->pistes.empty())
        return s;
    const int64_t trame = trameEntendue();
    if (const disc::Piste* p = table_->pisteEntendue(int32_t(trame / TramesParSecteur))) {
        s.track = p->numero;
        s.frame = trame - int64_t(p->index1) * TramesParSecteur;
    }
    return s;
}

template <class Signal> void MoteurCd::Coeur::poster(Signal signal) {
    // Posted while the device is known to live; its destruction drops what is still queued.
    std::lock_guard<std::mutex> g(mCible_);
    if (!cible_)
        return;
    MoteurCd* cible = cible_;
    QMetaObject::invokeMethod(
        cible, [cible, signal] { signal(*cible); }, Qt::QueuedConnection);
}

void MoteurCd::Coeur::annoncer() {
    poster([](MoteurCd& m) { emit m.changed(m.snapshot()); });
}

void MoteurCd::Coeur::annoncerVerifiee(int piste, uint32_t v1, uint32_t v2,
                                       platform::ReadOffset decalage) {
    poster(
        [piste, v1, v2, decalage](MoteurCd& m) { emit m.trackVerified(piste, v1, v2, decalage); });
}

// The frame of the disc being heard now: where the output's stretch has got to, or where
// it starts when nothing of it has been heard yet.
int64_t MoteurCd::Coeur::trameEntendue() {
    const int64_t depart = int64_t(depart_) * TramesParSecteur + saut_;
    if (tronconSortie_ != troncon_ || reperes_.empty())
        return depart;
    if (tenue_ >= 0)
        return tenue_;
    // Held, the output hears nothing more than it had when it was held, which mettreEnPause
    // made the stretch's new start.
    const int64_t heard = confiees_ > 0 && !sortieTenue_ ? sortie_->entenduesEstimees() : 0;
    return trameDe(std::clamp<int64_t>(heard, 0, std::max<int64_t>(confiees_ - 1, 0)), depart);
}

void MoteurCd::Coeur::constater(int64_t entendues) {
    if (tronconSortie_ != troncon_)
        return;
    for (auto f = fins_.begin(); f != fins_.end();) {
        if (f->apres > entendues) {
            ++f;
            continue;
        }
        const auto v = std::find_if(verifiees_.begin(), verifiees_.end(), [&](const Verifiee& v) {
            return v.troncon == troncon_ && v.somme.piste == f->piste;
        });
        if (v != verifiees_.end()) {
            annoncerVerifiee(v->somme.piste, v->somme.v1, v->somme.v2, v->decalage);
            verifiees_.erase(v);
        }
        f = fins_.erase(f);
    }
}

void MoteurCd::Coeur::marquerFins(int32_t lsn, int n, int64_t disque) {
    for (int32_t s = lsn; s < lsn + n;) {
        const disc::Piste* p = table_->pisteEntendue(s);
        if (!p)
            return;
        const int32_t fin = table_->finEntendue(*p);
        if (fin < s)
            return;
        if (fin < lsn + n)
            fins_.push_back({ecrites_ + int64_t(fin + 1) * TramesParSecteur - disque, p->numero});
        s = fin + 1;
    }
}

int64_t MoteurCd::Coeur::trameDe(int64_t ecrite, int64_t sinon) const {
    auto r = std::upper_bound(reperes_.begin(), reperes_.end(), ecrite,
                              [](int64_t t, const Repere& x) { return t < x.trame; });
    if (r == reperes_.begin())
        return sinon;
    --r;
    return r->disque + (ecrite - r->trame);
}

void MoteurCd::Coeur::mettreEnPause(std::vector<int16_t>& attente, size_t& faites,
                                    int64_t entendues) {
    if (ecrites_ <= 0)
        return;
    // What was written and not heard was dropped from the server, and is handed over again
    // on "Play" from the first sample not heard: the pause is heard at once, and nothing is
    // lost or played twice.
    entendues = std::clamp<int64_t>(entendues, 0, ecrites_);
    constater(entendues);
    const int64_t gardees = int64_t(recentes_.taille());
    const int64_t debut = std::max(entendues, ecrites_ - gardees);
    const int64_t disque = trameDe(debut, int64_t(depart_) * TramesParSecteur + saut_);
    std::vector<int16_t> reprise;
    reprise.reserve(size_t(ecrites_ - debut) * 2 + attente.size() - faites * 2);
    recentes_.dernieres(size_t(ecrites_ - debut), reprise);
    reprise.insert(reprise.end(), attente.begin() + ptrdiff_t(faites) * 2, attente.end());
    attente = std::move(reprise);
    faites = 0;
    std::vector<Repere> reperes{{0, disque}};
    for (const Repere& r : reperes_)
        if (r.trame > debut)
            reperes.push_back({r.trame - debut, r.disque});
    reperes_ = std::move(reperes);
    for (Fin& f : fins_)
        f.apres -= debut;
    ecrites_ = 0;
    confiees_ = int64_t(attente.size() / 2);
    recentes_.vider();
}

int32_t MoteurCd::Coeur::lsnEntendu() {
    return int32_t(trameEntendue() / TramesParSecteur);
}

void MoteurCd::Coeur::sauter(int32_t lsn, int saut, bool depart) {
    // A track that has just been heard to its end is told before its stretch is left.
    if (tronconSortie_ == troncon_ && confiees_ > 0 && !sortieTenue_)
        constater(sortie_->entenduesEstimees());
    verifiees_.clear();
    fins_.clear();
    departDuTour_ = depart;
    ++troncon_;
    depart_ = lsn;
    saut_ = saut;
    tenue_ = -1;
    anneau_.vider();
    lectureFinie_ = false;
    cvLecture_.notify_all();
    cvSortie_.notify_all();
}

void MoteurCd::Coeur::boucleLecture() {
    std::vector<uint8_t> tampon(size_t(SecteursLus) * OctetsParSecteur);
    std::unique_lock<std::mutex> l(m_);
    uint64_t troncon = ~uint64_t(0);
    uint64_t versionDecalage = ~uint64_t(0);
    uint64_t versionPressages = 0;
    platform::ReadOffset decalage; // what the sums are taken at
    bool luDepuisDepart = false;   // something was read since the stretch began
    int32_t prochain = -1;
    bool filtrant = false;
    while (!quitter_) {
        if (!travaux_.empty()) {
            const Travail t = std::move(travaux_.front());
            travaux_.pop_front();
            if (t.type == Travail::Type::Commande) {
                appliquer(t.commande);
                sortie_->interrompre();
            } else {
                l.unlock();
                {
                    Dans a(appelDepuis_);
                    executer(t);
                }
                l.lock();
                if (t.type == Travail::Type::Ouvrir) {
                    // Opened once the output has taken the disc in too, so that the position
                    // read next already tells of it.
                    const uint64_t etat = ++etat_;
                    cvSortie_.notify_all();
                    l.unlock();
                    sortie_->interrompre();
                    l.lock();
                    cvFait_.wait_for(l, AttenteSortie, [&] { return pris_ >= etat || quitter_; });
                }
            }
            ++faits_;
            if (faits_ == demandes_)
                ouvertureEnRetard_ = false;
            cvFait_.notify_all();
            continue;
        }
        if (versionPressages != versionPressages_) {
            versionPressages = versionPressages_;
            pressagesLus_ = pressages_;
            if (detection_)
                detection_->pressages(pressagesLus_);
        }
        if (troncon != troncon_) {
            troncon = troncon_;
            prochain = table_->premierAudio(depart_);
            filtrant = false;
            luDepuisDepart = false;
            versionDecalage = versionDecalage_;
            decalage = decalage_;
            verificationAvant_.reset();
            verification_.recommencer(table_, decalage.samples, departDuTour_);
        }
        if (mode_ == Mode::Lecture && vitesseVoulue_) {
            // Quiet at each play, though something else may have sped the drive up meanwhile.
            vitesseVoulue_ = false;
            l.unlock();
            {
                Dans a(appelDepuis_);
                if (!disque_.ouvert())
                    disque_.ouvrir(entree_);
                disque_.vitesse(VitesseCalme);
            }
            l.lock();
            continue;
        }
        if (mode_ == Mode::Lecture && !lectureFinie_ && anneau_.libres() >= SecteursLus) {
            const disc::Piste* p = prochain < 0 ? nullptr : table_->pisteEntendue(prochain);
            if (!p || prochain > table_->finEntendue(*p)) {
                lectureFinie_ = true;
                cvSortie_.notify_all();
                continue;
            }
            const int32_t lsn = prochain;
            // A pregap takes its own track's flags: reads stop where they change.
            const int n = int(std::min<int32_t>(SecteursLus, table_->finDeZone(lsn) - lsn + 1));
            const bool accentuee = table_->pisteDesDrapeaux(lsn)->preaccentuation;
            l.unlock();
            // Whatever is not read stays silence: nothing of an earlier read is played again.
            std::fill_n(tampon.begin(), size_t(n) * OctetsParSecteur, uint8_t(0));
            int lus = 0;
            {
                Dans a(appelDepuis_);
                if (!disque_.ouvert())
                    disque_.ouvrir(entree_);
                lus = std::clamp(disque_.lire(lsn, n, tampon.data()), 0, n);
            }
            // The offset told meanwhile counts from this read on.
            std::optional<platform::ReadOffset> nouveau;
            std::shared_ptr<const disc::Table> table;
            bool depart = false;
            {
                std::lock_guard<std::mutex> g(m_);
                if (troncon == troncon_ && versionDecalage != versionDecalage_) {
                    versionDecalage = versionDecalage_;
                    nouveau = decalage_;
                    table = table_;
                    depart = departDuTour_;
                }
            }
            if (nouveau) {
                if (!luDepuisDepart) {
                    verification_.recommencer(table, nouveau->samples, depart);
                } else {
                    // The tracks begun at the offset before are summed on at it, and told as
                    // such; the new one takes the tracks that begin from here, or from where
                    // it was first voted for when it was found from the disc.
                    verificationAvant_ = verification_;
                    decalageAvant_ = decalage;
                    const auto c =
                        std::find_if(candidats_.begin(), candidats_.end(), [&](const Candidat& c) {
                            return c.decalage == nouveau->samples;
                        });
                    if (nouveau->origin == platform::ReadOffset::Origin::Detected &&
                        c != candidats_.end())
                        verification_ = c->sommes;
                    else
                        verification_.recommencer(table, nouveau->samples, false);
                }
                decalage = *nouveau;
            }
            verification_.ajouter(lsn, lus, reinterpret_cast<const int16_t*>(tampon.data()));
            if (verificationAvant_)
                verificationAvant_->ajouter(lsn, lus,
                                            reinterpret_cast<const int16_t*>(tampon.data()));
            if (!decalage.known())
                chercherDecalage(troncon, lsn, lus,
                                 reinterpret_cast<const int16_t*>(tampon.data()));
            if (accentuee && lus > 0) {
                if (!filtrant)
                    filtre_.reinitialiser();
                filtre_.appliquer(reinterpret_cast<int16_t*>(tampon.data()),
                                  size_t(lus) * TramesParSecteur);
            }
            filtrant = accentuee && lus == n;
            l.lock();
            luDepuisDepart = true;
            if (troncon != troncon_)
                continue; // a jump came meanwhile: what was read is not wanted
            for (const Verification::Resultat& r : verification_.prendre()) {
                // Sums at a known offset are never replaced by sums at an unknown one (the
                // track that settled the offset is told by its confirmed sums).
                const auto deja =
                    std::find_if(verifiees_.begin(), verifiees_.end(), [&](const Verifiee& v) {
                        return v.troncon == troncon && v.somme.piste == r.piste;
                    });
                if (deja != verifiees_.end() && deja->decalage.known() && !decalage.known())
                    continue;
                if (deja != verifiees_.end())
                    verifiees_.erase(deja);
                verifiees_.push_back({troncon, r, decalage});
            }
            if (verificationAvant_)
                for (const Verification::Resultat& r : verificationAvant_->prendre())
                    if (std::none_of(verifiees_.begin(), verifiees_.end(), [&](const Verifiee& v) {
                            return v.troncon == troncon && v.somme.piste == r.piste;
                        }))
                        verifiees_.push_back({troncon, r, decalageAvant_});
            anneau_.ajouter(lsn, tampon.data(), lus);
            // A sector that will not read is skipped past (see EchecsLecture).
            prochain =
                table_->premierAudio(lus < n ? lsn + lus + EchecsLecture::SecteursSautes : lsn + n);
            // Repeating is decided here, so that the stream runs on without a gap.
            const disc::Piste* lue = table_->pisteEntendue(lsn);
            if ((repete_ != Repeat::None || melange_) && lus == n && lue &&
                lsn + n - 1 == table_->finEntendue(*lue))
                prochain = apres(*lue);
            if (prochain < 0)
                lectureFinie_ = true;
            cvSortie_.notify_all();
            continue;
        }
        if (mode_ != Mode::Lecture && disque_.ouvert() && disque_.lecteur()) {
            // Nothing to read: the drive is let go, so nothing holds its tray.
            l.unlock();
            {
                Dans a(appelDepuis_);
                disque_.fermer();
            }
            l.lock();
            continue;
        }
        cvLecture_.wait(l);
    }
    l.unlock();
    {
        Dans a(appelDepuis_);
        disque_.fermer();
    }
    l.lock();
    lectureTerminee_ = true;
    cvFait_.notify_all();
}

int32_t MoteurCd::Coeur::apres(const disc::Piste& p) {
    if (repete_ == Repeat::Track)
        return p.index1;
    const disc::Piste* q = suivanteJouee(p);
    return q ? q->index1 : -1;
}

const disc::Piste* MoteurCd::Coeur::suivanteJouee(const disc::Piste& p) {
    if (!melange_) {
        const disc::Piste* q = table_->suivante(p);
        if (!q && repete_ == Repeat::Disc)
            q = table_->piste(table_->audibles().front()->numero);
        return q;
    }
    const auto ici = std::find(ordre_.begin(), ordre_.end(), p.numero);
    if (ici != ordre_.end() && ici + 1 != ordre_.end())
        return table_->piste(*(ici + 1));
    if (repete_ != Repeat::Disc)
        return nullptr;
    melanger(0);
    return table_->piste(ordre_.front());
}

const disc::Piste* MoteurCd::Coeur::precedenteJouee(const disc::Piste& p) const {
    if (!melange_)
        return table_->precedente(p);
    const auto ici = std::find(ordre_.begin(), ordre_.end(), p.numero);
    return ici == ordre_.end() || ici == ordre_.begin() ? nullptr : table_->piste(*(ici - 1));
}

void MoteurCd::Coeur::melanger(int premiere) {
    ordre_.clear();
    for (const disc::Piste* p : table_->audibles())
        ordre_.push_back(p->numero);
    std::shuffle(ordre_.begin(), ordre_.end(), hasard_);
    const auto ici = std::find(ordre_.begin(), ordre_.end(), premiere);
    if (ici != ordre_.end())
        std::iter_swap(ordre_.begin(), ici);
}

int32_t MoteurCd::Coeur::debutDuTour() {
    if (!melange_ || table_->pistes.empty())
        return table_->premierAudio(0);
    melanger(0);
    return table_->piste(ordre_.front())->index1;
}

// The output has applied every change made so far (with m_ held).
void MoteurCd::Coeur::prendreEtat() {
    if (pris_ != etat_) {
        pris_ = etat_;
        cvFait_.notify_all();
    }
}

// While the output plays, asks it now and then where the listener is, without m_: the
// position's reckoning is renewed from it, and the tracks heard to their end are told. Often
// while the stream's pace is not known yet (at a start, after a pause or a jump), seldom once
// it runs on by itself; never while nothing plays.
void MoteurCd::Coeur::boucleMesure() {
    constexpr auto Souvent = std::chrono::milliseconds(200);
    constexpr auto Rarement = std::chrono::milliseconds(1000);
    std::unique_lock<std::mutex> l(m_);
    while (!quitter_) {
        if (mode_ != Mode::Lecture || tronconSortie_ != troncon_ || confiees_ <= 0 ||
            sortieTenue_) {
            cvMesure_.wait(l);
            continue;
        }
        const uint64_t troncon = troncon_;
        l.unlock();
        const int64_t entendues = sortie_->entendues();
        const bool courante = sortie_->estimationCourante();
        l.lock();
        if (troncon == troncon_ && mode_ == Mode::Lecture && !sortieTenue_)
            constater(entendues);
        cvMesure_.wait_for(l, courante ? Rarement : Souvent);
    }
    mesureTerminee_ = true;
    cvFait_.notify_all();
}

void MoteurCd::Coeur::boucleSortie() {
    std::unique_lock<std::mutex> l(m_);
    bool ouverte = false;
    bool suspendue = true;
    bool finAnnoncee = false;
    uint64_t essai = 0;
    uint64_t troncon = ~uint64_t(0);
    std::vector<int16_t> attente;
    size_t faites = 0; // frames of `attente` already written
    int32_t lsnSuivant = -1;
    int saut = 0; // frames still to leave out at the stretch's start
    while (!quitter_) {
        if (sonVoulu_ && !ouverte && essai != essaisSon_) {
            essai = essaisSon_;
            l.unlock();
            bool ok;
            {
                Dans a(sortieDepuis_);
                ok = sortie_->ouvrir();
            }
            l.lock();
            ouverte = ok;
            suspendue = sortieTenue_ = true;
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
            // Flushed without m_ (the server may be slow to answer); the position tells the
            // new stretch's start until it is taken in here, so it never mixes two stretches.
            const uint64_t nouveau = troncon_;
            l.unlock();
            {
                Dans a(sortieDepuis_);
                sortie_->vider();
            }
            l.lock();
            if (nouveau != troncon_)
                continue; // another jump meanwhile: flushed again
            troncon = tronconSortie_ = nouveau;
            reperes_.clear();
            ecrites_ = confiees_ = 0;
            recentes_.vider();
            fins_.clear();
            attente.clear();
            faites = 0;
            lsnSuivant = -1;
            saut = saut_;
            finAnnoncee = false;
            continue;
        }
        const bool pause = mode_ != Mode::Lecture;
        if (pause != suspendue) {
            suspendue = sortieTenue_ = pause;
            cvMesure_.notify_all();
            if (pause) {
                // The position stands where it was heard while the server is told, without m_.
                tenue_ = trameDe(std::clamp<int64_t>(sortie_->entenduesEstimees(), 0,
                                                     std::max<int64_t>(confiees_ - 1, 0)),
                                 int64_t(depart_) * TramesParSecteur + saut_);
                l.unlock();
                int64_t entendues;
                {
                    Dans a(sortieDepuis_);
                    sortie_->suspendre(true);
                    entendues = sortie_->entendues();
                    sortie_->vider();
                }
                l.lock();
                if (troncon != troncon_)
                    continue; // a jump meanwhile: the stretch is dropped anyway
                tenue_ = -1;
                mettreEnPause(attente, faites, entendues);
                finAnnoncee = false; // the flush dropped the end too: told again once written
            } else {
                l.unlock();
                {
                    Dans a(sortieDepuis_);
                    sortie_->suspendre(false);
                }
                l.lock();
            }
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
            int64_t disque = int64_t(lsn) * TramesParSecteur;
            // A seek within a sector: heard from that very sample (unless the sector would
            // not read, and the stretch starts further on).
            if (saut > 0 && lsn == depart_) {
                attente.erase(attente.begin(), attente.begin() + ptrdiff_t(saut) * 2);
                disque += saut;
            }
            saut = 0;
            if (lsn != lsnSuivant)
                reperes_.push_back({ecrites_, disque});
            marquerFins(lsn, n, disque);
            lsnSuivant = lsn + n;
            faites = 0;
            confiees_ = ecrites_ + int64_t(attente.size() / 2);
            // The reading thread sleeps until there is room for a large read.
            if (anneau_.libres() >= Relance)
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
            recentes_.ajouter(attente.data() + faites * 2, n);
            ecrites_ += int64_t(n);
            faites += n;
            if (faites * 2 >= attente.size()) {
                attente.clear();
                faites = 0;
            }
            cvMesure_.notify_all(); // something more to be heard
            if (tombee) {
                // The sound server went away: stop, and try again at the next "Play".
                son_ = Son::Echec;
                mode_ = Mode::Arret;
                sauter(table_->premierAudio(0));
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
            l.unlock();
            int64_t entendues;
            {
                Dans a(sortieDepuis_);
                entendues = sortie_->entendues();
            }
            l.lock();
            if (troncon != troncon_ || mode_ != Mode::Lecture || !lectureFinie_)
                continue;
            constater(entendues);
            const int64_t reste = ecrites_ - entendues;
            if (reste <= 0) {
                // The last audio sector has been heard: back to the start, stopped.
                mode_ = Mode::Arret;
                sauter(debutDuTour(), 0, true);
                annoncer();
                continue;
            }
            // Asleep until the last sample should have been heard, or a command.
            cvSortie_.wait_for(
                l, std::chrono::microseconds(std::max<int64_t>(reste, 220) * 1000000 / 44100));
            continue;
        }
        cvSortie_.wait(l);
    }
    l.unlock();
    if (ouverte)
        sortie_->fermer();
    l.lock();
    jeuTermine_ = true;
    cvFait_.notify_all();
}

void MoteurCd::Coeur::appliquer(const Commande& c) {
    using O = Commande::Ordre;
    switch (c.ordre) {
    case O::Repetition:
        repete_ = c.repete;
        return;
    case O::Melange: {
        if (melange_ == c.oui)
            return;
        melange_ = c.oui;
        const disc::Piste* p =
            table_->pistes.empty() ? nullptr : table_->pisteEntendue(lsnEntendu());
        melanger(p ? p->numero : 0);
        return;
    }
    case O::Ejection:
        // Whatever the disc holds, even nothing: the tray opens once the drive is let go.
        mode_ = Mode::Arret;
        table_ = std::make_shared<const disc::Table>();
        ids_ = std::make_shared<const disc::IdentifiantsDisque>();
        sauter(0);
        confier({Travail::Type::Ejecter});
        break;
    case O::Lecture:
        if (table_->pistes.empty())
            return; // no disc: the drive is looked at again only when it says so
        if (son_ != Son::Pret) {
            sonVoulu_ = true;
            ++essaisSon_;
        }
        if (mode_ != Mode::Lecture)
            vitesseVoulue_ = !imageAnnoncee_;
        mode_ = Mode::Lecture;
        break;
    default:
        if (table_->pistes.empty())
            return; // no disc: nothing to do
        break;
    }
    switch (c.ordre) {
    case O::Pause:
        if (mode_ == Mode::Lecture)
            mode_ = Mode::Pause;
        break;
    case O::Arret:
        mode_ = Mode::Arret;
        sauter(debutDuTour(), 0, true);
        break;
    case O::Precedente:
    case O::Suivante: {
        const int32_t ici = lsnEntendu();
        const disc::Piste* p = table_->pisteEntendue(ici);
        if (!p)
            return;
        const disc::Piste* precedente = precedenteJouee(*p);
        if (c.ordre == O::Suivante) {
            if (const disc::Piste* suivante = suivanteJouee(*p))
                sauter(suivante->index1);
        } else {
            sauter(ici - p->index1 < RetourPiste && precedente ? precedente->index1 : p->index1);
        }
        break;
    }
    case O::Piste: {
        const disc::Piste* p = table_->piste(c.piste);
        if (!p || !table_->audible(*p))
            return;
        sauter(p->index1);
        break;
    }
    case O::Position: {
        const disc::Piste* p = table_->piste(c.piste);
        if (!p || !table_->audible(*p))
            return;
        const int64_t trame = std::max<int64_t>(c.trame, 0);
        if (trame >= int64_t(table_->longueurEntendue(*p)) * TramesParSecteur) {
            if (const disc::Piste* suivante = suivanteJouee(*p))
                sauter(suivante->index1);
        } else {
            sauter(p->index1 + int32_t(trame / TramesParSecteur), int(trame % TramesParSecteur));
        }
        break;
    }
    default:
        break;
    }
    cvLecture_.notify_all();
    cvSortie_.notify_all();
    annoncer();
}

void MoteurCd::Coeur::executer(const Travail& t) {
    switch (t.type) {
    case Travail::Type::Ouvrir:
        ouvrirEntree(t.source);
        return;
    case Travail::Type::Fermer:
        fermerEntree();
        return;
    case Travail::Type::Regarder: {
        // Only while playing nothing: a playing disc that goes away fails its reads anyway.
        bool lecture;
        {
            std::lock_guard<std::mutex> l(m_);
            lecture = mode_ == Mode::Lecture;
        }
        if (!lecture && entreeOuverte_)
            verifierDisque();
        return;
    }
    case Travail::Type::Ejecter:
        disque_.ejecter(); // an image counts as taken out until it is opened again
        return;
    case Travail::Type::Commande:
        return;
    }
}

void MoteurCd::Coeur::fermerEntree() {
    entreeOuverte_ = false;
    {
        std::lock_guard<std::mutex> l(m_);
        mode_ = Mode::Arret;
        table_ = std::make_shared<const disc::Table>();
        ids_ = std::make_shared<const disc::IdentifiantsDisque>();
        sonVoulu_ = false;
        sauter(0);
    }
    disque_.fermer();
}

void MoteurCd::Coeur::ouvrirEntree(const platform::CdSource& source) {
    fermerEntree();
    entree_ = source.path;
    image_ = source.image || estImage(entree_);
    entreeOuverte_ = true;
    disc::Table table;
    platform::DriveIdentity lecteur;
    if (source.image ? disque_.ouvrir(source.image) : disque_.ouvrir(entree_)) {
        table = disque_.table();
        if (disque_.lecteur())
            lecteur = disque_.identite();
    }
    {
        std::lock_guard<std::mutex> l(m_);
        entreeAnnoncee_ = entree_;
        imageAnnoncee_ = image_;
        // An image holds the disc's samples where they belong; a drive's offset is told by
        // the window once it knows the drive.
        if (image_ || !(lecteur == lecteur_)) {
            lecteur_ = lecteur;
            decalage_ = image_ ? platform::ReadOffset{0, platform::ReadOffset::Origin::Image}
                               : platform::ReadOffset{};
            ++versionDecalage_;
        }
    }
    adopter(std::move(table));
}

// A drive's disc may have been put in, taken out or changed since the last look.
void MoteurCd::Coeur::verifierDisque() {
    if (image_)
        return;
    disque_.fermer(); // a fresh handle reads the table of contents anew
    disc::Table table;
    if (disque_.ouvrir(entree_))
        table = disque_.table();
    if (!table.aDeLAudio())
        table = {};
    bool pareille;
    {
        std::lock_guard<std::mutex> l(m_);
        pareille = table == *table_;
    }
    if (!pareille)
        adopter(std::move(table));
}

// Takes a new disc's tracks: stopped at the start of its first audio track.
void MoteurCd::Coeur::adopter(disc::Table table) {
    if (!table.aDeLAudio())
        table = {};
    auto ids = std::make_shared<const disc::IdentifiantsDisque>(disc::identifier(table));
    // A drive's offset may be sought on any disc it plays; an image has none.
    if (image_ || !table.aDeLAudio())
        detection_.reset();
    else
        detection_.emplace(table);
    candidats_.clear();
    std::lock_guard<std::mutex> l(m_);
    mode_ = Mode::Arret;
    table_ = std::make_shared<const disc::Table>(std::move(table));
    ids_ = std::move(ids);
    pressages_.clear();
    ++versionPressages_;
    annoncer();
    sauter(table_->pistes.empty() ? 0 : debutDuTour(), 0, true);
    // Room to read ahead only with something to read.
    anneau_.redimensionner(table_->pistes.empty() ? 0 : image_ ? Reserve : ReserveLecteur);
    if (!table_->pistes.empty()) {
        sonVoulu_ = true;
        if (son_ != Son::Pret)
            ++essaisSon_;
    }
}

void MoteurCd::Coeur::chercherDecalage(uint64_t troncon, int32_t lsn, int lus,
                                       const int16_t* trames) {
    if (!detection_ || lus <= 0)
        return;
    detection_->ajouter(int64_t(lsn) * TramesParSecteur,
                        {trames, size_t(lus) * TramesParSecteur * 2});
    std::optional<int> trouve = detection_->decalage();
    std::vector<Verification::Resultat> confirmees;
    if (!trouve) {
        // Only a v2 can tell: the next track heard whole, summed at the best candidates.
        constexpr size_t CandidatsSommes = 3;
        for (const disc::DetectionDecalage::Candidat& c : detection_->candidats()) {
            if (candidats_.size() >= CandidatsSommes)
                break;
            if (std::any_of(candidats_.begin(), candidats_.end(),
                            [&](const Candidat& d) { return d.decalage == c.decalage; }))
                continue;
            {
                std::lock_guard<std::mutex> l(m_);
                tableCandidats_ = table_;
            }
            Candidat nouveau{c.decalage, {}};
            nouveau.sommes.recommencer(tableCandidats_, c.decalage, false);
            candidats_.push_back(std::move(nouveau));
        }
        for (Candidat& c : candidats_) {
            c.sommes.ajouter(lsn, lus, trames);
            for (const Verification::Resultat& r : c.sommes.prendre()) {
                const auto audibles = tableCandidats_->audibles();
                const size_t rang = size_t(
                    std::find_if(audibles.begin(), audibles.end(),
                                 [&](const disc::Piste* p) { return p->numero == r.piste; }) -
                    audibles.begin());
                for (const disc::PressageAccurateRip& p : pressagesLus_)
                    if (!trouve && rang < p.size() && p[rang].somme != 0 &&
                        (p[rang].somme == r.v1 || p[rang].somme == r.v2)) {
                        trouve = c.decalage;
                        confirmees.push_back(r);
                    }
            }
        }
        if (trouve)
            detection_->confirmer(*trouve);
    }
    if (!trouve)
        return;
    std::lock_guard<std::mutex> l(m_);
    if (troncon != troncon_)
        return;
    decalageTrouve(*trouve);
    // The track that settled it is told with its true verdict once heard, in place of the
    // sums taken at no offset that may already wait for its end.
    for (const Verification::Resultat& r : confirmees) {
        std::erase_if(verifiees_, [&](const Verifiee& v) {
            return v.troncon == troncon && v.somme.piste == r.piste;
        });
        verifiees_.push_back({troncon, r, decalage_});
    }
}

void MoteurCd::Coeur::decalageTrouve(int n) {
    if (decalage_.known())
        return;
    decalage_ = {n, platform::ReadOffset::Origin::Detected};
    ++versionDecalage_;
    const platform::DriveIdentity lecteur = lecteur_;
    poster([lecteur, n](MoteurCd& m) { emit m.offsetFound(lecteur, n); });
    annoncer();
}

} // namespace player
