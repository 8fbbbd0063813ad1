// A drive's read offset found from the frames a player reads, against AccurateRip answers
// made here from an image's own checksums: the frames fed are those a drive with the offset
// returns, read position p holding the disc's frame p - N.
#include "disc/DetectionDecalage.h"
#include "disc/ImageDisque.h"
#include "tests/disc/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

using namespace disc;

namespace disc {
void PrintTo(const DetectionDecalage::Candidat& c, std::ostream* os) {
    *os << c.decalage << " (" << c.voix << " votes)";
}
} // namespace disc

namespace {

constexpr int64_t T = TramesParSecteur;

struct Image {
    Image() {
        std::vector<testdisc::Track> pistes;
        for (const char* p :
             {"audio:7:440", "audio:8:550", "audio:7.5:660,index0=1", "audio:9:770"}) {
            pistes.emplace_back();
            EXPECT_TRUE(testdisc::parseTrack(p, pistes.back()));
        }
        const testdisc::Image image = testdisc::writeImage(dossier / "disque.cue", pistes);
        std::string raison;
        const auto lue = ImageDisque::ouvrir(dossier / "disque.cue", raison);
        EXPECT_TRUE(lue) << raison;
        table = lue->table();
        disque = testdisc::fromLittleEndian(image.disc);
    }
    uint32_t F(int64_t f) const {
        if (f < 0 || f >= int64_t(disque.size() / 2))
            return 0;
        return uint32_t(uint16_t(disque[size_t(f) * 2])) |
               uint32_t(uint16_t(disque[size_t(f) * 2 + 1])) << 16;
    }
    int64_t debut(size_t rang) const { return table.audibles()[rang]->index1 * T; }
    // The checksum of the track's sector 450, its frames taken `ecart` frames further on.
    uint32_t s450(size_t rang, int64_t ecart) const {
        uint32_t s = 0;
        for (int64_t k = 1; k <= T; ++k)
            s += uint32_t(k) * F(debut(rang) + 450 * T + ecart + k - 1);
        return s;
    }
    uint32_t v1(size_t rang) const {
        const auto audibles = table.audibles();
        const int64_t n = table.longueurEntendue(*audibles[rang]) * T;
        SommeAccurateRip s(rang == 0, rang + 1 == audibles.size(), n);
        s.ajouter(std::span(disque).subspan(size_t(debut(rang)) * 2, size_t(n) * 2));
        return s.v1();
    }

