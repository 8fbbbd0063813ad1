#pragma once
#include "platform/CdEngine.h"
#include "player/Desaccentuation.h"
#include "player/Disque.h"
#include "player/SortieAudio.h"
#include "player/Verification.h"

#include <memory>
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
    // Empty, with room for that many sectors.
    void redimensionner(int capacite);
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

// The last frames handed to the output, up to a fixed count, so that a pause can hand over
// again what it flushed unheard. Filled in place: keeping them costs one copy and no
// allocation while playing.
class Recentes {
  public:
    explicit Recentes(size_t capacite) : capacite_(capacite) {}
    size_t taille() const { return taille_; }
    void vider() { taille_ = 0; }
    void ajouter(const int16_t* frames, size_t n);
    // Appends the last `n` frames kept (at most taille()) to `dest`.
    void dernieres(size_t n, std::vector<int16_t>& dest) const;

  private:
    size_t capacite_;
    size_t fin_ = 0; // where the next frame goes
    size_t taille_ = 0;
    std::vector<int16_t> donnees_;
};

// The CD engine: the whole disc as one stream, read ahead on a thread of its own and played
// on another, from the current position to the end of the last audio track. Its commands and
// snapshot are for the window's thread only.
//
// Threads: the reading thread runs Coeur::boucleLecture (every call to the disc: opening,
// the table, reads, speed, tray); the output thread runs Coeur::boucleSortie (every call to
// the sound output that may wait); the measuring thread runs Coeur::boucleMesure (asks the
// output, while it plays, where the listener is); the window's thread runs the public
// functions here, which
// change the state under the lock and never wait on either (except `open`, for the table),
// and receives the signals.
class MoteurCd : public platform::CdEngine {
    Q_OBJECT
  public:
    // The disc reader may be given, to read through another (a test's scratched disc).
    explicit MoteurCd(std::unique_ptr<SortieAudio> sortie,
                      std::unique_ptr<Disque> disque = nullptr);
    // Returns within about a second even when a read never returns (a stalled network mount,
    // a FIFO): such a thread is left behind, owning all it touches.
    ~MoteurCd() override;

    void open(const platform::CdSource& source) override;
    void close() override;
    void play() override;
    void pause() override;
    void stop() override;
    void previous() override;
    void next() override;
    void goToTrack(int number) override;
    void seek(int track, qint64 frame) override;
    void setRepeat(Repeat repeat) override;
    void setShuffle(bool on) override;
    void eject() override;
    void discMayHaveChanged() override;
    void setReadOffset(const platform::DriveIdentity& drive,
                       const platform::ReadOffset& offset) override;
    void setAccurateRip(const disc::IdentifiantsAccurateRip& ids,
                        const std::vector<disc::PressageAccurateRip>& pressings) override;
    platform::CdSnapshot snapshot() const override;

  private:
    class Coeur;
    std::shared_ptr<Coeur> coeur_;
    std::thread lecture_;
    std::thread jeu_;
    std::thread mesure_;
};

} // namespace player
