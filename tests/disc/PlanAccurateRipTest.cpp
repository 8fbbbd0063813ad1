// Where each track's AccurateRip sums take their samples for a drive's read offset, on each
// kind of disc, and the sums made from read positions fed in pieces and runs.
#include "disc/PlanAccurateRip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

using namespace disc;

namespace disc {
// Readable values in failure messages.
void PrintTo(const Plage& p, std::ostream* os) {
    *os << '[' << p.debut << ", " << p.fin << ')';
}
void PrintTo(const SommePisteAccurateRip& s, std::ostream* os) {
    *os << "track " << s.piste << ' ' << std::hex << s.v1 << ' ' << s.v2 << std::dec;
}
} // namespace disc

namespace {

constexpr int64_t T = TramesParSecteur;

struct Debut {
    int32_t index0, index1, fin;
    bool audio = true;
};

Table table(const std::vector<Debut>& debuts, int32_t leadOut, std::vector<int32_t> sessions = {}) {
    Table t;
    for (size_t i = 0; i < debuts.size(); ++i) {
        Piste p;
        p.numero = int(i) + 1;
        p.index0 = debuts[i].index0;
        p.index1 = debuts[i].index1;
        p.fin = debuts[i].fin;
        p.audio = debuts[i].audio;
        t.pistes.push_back(p);
    }
    t.leadOut = leadOut;
    t.sessions = std::move(sessions);
    return t;
}

// Every read position of the disc holds a frame of its own, data tracks and gaps included, so
// that a frame taken from the wrong place shows.
void trame(int64_t x, int16_t* e) {
    const uint64_t h = uint64_t(x + 1000003) * 0x9E3779B97F4A7C15ull;
    e[0] = int16_t(h >> 40);
    e[1] = int16_t(h >> 20);
}

std::vector<int16_t> trames(int64_t de, int64_t a) {
    std::vector<int16_t> e(size_t(a - de) * 2);
    for (int64_t x = de; x < a; ++x)
        trame(x, &e[size_t(x - de) * 2]);
    return e;
}

struct Attendue {
    int numero;
    int32_t index1, secteurs; // heard, as AccurateRip counts it
};

struct Disque {
    const char* nom;
    Table table;
    int32_t lisibleDe, lisibleA; // sectors
    std::vector<Attendue> pistes;
};

const std::vector<Disque>& disques() {
    static const std::vector<Disque> liste{
        // Track 2's pregap is heard as the end of track 1.
        {"three tracks",
         table({{0, 0, 289}, {290, 300, 599}, {600, 600, 899}}, 900),
         0,
         900,
         {{1, 0, 300}, {2, 300, 300}, {3, 600, 300}}},
        // The first audio track's pregap, after the data, is audio a drive returns; the data
        // is not, even where an offset reaches into it.
        {"leading data",
         table({{0, 0, 207, false}, {208, 210, 509}, {510, 510, 809}}, 810),
         208,
         810,
         {{2, 210, 300}, {3, 510, 300}}},
        // The audio session ends 11400 sectors before the data session.
        {"enhanced",
         table({{0, 0, 299}, {300, 300, 599}, {12000, 12000, 12299, false}}, 12300, {12000}),
         0,
         600,
         {{1, 0, 300}, {2, 300, 600 - 300}}},
        // Data in the same session after a gap: the audio ends where the table says.
        {"trailing data, one session",
         table({{0, 0, 299}, {300, 300, 449}, {600, 600, 899, false}}, 900),
         0,
         450,
         {{1, 0, 300}, {2, 300, 150}}},
        {"one track", table({{0, 0, 299}}, 300), 0, 300, {{1, 0, 300}}},
    };
    return liste;
}

// The sums of a track made here: its frames from its start shifted by the offset, zeros
// outside the readable stretch.
SommePisteAccurateRip attendues(const Disque& d, size_t i, int decalage) {
    const Attendue& a = d.pistes[i];
    const int64_t n = int64_t(a.secteurs) * T;
    SommeAccurateRip s(i == 0, i + 1 == d.pistes.size(), n);
    std::vector<int16_t> e(size_t(n) * 2, 0);
    for (int64_t j = 0; j < n; ++j) {
        const int64_t x = a.index1 * T + decalage + j;
        if (x >= d.lisibleDe * T && x < d.lisibleA * T)
            trame(x, &e[size_t(j) * 2]);
    }
    s.ajouter(e);
    return {a.numero, s.v1(), s.v2()};
}

// Feeds [de, a) in pieces of `morceau` frames.
void nourrir(SommateurAccurateRip& s, int64_t de, int64_t a, int64_t morceau) {
    for (int64_t x = de; x < a; x += morceau) {
        const std::vector<int16_t> e = trames(x, std::min(a, x + morceau));
        s.ajouter(x, e);
    }
}

const int Decalages[] = {0, 6, 667, -1164, -5000, 3000};

} // namespace

