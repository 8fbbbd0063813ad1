// AccurateRip's checksums summed as a disc is read, with a drive's read offset: each track's sum
// takes the samples the offset shifts into it, and is the one of the track's true samples.
#include "player/Verification.h"
#include "disc/Identifiants.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

constexpr int Secteurs = 300; // each track's

// Three audio tracks back to back; the true samples of each frame are its number, mixed.
std::shared_ptr<const disc::Table> table() {
    auto t = std::make_shared<disc::Table>();
    for (int i = 0; i < 3; ++i) {
        disc::Piste p;
        p.numero = i + 1;
        p.index0 = p.index1 = i * Secteurs;
        p.fin = (i + 1) * Secteurs - 1;
        t->pistes.push_back(p);
    }
    t->leadOut = 3 * Secteurs;
    return t;
}

int16_t vrai(int64_t trame, int canal) {
    return int16_t((trame * 7919 + canal * 104729) % 65536 - 32768);
}

} // namespace

// Reads from `debut` to the disc's end with a drive's read offset.
struct Lecture {
    int decalage;
    int32_t debut = 0;
    bool depart = true; // where a pass through the disc starts, else a jump
    std::vector<int> verifiees{1, 2, 3};
};

void PrintTo(const Lecture& l, std::ostream* os) {
    *os << l.decalage;
    if (l.debut != 0)
        *os << " from sector " << l.debut;
}

class Decalage : public ::testing::TestWithParam<Lecture> {};

TEST_P(Decalage, EachTrackGetsTheChecksumsOfItsTrueSamples) {
    const int d = GetParam().decalage;
    player::Verification v;
    v.recommencer(table(), d, GetParam().depart);
    // What the drive gives: each true sample `d` frames further on.
    std::vector<int16_t> lu(size_t(24) * 588 * 2);
    std::vector<std::tuple<int, uint32_t, uint32_t>> dites;
    for (int32_t lsn = GetParam().debut; lsn < 3 * Secteurs; lsn += 24) {
        const int n = std::min(24, 3 * Secteurs - lsn);
        for (int64_t i = 0; i < int64_t(n) * 588; ++i)
            for (int c = 0; c < 2; ++c)
                lu[size_t(i) * 2 + size_t(c)] = vrai(int64_t(lsn) * 588 + i - d, c);
        v.ajouter(lsn, n, lu.data());
        for (const auto& r : v.prendre())
            dites.emplace_back(r.piste, r.v1, r.v2);
    }
    std::vector<std::tuple<int, uint32_t, uint32_t>> attendues;
    for (int piste : GetParam().verifiees) {
        const int64_t trames = int64_t(Secteurs) * 588;
        disc::SommeAccurateRip s(piste == 1, piste == 3, trames);
        std::vector<int16_t> e(size_t(trames) * 2);
        for (int64_t i = 0; i < trames; ++i)
            for (int c = 0; c < 2; ++c)
                e[size_t(i) * 2 + size_t(c)] = vrai((piste - 1) * trames + i, c);
        s.ajouter(e);
        attendues.emplace_back(piste, s.v1(), s.v2());
    }
    EXPECT_EQ(dites, attendues);
}

INSTANTIATE_TEST_SUITE_P(Lecteurs, Decalage,
                         ::testing::Values(Lecture{0}, Lecture{30}, Lecture{-30}, Lecture{667},
                                           Lecture{-1164}));
// Reads that begin past a track's start give it none, even where the offset brings its first
// sample into them.
INSTANTIATE_TEST_SUITE_P(Sauts, Decalage,
                         ::testing::Values(Lecture{0, 2, false, {2, 3}},
                                           Lecture{667, Secteurs + 1, false, {3}}));

TEST(Verification, AReadThatFailsPartWayLeavesTheTrackUntold) {
    player::Verification v;
    v.recommencer(table(), 0, true);
    std::vector<int16_t> lu(size_t(24) * 588 * 2, 100);
    std::vector<int> dites;
    for (int32_t lsn = 0; lsn < 3 * Secteurs;) {
        const int n = std::min(24, 3 * Secteurs - lsn);
        // Sector 310, in the second track, will not read: the rest of its second is skipped.
        const int lus = lsn <= 310 && 310 < lsn + n ? 310 - lsn : n;
        v.ajouter(lsn, lus, lu.data());
        for (const auto& r : v.prendre())
            dites.push_back(r.piste);
        lsn = lus < n ? lsn + lus + 75 : lsn + n;
    }
    EXPECT_EQ(dites, (std::vector<int>{1, 3}));
}