    fixtures::Dossier dossier;
    Table table;
    std::vector<int16_t> disque; // every frame from LSN 0 to the lead-out
};

const Image& image() {
    static const Image i;
    return i;
}

constexpr size_t Pistes = 4;
constexpr int Faux = 1000; // how far from the drive's offset a wrong match is made

enum class Reponse {
    Vraie,
    // Another pressing whose sector 450 matches for the first three tracks at a wrong offset,
    // beside the true one, which gives sector 450 of the last track only.
    FausseEnPlus,
    FausseSeule, // that other pressing alone
    // The true sector 450 of every track, but a whole track's sum for the last one only.
    SommeDeLaDerniere,
    SansSecteur450DeLaPremiere, // the first track's sector 450 is not given (zero)
    Autre,                      // another disc's
};

std::vector<PressageAccurateRip> reponse(Reponse r) {
    const Image& i = image();
    PressageAccurateRip vraie, fausse, autre;
    for (size_t p = 0; p < Pistes; ++p) {
        vraie.push_back({2, i.v1(p), i.s450(p, 0)});
        // What the drive shows at the wrong offset holds the disc's frames that much away.
        fausse.push_back({5, 0x1234567u + uint32_t(p), p < 3 ? i.s450(p, -Faux) : 0});
        autre.push_back({3, 0xabcdefu + uint32_t(p), 0x7654321u + uint32_t(p)});
    }
    switch (r) {
    case Reponse::Vraie:
        return {vraie};
    case Reponse::FausseEnPlus:
        for (size_t p = 0; p < 3; ++p)
            vraie[p].somme450 = 0;
        return {fausse, vraie};
    case Reponse::FausseSeule:
        return {fausse};
    case Reponse::SommeDeLaDerniere:
        for (size_t p = 0; p < 3; ++p)
            vraie[p].somme = 0;
        return {vraie};
    case Reponse::SansSecteur450DeLaPremiere:
        vraie[0].somme450 = 0;
        return {vraie};
    case Reponse::Autre:
        return {autre};
    }
    return {};
}

// Read positions fed in order, in sectors from a track's INDEX 01; `fin` past the disc's end
// reads to it.
struct Lecture {
    size_t piste;
    int32_t de;
    size_t pisteFin;
    int32_t a;
    bool rompre = false; // the run is ended before
};

constexpr int32_t Tout = 100000;
const std::vector<bool> Premiere{true, false, false, false};

struct Cas {
    const char* nom;
    int decalage; // the drive's
    Reponse reponse = Reponse::Vraie;
    std::vector<Lecture> lu = {{0, 0, Pistes - 1, Tout}};
    int64_t morceau = 24 * T;
    int portee = DetectionDecalage::PorteeParDefaut;
    bool plusTard = false; // the answer comes after the reading
    int abimee = -1;       // the track whose sector 450 reads wrong
    bool muette = false;   // as silence, all around it
    std::optional<int> trouve = std::nullopt;
    std::vector<DetectionDecalage::Candidat> premiers = {}; // the candidates in front
    std::vector<bool> vues = std::vector<bool>(Pistes, true);
};

void PrintTo(const Cas& c, std::ostream* os) {
    *os << c.nom;
}

class Detection : public ::testing::TestWithParam<Cas> {};

} // namespace

TEST_P(Detection, FindsTheOffsetThatWholeTracksConfirm) {
    const Cas& c = GetParam();
    const Image& i = image();
    const int N = c.decalage;
    DetectionDecalage d(
        i.table, c.plusTard ? std::vector<PressageAccurateRip>{} : reponse(c.reponse), c.portee);
    const int64_t finDisque = int64_t(i.disque.size() / 2);
    for (const Lecture& l : c.lu) {
        const int64_t de = i.debut(l.piste) + l.de * T;
        const int64_t a = std::min(finDisque, i.debut(l.pisteFin) + int64_t(l.a) * T);
        // As the drive returns them: zeros past the disc's ends.
        std::vector<int16_t> lues(size_t(a - de) * 2);
        for (int64_t p = de; p < a; ++p) {
            const uint32_t f = i.F(p - N);
            lues[size_t(p - de) * 2] = int16_t(f & 0xffff);
            lues[size_t(p - de) * 2 + 1] = int16_t(f >> 16);
        }
        if (c.abimee >= 0) {
            const int64_t secteur = i.debut(size_t(c.abimee)) + 450 * T + N;
            const int64_t autour = c.muette ? c.portee + T : 0;
            for (int64_t p = std::max(de, secteur + 100 - autour);
                 p < std::min(a, secteur + 110 + autour); ++p)
                if (c.muette)
                    lues[size_t(p - de) * 2] = lues[size_t(p - de) * 2 + 1] = 0;
                else
                    lues[size_t(p - de) * 2] ^= 0x0101;
        }
        if (l.rompre)
            d.rompre();
        for (int64_t p = de; p < a; p += c.morceau)
            d.ajouter(p, std::span(lues).subspan(size_t(p - de) * 2,
                                                 size_t(std::min(c.morceau, a - p)) * 2));
    }
    if (c.plusTard)
        d.pressages(reponse(c.reponse));
    EXPECT_EQ(d.decalage(), c.trouve);
    const auto candidats = d.candidats();
    ASSERT_GE(candidats.size(), c.premiers.size());
    EXPECT_EQ(std::vector(candidats.begin(), candidats.begin() + ptrdiff_t(c.premiers.size())),
              c.premiers);
    if (c.premiers.empty()) {
        EXPECT_TRUE(candidats.empty());
    }
    EXPECT_EQ(d.fenetresVues(), c.vues);
}

