#include "player/Peripherique.h"
#include "player/NullCdDevice.h"

namespace player {

std::unique_ptr<platform::CdDevice> makeCdDevice() { return std::make_unique<NullCdDevice>(); }

} // namespace player
