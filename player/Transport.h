#pragma once

namespace app {
class Main;
}

namespace player {

// Fills the drive list from the system's drives (the body of LettreCDROM).
void RemplirLecteurs(app::Main& m);
// Start-up stage 2: sets the device up and opens the default drive.
void InitialiserPeripherique(app::Main& m);
// A drive picked in the list: reopen the device on it and play.
void cbchoix_Click(app::Main& m);
// The play action: cover lookup, then "Play".
void Lecture(app::Main& m);
// One transport command as it stands.
void Commande(app::Main& m, const char* command);

} // namespace player
