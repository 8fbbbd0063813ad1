#pragma once
// vorlak --verify: each disc read as fast as it goes, its audio tracks' AccurateRip checksums
// compared with the copies in the database, and a table printed. No window, no sound server.
#include "disc/Table.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <cstdio>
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
std::vector<SommesPiste> sommerPistes(player::Disque& disque, const disc::Table& table,
                                      int decalage, std::atomic<int64_t>* faites = nullptr);

// Checks the drive-list entries (images' paths, drives' devices) one after the other, with
// the settings file's switch and read offset: a table each on `sortie`, a progress bar on
// `progres` when given. Returns the exit status: 0 when every audio track is accurate, 1
// when one differs, 2 when a disc is not in the database or cannot be checked.
int verifier(const QStringList& entrees, std::FILE* sortie, std::FILE* progres);

} // namespace app
