#pragma once
#include <cstddef>
#include <cstdint>

namespace player {

// Where the CD device's sound goes: interleaved 16-bit stereo frames at 44100 Hz, handed over
// unchanged. The device calls everything from its output thread, except interrompre() and
// entenduesEstimees(), which any thread may call.
class SortieAudio {
  public:
    virtual ~SortieAudio() = default;

    // Connects, paused; false when there is nowhere to play.
    virtual bool ouvrir() = 0;
    virtual void fermer() = 0;
    // Hands frames over, waiting for room; returns how many were taken. Fewer come back after
    // interrompre() or when the output failed (echec() then says so).
    virtual size_t ecrire(const int16_t* frames, size_t count) = 0;
    virtual bool echec() const = 0;
    // Makes a waiting (or the next) ecrire() return at once.
    virtual void interrompre() = 0;
    // Holds or resumes the sound; what is buffered stays.
    virtual void suspendre(bool pause) = 0;
    // Drops whatever has not been heard yet; what follows starts a new stretch.
    virtual void vider() = 0;
    // Nothing follows for now: what is buffered is to be played out.
    virtual void terminer() = 0;
    // Frames of the current stretch that the listener has heard by now; may ask the server
    // and wait a little for its answer.
    virtual int64_t entendues() = 0;
    // The same without waiting: reckoned from the last answer and the clock.
    virtual int64_t entenduesEstimees() { return entendues(); }
    // Whether that reckoning runs on by itself (the stream's pace is known), so that asking
    // now and then is enough.
    virtual bool estimationCourante() { return true; }
};

} // namespace player
