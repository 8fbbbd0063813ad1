#pragma once

namespace app {

class Main;

// Hides the main window behind the notification-area icon.
void Masquer(Main& m);
// The main window's resize: hides it when minimised.
void Main_Resize(Main& m);
// A message of the icon, its number carried in X (twips).
void Pichook_MouseDown(Main& m, int button, int shift, double x, double y);

} // namespace app
