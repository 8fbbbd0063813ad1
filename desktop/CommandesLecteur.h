#pragma once
// What the desktop's media controls may ask of the player: the window's own handlers behind
// them, so that a media key does what the button does (the cover lookup before Play, the
// error boxes). Called on the window's thread, from the event loop.
#include "platform/CdEngine.h"

#include <QStringList>

namespace desktop {

class CommandesLecteur {
  public:
    virtual ~CommandesLecteur() = default;

    // The transport buttons' and the menu's own handlers; Montrer brings the window to the
    // front, out of the tray if need be.
    enum class Commande { Lecture, Pause, Stop, Suivante, Precedente, Montrer, Quitter };
    virtual void executer(Commande c) = 0;
    // Plays that track from its start, as Play does.
    virtual void allerA(int piste) = 0;
    // To that frame of the track (from its INDEX 01), heard from exactly that sample.
    virtual void chercher(int piste, qint64 trame) = 0;
    // The saved repeat and shuffle (settings::Reglages) to the engine.
    virtual void appliquerOrdre() = 0;
    // DISCs as another launch gives them: listed, and the first played unless told otherwise.
    virtual void ouvrir(const QStringList& disques, bool jouer) = 0;
    // What the engine is doing now: asked only when a change is due (after a command, at the
    // reckoned end of a track), never to answer a property.
    virtual platform::CdSnapshot maintenant() const = 0;
};

} // namespace desktop