TEST(PlanAccurateRip, EachTrackTakesItsFramesShiftedAndZerosOutsideTheAudio) {
    for (const Disque& d : disques())
        for (int decalage : Decalages) {
            SCOPED_TRACE(::testing::Message() << d.nom << ", offset " << decalage);
            const PlanAccurateRip plan(d.table, decalage);
            EXPECT_EQ(plan.lisible(), (Plage{d.lisibleDe * T, d.lisibleA * T}));
            ASSERT_EQ(plan.pistes().size(), d.pistes.size());
            for (size_t i = 0; i < d.pistes.size(); ++i) {
                const Attendue& a = d.pistes[i];
                const PlanAccurateRip::Piste& p = plan.pistes()[i];
                EXPECT_EQ(p.numero, a.numero);
                EXPECT_EQ(p.rang, i);
                EXPECT_EQ(p.lecture,
                          (Plage{a.index1 * T + decalage, (a.index1 + a.secteurs) * T + decalage}));
            }
            std::vector<SommePisteAccurateRip> voulues;
            for (size_t i = 0; i < d.pistes.size(); ++i)
                voulues.push_back(attendues(d, i, decalage));
            // Fed only the readable stretch, in pieces of any size, or well past both of its
            // ends: what lies outside is zeros either way.
            const int64_t A = d.lisibleDe * T, B = d.lisibleA * T;
            const struct {
                int64_t de, a, morceau;
            } lectures[] = {
                {A, B, 24 * T}, {A, B, 1000}, {A, B, B - A}, {A - 9000, B + 9000, 4321}};
            for (const auto& l : lectures) {
                SCOPED_TRACE(::testing::Message() << "pieces of " << l.morceau << " from " << l.de);
                SommateurAccurateRip s(plan);
                nourrir(s, l.de, l.a, l.morceau);
                EXPECT_EQ(s.prendre(), voulues);
            }
        }
}

TEST(PlanAccurateRip, OnlyATrackWhoseCountedFramesCameInOneRunIsSummed) {
    // Three tracks of 300 sectors read with a +667 offset: the first counts from read
    // position 667 + 2939, the last ends 2940 frames before 900 x 588 + 667.
    const Disque& d = disques().front();
    constexpr int64_t B = 900 * T;
    struct Morceau {
        int64_t de, a;
        bool rompre = false; // the run is ended before it
    };
    const struct {
        const char* nom;
        std::vector<Morceau> lu;
        std::vector<int> sommees;
    } cas[] = {
        {"the whole disc", {{0, B}}, {1, 2, 3}},
        {"from the first track's first counted frame", {{3606, B}}, {1, 2, 3}},
        {"from the frame after it", {{3607, B}}, {2, 3}},
        {"a gap in the second track", {{0, 400 * T}, {401 * T, B}}, {1, 3}},
        {"the run ended in the second track", {{0, 400 * T}, {400 * T, B, true}}, {1, 3}},
        {"back to the second track's start", {{0, 350 * T}, {300 * T, B}}, {1, 2, 3}},
        {"short of the last track's left-out frames", {{0, B - 2273}}, {1, 2, 3}},
        {"short of its last counted frame", {{0, B - 2274}}, {1, 2}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        SommateurAccurateRip s(PlanAccurateRip(d.table, 667));
        std::vector<int> sommees;
        for (const Morceau& m : c.lu) {
            if (m.rompre)
                s.rompre();
            nourrir(s, m.de, m.a, 24 * T);
            for (const SommePisteAccurateRip& r : s.prendre()) {
                EXPECT_EQ(r, attendues(d, size_t(r.piste - 1), 667));
                sommees.push_back(r.piste);
            }
        }
        EXPECT_EQ(sommees, c.sommees);
    }
}
