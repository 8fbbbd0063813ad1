#pragma once
// Reading MusicBrainz's answers (web service version 2, JSON) for a disc, and the rule that
// picks one release among those that hold it.
#include "disc/Identifiants.h"
#include "disc/Table.h"
#include "online/InfosDisques.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace online {

// The releases of a disc ID lookup (`floue` false: the medium whose discs hold the disc ID)
// or of a `toc=` lookup (`floue` true: the first medium with the disc's number of tracks).
// None when the answer is not the documented JSON. A release whose ID is not a UUID is left
// out, as the ID names files of the cache.
std::optional<std::vector<Parution>>
lireParutions(const QByteArray& json, const disc::IdentifiantMusicBrainz& id, bool floue);

// A release with a front cover first, then the earliest date (an unknown date last); among
// equals, the first given. -1 when there is none.
int parutionPreferee(const std::vector<Parution>& parutions);

// A MusicBrainz ID: a UUID in lower case.
bool estMbid(const QString& s);

// The artist credit's names joined with their join phrases.
QString credit(const QJsonValue& artistCredit);

} // namespace online
