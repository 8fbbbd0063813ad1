#include "online/MiseAJour.h"
#include "app/Main.h"
#include "settings/Reglages.h"

namespace online {

bool VerifierMaj() { return false; }

bool EtapeMiseAJour(app::Main& m) {
    if (settings::Reglages.UpdateAtStart == 0)
        return false;
    m.mnuOptUpd->setChecked(true);
    VerifierMaj();
    return false;
}

void mnuUpd_Click(app::Main&) {}
void mnuOptUpd_Click(app::Main&) {}

} // namespace online
