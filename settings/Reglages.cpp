#include "settings/Reglages.h"
#include "settings/Fonctions.h"

namespace settings {

ReglagesT Reglages;

QString CheminReglages() {
    return DossierSpecial(CSIDL_APPDATA) + QStringLiteral("Brumo Rerezazarada/Vorlak v2.ini");
}

void ChargerReglages() {
    Reglages.Langue = QStringLiteral("Francais");
    Reglages.UpdateAtStart = -1;
    Reglages.Volume = 75;
}

void SauverReglages(const QString&) {}

} // namespace settings
