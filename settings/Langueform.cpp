#include "settings/Langueform.h"
#include "app/Main.h"

namespace settings {

Langueform::Langueform(app::Main& main) : main_(main) { setObjectName(QStringLiteral("Langueform")); }

void mnuLangue_Click(app::Main&) {}

} // namespace settings
