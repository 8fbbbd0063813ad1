#pragma once
#include "platform/Erreur.h"

#include <exception>
#include <utility>

namespace online {

// The description of an error number in the active language: the language file's key
// "Erreur" and the number ("ErreurAutre" for a number of no description of its own) in
// "[Brumo - Zintra - Erreurs]", else the run-time's English one.
QString DescriptionErreur(int number);

// Shows the error box for the pending error and the identifier of the routine that caught
// it, sends the report when the user asks, then clears the error.
void GererErreur(int identifier);

// Runs a handler body; any error it raises is handed to GererErreur under the identifier.
// What the body did before the error stays done.
template <class Body> void Gerer(int identifier, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        platform::capturePendingError(std::current_exception());
        GererErreur(identifier);
    }
}

// The same for a routine with a result: on an error it returns what the body had set.
template <class T, class Body> T GererValeur(int identifier, T& result, Body&& body) {
    Gerer(identifier, std::forward<Body>(body));
    return result;
}

} // namespace online
