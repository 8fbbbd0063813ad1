#pragma once

namespace app {
class Main;
}

namespace online {

// True when the published version is newer than the installed one (reports under 33).
bool VerifierMaj();
// Start-up stage 6. True when the user took the update and the program has ended.
bool EtapeMiseAJour(app::Main& m);
// The Update menu item: starts the updater and unloads the main window.
void mnuUpd_Click(app::Main& m);
// The update-at-start option.
void mnuOptUpd_Click(app::Main& m);

} // namespace online
