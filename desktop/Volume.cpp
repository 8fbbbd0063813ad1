#include "desktop/Volume.h"
#include "platform/Services.h"

#include <cmath>
#include <pulse/volume.h>

namespace desktop {

bool ReglerVolume(qint32 level) {
    if (level < 0 || level > 100)
        return false;
    platform::Mixer* mixer = platform::sys().mixer;
    if (!mixer)
        return false;
    // Nearest whole value, a tie going to the even one (the default rounding mode).
    const double value = std::nearbyint(double(level) * double(PA_VOLUME_NORM) / 100.0);
    return mixer->setVolume(static_cast<quint32>(value));
}

} // namespace desktop
