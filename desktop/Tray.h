#pragma once

namespace app {
class Main;
}

namespace desktop {

// Hides the main window behind the notification-area icon.
void Masquer(app::Main& m);
// The main window's resize: hides it when minimised.
void Main_Resize(app::Main& m);
// A message of the icon, its number carried in X (twips).
void Pichook_MouseDown(app::Main& m, int button, int shift, double x, double y);

} // namespace desktop
