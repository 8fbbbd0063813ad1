#pragma once
// Runs the real main window in a sandbox (tests/support/Sandbox.h): for the tests of the
// window and of the whole program only.
#include "app/Main.h"
#include "tests/support/Sandbox.h"

#include <memory>

namespace testing_support {

class Harness : public Sandbox {
  public:
    ~Harness();

    // Creates the main window and, unless told otherwise, runs its load.
    app::Main& start(bool load = true);
    // Unloads the main window as the close box does.
    void close();

    std::unique_ptr<app::Main> main;
};

// What the engine behind the window's device is doing now (nothing without one).
platform::CdSnapshot instantane(app::Main& m);

// The drive list's entries, in order.
QStringList driveList(const app::Main& m);

} // namespace testing_support
