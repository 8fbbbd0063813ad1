#pragma once
#include <cstddef>
#include <cstdint>

namespace player {

// The 50/15 microsecond de-emphasis that pre-emphasised discs expect, at 44100 Hz: a
// first-order shelf, one per channel of interleaved stereo frames.
class Desaccentuation {
  public:
    // Forgets the past: the next frame is taken as if it had been steady for ever, so that a
    // filtered stretch starts without a thump.
    void reinitialiser() { amorce_ = false; }
    void appliquer(int16_t* frames, size_t count);

  private:
    bool amorce_ = false;
    double entree_[2] = {0, 0};
    double sortie_[2] = {0, 0};
};

} // namespace player
