#pragma once
#include "platform/Erreur.h"

namespace online {

// Sends the error report to the maker's bug-report script; the answer goes to "erreur.txt"
// in the user's state folder. The outcome is not examined.
void EnvoyerRapport(const platform::ErrorState& error, int identifier);

} // namespace online
