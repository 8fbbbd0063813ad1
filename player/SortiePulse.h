#pragma once
#include "player/SortieAudio.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace player {

// The sound server's playback stream: S16LE 44100 Hz stereo at full volume, so the samples
// reach the server untouched.
class SortiePulse : public SortieAudio {
  public:
    SortiePulse() = default;
    ~SortiePulse() override;
    SortiePulse(const SortiePulse&) = delete;
    SortiePulse& operator=(const SortiePulse&) = delete;

    bool ouvrir() override;
    void fermer() override;
    size_t ecrire(const int16_t* frames, size_t count) override;
    bool echec() const override { return echec_; }
    void interrompre() override;
    void suspendre(bool pause) override;
    void vider() override;
    void terminer() override;
    int64_t entendues() override;
    int64_t entenduesEstimees() override;
    bool estimationCourante() override;

    // Called back on the server connection's thread.
    void signaler();
    void oublierCadence();
    void livrer(); // writes what the server has room for of the frames waiting
    void surveiller();

  private:
    bool enService() const;
    int64_t horloge();
    bool attendrePret(bool (*pret)(SortiePulse&), int ms);
    bool actualiser();
    bool mesurer(int64_t& n);
    // Keeps what entenduesEstimees() reckons from (with the loop locked).
    void retenir();
    void reveiller(bool livre);

    // Frames heard at a moment of the monotonic clock (microseconds).
    struct Mesure {
        uint64_t t;
        int64_t n;
    };

    std::mutex boucleMutex_; // guards boucle_ for entendues()
    pa_threaded_mainloop* boucle_ = nullptr;
    pa_context* contexte_ = nullptr;
    pa_stream* flux_ = nullptr;
    std::atomic<bool> interrompu_{false};
    std::atomic<bool> echec_{false};
    bool expire_ = false;
    bool draine_ = false;      // all that was written has been played
    int64_t ecrites_ = 0;      // frames written since the last vider()
    int64_t entendues_ = 0;    // last frames-heard figure worked out
    int64_t horlogeDebut_ = 0; // the stream's clock when the current stretch began, or -1
    // A server answer not yet known to come from a running stream, and one that is: the
    // position then runs on from it without asking the server again.
    std::optional<Mesure> premiere_;
    std::optional<Mesure> cadence_;
    uint64_t rupture_ = 0; // when the stream was last held, flushed or restarted
    // Timing requests sent, and answers come back.
    std::mutex horlogeMutex_;
    std::condition_variable horlogeCv_;
    uint64_t demandes_ = 0;
    uint64_t reponses_ = 0;
    uint64_t reponseA_ = 0; // when the last answer came
    // The last position worked out, and whether it runs on with the clock since.
    std::mutex estimeMutex_;
    Mesure estime_{0, 0};
    bool estimeCourt_ = false;
    bool cadenceConnue_ = false;
    // The frames ecrire() is waiting to hand over, taken straight from its caller's memory
    // by the server's requests (with the loop locked); null outside ecrire().
    const int16_t* attente_ = nullptr;
    size_t resteAttente_ = 0;
    // ecrire() sleeps on this rather than on the loop, so that being handed a request does
    // not wake it, and a finished hand-over wakes it only once.
    std::mutex ecritureMutex_;
    std::condition_variable ecritureCv_;
    bool livre_ = false; // all of attente_ was taken
};

} // namespace player
