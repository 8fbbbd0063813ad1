#pragma once
// vorlak --verify: each disc read as fast as it goes, its audio tracks' AccurateRip checksums
// compared with the copies in the database, and a table printed. No window, no sound server.
#include "disc/Identifiants.h"
#include "disc/Table.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace player {
class Disque;
}

namespace app {

// What was read of one audio track.
struct SommesPiste {
    int numero = 0;
    int32_t secteurs = 0; // its length as AccurateRip counts it: to the next audio track
    bool lue = false;     // every sector it needs was read
    uint32_t v1 = 0, v2 = 0;
};

// Reads the disc's audio tracks in order and sums each as AccurateRip does, every sample
// taken `decalage` samples later on the disc (a drive's read offset), as disc::PlanAccurateRip
// lays them out: samples outside the disc's audio count as zeros and are not read.
// `faites` counts the frames summed so far.
// `seules`: only those tracks (by number), when given.
std::vector<SommesPiste> sommerPistes(player::Disque& disque, const disc::Table& table,
                                      int decalage, std::atomic<int64_t>* faites = nullptr,
                                      const std::vector<int>& seules = {});

// A drive's unknown offset found from one reading of the disc (AccurateRip's pressings given),
// with the tracks' sums at it: those begun before it was voted for are read again, alone.
struct RechercheDecalage {
    std::optional<int> decalage; // none when no offset was confirmed
    std::vector<SommesPiste> sommes;
    int relues = 0; // tracks read a second time
};
RechercheDecalage chercherDecalage(player::Disque& disque, const disc::Table& table,
                                   const std::vector<disc::PressageAccurateRip>& pressages,
                                   std::atomic<int64_t>* faites = nullptr);

// For a run without a window: reads the settings file, saying on standard error when a value
// does not convert (the keys after it keep their defaults).
void chargerReglagesSansFenetre();
// A progress bar on a terminal, rewritten in place.
void barre(std::FILE* f, const QString& nom, int pour100);

// Checks the drive-list entries (images' paths, drives' devices) one after the other, with
// the settings file's switch and each drive's read offset (`decalageDonne` for every drive
// when given): a table each on `sortie`, a progress bar on `progres` when given. A drive whose
// offset nobody knows has it found from the disc. Returns the exit status: 0 when every audio
// track is accurate, 1 when one differs, 2 when a disc is not in the database or cannot be
// checked (its drive's offset unknown among the reasons).
int verifier(const QStringList& entrees, std::FILE* sortie, std::FILE* progres,
             std::optional<int> decalageDonne = std::nullopt);

} // namespace app
