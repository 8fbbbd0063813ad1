#pragma once
#include "platform/Erreur.h"

namespace online {

// The description of an error number in the active language: the language file's key
// "Erreur" and the number ("ErreurAutre" for a number of no description of its own) in
// "[Brumo - Zintra - Erreurs]", else the run-time's English one.
QString DescriptionErreur(int number);

// Shows the error box for the pending error and the identifier of the routine that caught
// it, sends the report when the user asks, then clears the error.
void GererErreur(int identifier);

// Makes GererErreur the program's reporter of caught errors.
void installerGererErreur();

} // namespace online
