#pragma once

namespace app {

class Main;

// The device's periodic event: track label, time label and window caption.
void test_StatusUpdate(Main& m);

// The tooltips of the track heard: its number, title and artist on the track label
// ("3. Title — Artist"), AccurateRip's verdict on the time label; none when unknown. The
// periodic event gives the track it read, which spares asking the sound server again.
void Infobulles(Main& m, int piste = -1);

} // namespace app
