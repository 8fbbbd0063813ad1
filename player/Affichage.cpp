#include "player/Affichage.h"
#include "app/Main.h"

namespace player {

void test_StatusUpdate(app::Main&) {}

} // namespace player
