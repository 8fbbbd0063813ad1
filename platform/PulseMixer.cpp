#include "platform/LinuxServices.h"

namespace platform {

namespace {
// Placeholder until the PulseAudio realisation lands: no sound server reached.
class NoMixer : public Mixer {
  public:
    bool setVolume(quint32) override { return false; }
};
} // namespace

std::unique_ptr<Mixer> makePulseMixer() { return std::make_unique<NoMixer>(); }

} // namespace platform
