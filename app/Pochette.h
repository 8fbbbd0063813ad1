#pragma once
#include <QString>

namespace app {

class Main;

// Expands or collapses the main window (Command7).
void Basculer(Main& m);
// Before "Play": shows the disc's "pochette.jpg", else its online front cover when it is
// cached already, and expands a collapsed window.
void RechercherPochette(Main& m);
// The online front cover arrived after "Play": shown without expanding, unless the disc has
// a picture of its own. False when not shown.
bool PochetteArrivee(Main& m, const QString& fichier);

} // namespace app
