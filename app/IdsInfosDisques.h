#pragma once
// The identifiers of the handlers of the online disc information, after the table of
// online/ErrorIds.h: the Options menu's two items, the album chooser, and what the window
// does when the disc, its titles, its cover or a track's checksums arrive.
#include "online/ErrorIds.h"

namespace Id {
constexpr int mnuAlbumClick = 35;    // showing the album chooser
constexpr int mnuInternetClick = 36; // titles and covers from the Internet, on or off
constexpr int AlbumLoad = 37;        // filling the album chooser
constexpr int AlbumChoix = 38;       // a release chosen in it
constexpr int AlbumAjouter = 39;     // its button to MusicBrainz's page that adds the disc
constexpr int InfosDisque = 40;      // a disc opened, its titles or its cover arrived
constexpr int PisteVerifiee = 41;    // a track's checksums, or AccurateRip's answer, arrived
} // namespace Id
