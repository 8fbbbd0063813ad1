#include "player/Pochette.h"
#include "app/Main.h"

namespace player {

void Basculer(app::Main&) {}
void RechercherPochette(app::Main&) {}

} // namespace player
