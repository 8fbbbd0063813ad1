#include "desktop/Volume.h"
#include "app/Main.h"

namespace desktop {

bool ReglerVolume(qint32) { return false; }
void EtapeVolume(app::Main&) {}
void txtvolume_Change(app::Main&) {}
void BoutonVolume(app::Main&, int, int) {}

} // namespace desktop
