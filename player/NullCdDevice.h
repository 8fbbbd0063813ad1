#pragma once
#include "platform/CdDevice.h"

namespace player {

// A device with no disc and no drive: every command accepted and without effect,
// position 0, the periodic event raised while open.
class NullCdDevice : public platform::CdDevice {
  public:
    qint32 position() const override { return 0; }

  protected:
    void execute(const QString&) override {}
};

} // namespace player
