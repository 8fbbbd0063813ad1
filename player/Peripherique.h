#pragma once
#include "platform/CdDevice.h"

#include <memory>

namespace player {

// The CD device the program plays with.
std::unique_ptr<platform::CdDevice> makeCdDevice();

} // namespace player
