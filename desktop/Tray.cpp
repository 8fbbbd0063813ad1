#include "desktop/Tray.h"
#include "app/Main.h"

namespace desktop {

void Masquer(app::Main&) {}
void Main_Resize(app::Main&) {}
void Pichook_MouseDown(app::Main&, int, int, double, double) {}

} // namespace desktop
