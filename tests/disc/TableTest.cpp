// The track arithmetic of a disc's table, on the tables the readers make of unusual discs.
#include "disc/Table.h"

#include <gtest/gtest.h>

#include <ostream>

using disc::Piste;
using disc::Table;

namespace {

Piste piste(int numero, int32_t index0, int32_t index1, int32_t fin, bool audio = true,
            bool preaccentuation = false) {
    Piste p;
    p.numero = numero;
    p.index0 = index0;
    p.index1 = index1;
    p.fin = fin;
    p.audio = audio;
    p.preaccentuation = preaccentuation;
    return p;
}

Table table(std::vector<Piste> pistes, int32_t leadOut, std::vector<int32_t> sessions = {}) {
    Table t;
    t.pistes = std::move(pistes);
    t.leadOut = leadOut;
    t.sessions = std::move(sessions);
    return t;
}

// What the table tells of one track (0: no track).
struct PisteAttendue {
    int numero;
    bool audible;
    int32_t finEntendue, longueur;
    int precedente, suivante;
};

// What it tells of one sector.
struct Secteur {
    int32_t lsn;
    int entendue, drapeaux; // the track heard there, the track whose flags apply
    int32_t finDeZone, premierAudio;
};

struct Cas {
    const char* nom;
    Table table;
    std::vector<int> audibles;
    int32_t finAudio;
    std::vector<PisteAttendue> pistes;
    std::vector<Secteur> secteurs;
};

void PrintTo(const Cas& c, std::ostream* os) {
    *os << c.nom;
}

int numero(const Piste* p) {
    return p ? p->numero : 0;
}

class TableDuDisque : public ::testing::TestWithParam<Cas> {};

} // namespace

