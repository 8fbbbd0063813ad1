#pragma once
#include <QtGlobal>

namespace app {
class Main;
}

namespace desktop {

// Sets the master volume (0 to 100); true only when the sound server confirmed it.
bool ReglerVolume(qint32 level);
// Start-up stage 4: the saved volume into the box, then to the mixer.
void EtapeVolume(app::Main& m);
// The volume box's change: bounds the text and sets the master volume.
void txtvolume_Change(app::Main& m);
// "+" (direction 1) or "-" (direction -1) pressed, with the keys held.
void BoutonVolume(app::Main& m, int direction, int shift);

} // namespace desktop
