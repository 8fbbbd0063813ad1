#include "online/Rapport.h"

namespace online {

void EnvoyerRapport(const platform::ErrorState&, int) {}

} // namespace online