INSTANTIATE_TEST_SUITE_P(
    Disques, Detection,
    ::testing::Values(
        // Settled at the first track's end: nothing more is looked at.
        Cas{.nom = "+6", .decalage = 6, .trouve = 6, .premiers = {{6, 1}}, .vues = Premiere},
        Cas{.nom = "+667",
            .decalage = 667,
            .trouve = 667,
            .premiers = {{667, 1}},
            .vues = Premiere},
        Cas{.nom = "-1164",
            .decalage = -1164,
            .trouve = -1164,
            .premiers = {{-1164, 1}},
            .vues = Premiere},
        Cas{.nom = "pieces that are not sectors",
            .decalage = 667,
            .morceau = 1001,
            .trouve = 667,
            .premiers = {{667, 1}},
            .vues = Premiere},
        Cas{.nom = "the answer comes after the reading",
            .decalage = -1164,
            .plusTard = true,
            .trouve = -1164,
            .premiers = {{-1164, 4}}},
        // The first track's window is seen, and matches nowhere; its whole sum neither.
        Cas{.nom = "a damaged sector 450",
            .decalage = 667,
            .abimee = 0,
            .trouve = 667,
            .premiers = {{667, 1}},
            .vues = {true, true, false, false}},
        // A sum of zero is no sum: silence there matches nothing.
        Cas{.nom = "a silent sector 450 that the answer does not give",
            .decalage = 667,
            .reponse = Reponse::SansSecteur450DeLaPremiere,
            .abimee = 0,
            .muette = true,
            .trouve = 667,
            .premiers = {{667, 1}},
            .vues = {true, true, false, false}},
        // The wrong offset has more votes: no whole track agrees with it.
        Cas{.nom = "a pressing matching at a wrong offset",
            .decalage = 667,
            .reponse = Reponse::FausseEnPlus,
            .trouve = 667,
            .premiers = {{667 - Faux, 3}, {667, 1}}},
        Cas{.nom = "only a pressing matching at a wrong offset",
            .decalage = 667,
            .reponse = Reponse::FausseSeule,
            .trouve = std::nullopt,
            .premiers = {{667 - Faux, 3}}},
        Cas{.nom = "another disc's answer", .decalage = 667, .reponse = Reponse::Autre},
        Cas{.nom = "beyond the range looked at", .decalage = -1164, .portee = 1000},
        Cas{.nom = "a run starting in the second track",
            .decalage = 667,
            .lu = {{1, 470, Pistes - 1, Tout}},
            .trouve = 667,
            .premiers = {{667, 1}},
            .vues = {false, false, true, false}},
        // Its sector 450 is seen, not its end.
        Cas{.nom = "stopped in the first track",
            .decalage = 667,
            .lu = {{0, 0, 0, 470}},
            .trouve = std::nullopt,
            .premiers = {{667, 1}},
            .vues = {true, false, false, false}},
        Cas{.nom = "a jump from the first track to the third",
            .decalage = -1164,
            .lu = {{0, 0, 0, 470}, {2, 470, Pistes - 1, Tout}},
            .trouve = -1164,
            .premiers = {{-1164, 2}},
            .vues = {true, false, false, true}},
        // Only the last track's whole sum is known: the run must hold all of it.
        Cas{.nom = "the last track read whole",
            .decalage = 667,
            .reponse = Reponse::SommeDeLaDerniere,
            .trouve = 667,
            .premiers = {{667, 4}}},
        Cas{.nom = "the last track read in two runs",
            .decalage = 667,
            .reponse = Reponse::SommeDeLaDerniere,
            .lu = {{0, 0, 3, 300}, {3, 300, Pistes - 1, Tout, true}},
            .trouve = std::nullopt,
            .premiers = {{667, 4}}}),
    [](const ::testing::TestParamInfo<Cas>& i) { return std::to_string(i.index); });
