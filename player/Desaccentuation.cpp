#include "player/Desaccentuation.h"

#include <cmath>

namespace player {

namespace {

// Pole and zero fitted for the smallest worst error against the analogue curve
// (1 + 15 us s) / (1 + 50 us s) from 20 Hz to 20 kHz: under 0.2 dB; unity gain at DC.
constexpr double Pole = 0.6453861059563034;
constexpr double Zero = 0.2256927041644586;
constexpr double Gain = (1.0 - Pole) / (1.0 - Zero);

} // namespace

void Desaccentuation::appliquer(int16_t* frames, size_t count) {
    if (count == 0)
        return;
    if (!amorce_) {
        for (int c = 0; c < 2; ++c)
            entree_[c] = sortie_[c] = frames[c];
        amorce_ = true;
    }
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 2; ++c) {
            int16_t& s = frames[i * 2 + c];
            const double x = s;
            const double y = Gain * (x - Zero * entree_[c]) + Pole * sortie_[c];
            entree_[c] = x;
            sortie_[c] = y;
            const double r = std::nearbyint(y);
            s = int16_t(r > 32767.0 ? 32767.0 : r < -32768.0 ? -32768.0 : r);
        }
    }
}

} // namespace player
