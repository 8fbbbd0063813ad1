#include "player/Peripherique.h"
#include "player/LecteurCd.h"
#include "player/SortiePulse.h"

namespace player {

std::unique_ptr<platform::CdDevice> makeCdDevice() {
    return std::make_unique<LecteurCd>(std::make_unique<SortiePulse>());
}

} // namespace player
