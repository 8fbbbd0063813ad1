#pragma once
// The menu items that show one of the program's small windows, each loaded when it is not
// open and unloaded with the main window.

namespace app {

class Main;

// Options > Langue: the language chooser.
void mnuLangue_Click(Main& m);
// Options > Album…: the album chooser.
void mnuAlbum_Click(Main& m);
// ? > A propos: the one About box (modeless).
void mnuApropos_Click(Main& m);

} // namespace app
