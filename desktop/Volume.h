#pragma once
#include <QtGlobal>

namespace desktop {

// Sets the master volume (0 to 100); true only when the sound server confirmed it.
bool ReglerVolume(qint32 level);

} // namespace desktop
