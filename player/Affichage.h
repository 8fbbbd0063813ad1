#pragma once

namespace app {
class Main;
}

namespace player {

// The device's periodic event: track label, time label and window caption.
void test_StatusUpdate(app::Main& m);

} // namespace player