TEST_P(TableDuDisque, TracksSectorsAndTheAudiosEnd) {
    const Cas& c = GetParam();
    const Table& t = c.table;
    std::vector<int> audibles;
    for (const Piste* p : t.audibles())
        audibles.push_back(p->numero);
    EXPECT_EQ(audibles, c.audibles);
    EXPECT_EQ(t.aDeLAudio(), !c.audibles.empty());
    EXPECT_EQ(t.finAudio(), c.finAudio);
    for (const PisteAttendue& a : c.pistes) {
        SCOPED_TRACE(testing::Message() << "track " << a.numero);
        const Piste* p = t.piste(a.numero);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->numero, a.numero);
        EXPECT_EQ(t.audible(*p), a.audible);
        EXPECT_EQ(t.finEntendue(*p), a.finEntendue);
        EXPECT_EQ(t.longueurEntendue(*p), a.longueur);
        EXPECT_EQ(numero(t.precedente(*p)), a.precedente);
        EXPECT_EQ(numero(t.suivante(*p)), a.suivante);
    }
    for (const Secteur& s : c.secteurs) {
        SCOPED_TRACE(testing::Message() << "sector " << s.lsn);
        EXPECT_EQ(numero(t.pisteEntendue(s.lsn)), s.entendue);
        EXPECT_EQ(numero(t.pisteDesDrapeaux(s.lsn)), s.drapeaux);
        EXPECT_EQ(t.finDeZone(s.lsn), s.finDeZone);
        EXPECT_EQ(t.premierAudio(s.lsn), s.premierAudio);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disques, TableDuDisque,
    ::testing::Values(
        // Track 2's INDEX 00 is heard at the end of track 1, under track 2's flags.
        Cas{"PregapWithIndex00",
            table({piste(1, 0, 0, 999), piste(2, 1000, 1150, 2999, true, true)}, 3000),
            {1, 2},
            3000,
            {{1, true, 1149, 1150, 0, 2}, {2, true, 2999, 1850, 1, 0}},
            {{0, 1, 1, 999, 0},
             {999, 1, 1, 999, 999},
             {1000, 1, 2, 1149, 1000},
             {1149, 1, 2, 1149, 1149},
             {1150, 2, 2, 2999, 1150},
             {2999, 2, 2, 2999, 2999},
             {3000, 2, 2, 3000, -1}}},
        // The data track and the gap before it are not heard; track 3's pregap, after data,
        // is its own silence before it starts.
        Cas{"DataTrackBetweenAudioTracks",
            table({piste(1, 0, 0, 999), piste(2, 1000, 1150, 1999, false),
                   piste(3, 2000, 2150, 2999)},
                  3000),
            {1, 3},
            3000,
            {{1, true, 999, 1000, 0, 3}, {2, false, 1999, 850, 1, 3}, {3, true, 2999, 850, 1, 0}},
            {{500, 1, 1, 999, 500},
             {1000, 1, 2, 1000, 2150},
             {1500, 1, 2, 1500, 2150},
             {2000, 1, 3, 2000, 2150},
             {2150, 3, 3, 2999, 2150}}},
        // An enhanced CD: the audio session ends 11400 sectors before the data session's
        // track, whatever the lead-out says.
        Cas{"EnhancedCdWithItsDataSessionLast",
            table({piste(1, 0, 0, 4999), piste(2, 5000, 5000, 8999),
                   piste(3, 20400, 20400, 24999, false)},
                  25000, {20400}),
            {1, 2},
            9000,
            {{1, true, 4999, 5000, 0, 2},
             {2, true, 8999, 4000, 1, 0},
             {3, false, 24999, 4600, 2, 0}},
            {{4999, 1, 1, 4999, 4999},
             {5000, 2, 2, 8999, 5000},
             {8999, 2, 2, 8999, 8999},
             {9000, 2, 2, 9000, -1},
             {20400, 2, 3, 20400, -1}}},
        // A data session too early to leave room for the gap: the audio runs to the lead-out.
        Cas{"SessionsThatAreNoDataSession",
            table({piste(1, 0, 0, 4999), piste(2, 5000, 5000, 9999, false)}, 10000, {5000}),
            {1},
            10000,
            {{1, true, 4999, 5000, 0, 0}},
            {{5000, 1, 2, 5000, -1}}},
        // Numbered from 7, with a hidden pregap before the first track's INDEX 01.
        Cas{"FirstTrackNumberedSeven",
            table({piste(7, 0, 150, 1149), piste(8, 1150, 1150, 2149), piste(9, 2150, 2150, 2999)},
                  3000),
            {7, 8, 9},
            3000,
            {{7, true, 1149, 1000, 0, 8}, {8, true, 2149, 1000, 7, 9}, {9, true, 2999, 850, 8, 0}},
            {{0, 7, 7, 1149, 150},
             {149, 7, 7, 1149, 150},
             {150, 7, 7, 1149, 150},
             {1150, 8, 8, 2149, 1150},
             {2500, 9, 9, 2999, 2500}}},
        // The last track, of a single sector, is the disc's last sector.
        Cas{"TrackAtTheDiscsLastSector",
            table({piste(1, 0, 0, 2998), piste(2, 2999, 2999, 2999)}, 3000),
            {1, 2},
            3000,
            {{1, true, 2998, 2999, 0, 2}, {2, true, 2999, 1, 1, 0}},
            {{2998, 1, 1, 2998, 2998},
             {2999, 2, 2, 2999, 2999},
             {3000, 2, 2, 3000, -1},
             {4000, 2, 2, 4000, -1}}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Table, WithoutAudioNoTrackIsHeard) {
    const Table vide;
    EXPECT_FALSE(vide.aDeLAudio());
    EXPECT_EQ(vide.pisteEntendue(0), nullptr);
    EXPECT_EQ(vide.pisteDesDrapeaux(0), nullptr);
    EXPECT_EQ(vide.premierAudio(0), -1);
    EXPECT_EQ(vide.finDeZone(42), 42);
    const Table donnees = table({piste(1, 0, 0, 999, false)}, 1000);
    EXPECT_FALSE(donnees.aDeLAudio());
    EXPECT_TRUE(donnees.audibles().empty());
    EXPECT_EQ(donnees.pisteEntendue(10), nullptr);
    EXPECT_EQ(donnees.premierAudio(0), -1);
    // An audio track that the table gives no sector is not heard either.
    const Table creuse = table({piste(1, 0, 150, 149)}, 150);
    EXPECT_FALSE(creuse.aDeLAudio());
    EXPECT_EQ(creuse.piste(2), nullptr);
}
