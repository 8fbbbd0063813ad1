#pragma once
#include "platform/CdDevice.h"
#include "player/Desaccentuation.h"
#include "player/Disque.h"
#include "player/SortieAudio.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace player {

// Sectors read ahead, waiting to be played.
class Anneau {
  public:
    explicit Anneau(int capacite);
    int capacite() const { return capacite_; }
    int occupes() const { return occupes_; }
    int libres() const { return capacite_ - occupes_; }
    void vider() { occupes_ = 0; }
    // Adds sectors of consecutive numbers; the caller makes sure there is room.
    void ajouter(int32_t lsn, const uint8_t* secteurs, int n);
    // Takes up to `max` sectors of consecutive numbers as frames; returns how many, and the
    // number of the first.
    int prendre(int max, int32_t& lsn, std::vector<int16_t>& frames);

  private:
    int capacite_;
    int tete_ = 0;
    int occupes_ = 0;
    std::vector<uint8_t> donnees_;
    std::vector<int32_t> lsn_;
};

// The CD device: the whole disc as one stream, read ahead on a thread of its own and played
// on another, from the current position to the end of the last audio track. The window
// only ever touches the properties, the commands and Position, on its own thread.
class LecteurCd : public platform::CdDevice {
  public:
    // The disc reader may be given, to read through another (a test's scratched disc).
    explicit LecteurCd(std::unique_ptr<SortieAudio> sortie,
                       std::unique_ptr<Disque> disque = nullptr);
    ~LecteurCd() override;

    qint32 position() const override;
    State state() const override;
    Disc disc() const override;
    void discMayHaveChanged() override;

  protected:
    void execute(const QString& command) override;

  private:
    enum class Mode { Arret, Lecture, Pause };
    enum class Son { Inconnu, Pret, Echec };
    struct Commande {
        QString nom;
        QString fichier;
    };
    struct Repere {
        int64_t trame; // first frame of the stretch played from...
        int32_t lsn;   // ...this sector on
    };

    void boucleLecture();
    void boucleSortie();
    void executer(const Commande& c);
    void ouvrirEntree(const QString& fichier);
    void fermerEntree();
    void verifierDisque();
    void adopter(std::vector<Piste> pistes, Disc texte);
    // Tells the window's thread that the state or the disc may have changed.
    void annoncer();

    // With m_ held.
    void sauter(int32_t lsn);
    int32_t premierAudio(int32_t lsn) const;
    const Piste* pisteDe(int32_t lsn) const;
    int32_t lsnEntendu() const;
    void prendreEtat();

    std::unique_ptr<SortieAudio> sortie_;

    mutable std::mutex m_;
    std::condition_variable cvLecture_, cvSortie_, cvFait_;
    std::deque<Commande> commandes_;
    uint64_t demandees_ = 0;
    uint64_t faites_ = 0;
    bool quitter_ = false;
    uint64_t etat_ = 0;         // changes made by commands...
    uint64_t pris_ = 0;         // ...and how far the output has applied them
    std::vector<Piste> pistes_; // empty without a playable disc
    Disc texte_;                // its CD-Text
    Mode mode_ = Mode::Arret;
    uint64_t troncon_ = 0; // a new stretch at every jump
    int32_t depart_ = 0;   // where the current stretch starts
    Anneau anneau_;
    bool lectureFinie_ = false;
    // What the output has written of the current stretch.
    uint64_t tronconSortie_ = ~uint64_t(0);
    std::vector<Repere> reperes_;
    int64_t ecrites_ = 0;
    bool sonVoulu_ = false;
    uint64_t essaisSon_ = 0;
    Son son_ = Son::Inconnu;

    // The reading thread's own.
    std::unique_ptr<Disque> disqueAPart_;
    Disque& disque_;
    QString entree_;
    bool image_ = false;
    bool entreeOuverte_ = false; // between "Open" and "Close"
    Desaccentuation filtre_;

    std::thread lecture_;
    std::thread jeu_;
};

} // namespace player
