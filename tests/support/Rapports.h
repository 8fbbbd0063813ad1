#pragma once
// Where no error box is (the test executables below online), a caught error is recorded
// instead: the identifier of the routine that caught it and the error as it stood.
#include <QString>

#include <vector>

namespace testing_support {

struct Rapport {
    int identifiant = 0;
    int numero = 0;
    QString description;
    QString detail;
};

// The reports recorded so far, in order; a sandbox starts with none.
std::vector<Rapport>& rapports();
// Their identifiers, in order.
std::vector<int> identifiantsRapportes();

// Makes the recorder the program's reporter of caught errors.
void installerEnregistreur();

} // namespace testing_support
