#include "tests/support/Rapports.h"
#include "platform/Erreur.h"

namespace testing_support {

std::vector<Rapport>& rapports() {
    static std::vector<Rapport> recus;
    return recus;
}

std::vector<int> identifiantsRapportes() {
    std::vector<int> ids;
    for (const Rapport& r : rapports())
        ids.push_back(r.identifiant);
    return ids;
}

void installerEnregistreur() {
    platform::installerRapporteur([](int identifier) {
        // As the error box does: one report for a pending error, which is then cleared.
        platform::ErrorState& err = platform::Err();
        if (err.number != 0)
            rapports().push_back({identifier, err.number, err.description, err.detail});
        err.clear();
    });
}

} // namespace testing_support
