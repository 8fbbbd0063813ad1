#include "desktop/Apropos.h"
#include "app/Main.h"
#include "online/ErrorIds.h"
#include "online/Erreurs.h"

namespace desktop {

Apropos2::Apropos2() { setObjectName(QString::fromUtf8("Apropos²")); }

void mnuApropos_Click(app::Main&) {}
void Aide() {}
void mnuAstuce_Click() { online::Gerer(Id::mnuAstuceClick, [] { Aide(); }); }

} // namespace desktop
