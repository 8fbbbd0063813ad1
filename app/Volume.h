#pragma once

namespace app {

class Main;

// Start-up stage 4: the saved volume into the box, then to the mixer.
void EtapeVolume(Main& m);
// The volume box's change: bounds the text and sets the master volume.
void txtvolume_Change(Main& m);
// "+" (direction 1) or "-" (direction -1) pressed, with the keys held.
void BoutonVolume(Main& m, int direction, int shift);

} // namespace app
