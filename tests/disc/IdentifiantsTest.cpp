// The disc's identifiers from tables written here, the checksums against whipper's own tool,
// and AccurateRip answers good and bad.
#include "disc/Identifiants.h"
#include "tests/disc/Fixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <memory>

using namespace fixtures;
using namespace disc;

namespace {

struct Debut {
    int32_t lsn;
    bool audio = true;
};

// Tracks numbered from 1, each ending where the next starts; data after audio in a session
// of its own.
Table disque(std::vector<Debut> debuts, int32_t leadOut) {
    Table t;
    t.leadOut = leadOut;
    for (size_t i = 0; i < debuts.size(); ++i) {
        Piste p;
        p.numero = int(i) + 1;
        p.index0 = p.index1 = debuts[i].lsn;
        p.fin = (i + 1 < debuts.size() ? debuts[i + 1].lsn : leadOut) - 1;
        p.audio = debuts[i].audio;
        if (!p.audio && i > 0)
            t.sessions.push_back(p.index1);
        t.pistes.push_back(p);
    }
    return t;
}

// The disc of MusicBrainz's own example: six tracks, lead-out at LSN 95312.
const std::vector<Debut> Exemple{{0}, {15213}, {32164}, {46442}, {63264}, {80339}};

template <class T> std::vector<T> plus(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(MusicBrainz, DiscIdOfEachKindOfDisc) {
    const struct {
        const char* nom;
        Table table;
        const char* id; // null: none
        const char* toc;
    } cas[] = {
        // The example of MusicBrainz's documentation.
        {"audio", disque(Exemple, 95312), "49HHV7Eb8UKF3aQiNmu1GR8vKTY-",
         "1+6+95462+150+15363+32314+46592+63414+80489"},
        // Its audio session then a data session: the audio ends 11400 sectors before the data
        // track, where the example's lead-out is, so the ID is the example's.
        {"enhanced", disque(plus<Debut>(Exemple, {{95312 + 11400, false}}), 130000),
         "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", "1+6+95462+150+15363+32314+46592+63414+80489"},
        // Its first track data: libdiscid keeps a leading data track (MusicBrainz numbers
        // a release's tracks from 1), so the ID is the example's, track 1 included.
        {"mixed mode",
         disque(plus<Debut>({{0, false}}, {Exemple.begin() + 1, Exemple.end()}), 95312),
         "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", "1+6+95462+150+15363+32314+46592+63414+80489"},
        // Three sessions, the second audio as well: the audio ends 11400 sectors before the
        // data track that opens the last one, as libdiscid counts it.
        {"three sessions",
         [] {
             Table t = disque(plus<Debut>(Exemple, {{106712}, {130000, false}}), 140000);
             t.sessions.insert(t.sessions.begin(), 106712);
             return t;
         }(),
         "PPUxSaBeW.plbQ1_ja1vPq6.LBw-", "1+7+118750+150+15363+32314+46592+63414+80489+106862"},
        // Its audio session, then two data sessions: the audio ends before the first of them.
        {"two data sessions",
         [] {
             Table t =
                 disque(plus<Debut>(Exemple, {{95312 + 11400, false}, {130000, false}}), 140000);
             t.sessions = {95312 + 11400, 130000};
             return t;
         }(),
         "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", "1+6+95462+150+15363+32314+46592+63414+80489"},
        {"data only", disque({{0, false}}, 20000), nullptr, nullptr},
        {"track number past 99",
         [] {
             Table t = disque({{0}}, 20000);
             t.pistes[0].numero = 100;
             return t;
         }(),
         nullptr, nullptr},
        {"empty", Table{}, nullptr, nullptr},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const auto id = identifiantMusicBrainz(c.table);
        if (!c.id) {
            EXPECT_FALSE(id);
            continue;
        }
        ASSERT_TRUE(id);
        EXPECT_EQ(id->id, c.id);
        EXPECT_EQ(id->toc, c.toc);
        const std::string soumission = id->soumission;
        EXPECT_NE(soumission.find("musicbrainz.org/cdtoc/attach?"), std::string::npos)
            << soumission;
        EXPECT_NE(soumission.find(std::string("id=") + c.id), std::string::npos) << soumission;
        EXPECT_NE(soumission.find(std::string("toc=") + c.toc), std::string::npos) << soumission;
    }
}

// id1 = sum of the audio tracks' LSNs + lead-out; id2 = sum of max(LSN, 1) x track number
// over the audio tracks + lead-out x (last track number + 1); cddb = (sum over every track of
// the digit sums of its start's seconds, with 150 sectors of lead-in) % 255 << 24 | (lead-out
// seconds - first track's seconds) << 8 | number of tracks. Path: the last three hex digits
// of id1, last first.
TEST(AccurateRip, IdentifiersAndPathOfEachKindOfDisc) {
    const struct {
        const char* nom;
        Table table;
        const char* chemin;
    } cas[] = {
        // id1 = 0+15213+32164+46442+63264+80339+95312 = 332734 = 0x513be
        // id2 = 1+30426+96492+185768+316320+482034+95312x7 = 1778225 = 0x1b2231
        // seconds 2, 204, 430, 621, 845, 1073: digits 2+6+7+9+17+11 = 52 = 0x34;
        // 95462/75 = 1272, 1272-2 = 1270 = 0x4f6; 6 tracks.
        {"audio", disque(Exemple, 95312),
         "/accuraterip/e/b/3/dBAR-006-000513be-001b2231-3404f606.bin"},
        // Data track 7 at 106712, lead-out 120000:
        // id1 = 237422+120000 = 357422 = 0x5742e; id2 = 1111041+120000x8 = 2071041 = 0x1f9a01
        // 106862/75 = 1424: 52+11 = 63 = 0x3f; 120150/75 = 1602, -2 = 1600 = 0x640; 7 tracks.
        {"enhanced", disque(plus<Debut>(Exemple, {{106712, false}}), 120000),
         "/accuraterip/e/2/4/dBAR-006-0005742e-001f9a01-3f064007.bin"},
        // Track 1 data at 0: left out of id2's max(0, 1) x 1, so id2 = 1778224; the cddb
        // counts it as the audio disc's first track.
        {"mixed mode",
         disque(plus<Debut>({{0, false}}, {Exemple.begin() + 1, Exemple.end()}), 95312),
         "/accuraterip/e/b/3/dBAR-005-000513be-001b2230-3404f606.bin"},
        // id1 = 20000 = 0x4e20; id2 = 1 + 20000x2 = 40001 = 0x9c41;
        // digits 2; 20150/75 = 268, -2 = 266 = 0x10a; 1 track.
        {"one track", disque({{0}}, 20000),
         "/accuraterip/0/2/e/dBAR-001-00004e20-00009c41-02010a01.bin"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const auto ids = identifiantsAccurateRip(c.table);
        ASSERT_TRUE(ids);
        EXPECT_EQ(cheminAccurateRip(*ids), c.chemin);
    }
    EXPECT_FALSE(identifiantsAccurateRip(disque({{0, false}}, 20000)));
    EXPECT_FALSE(identifiantsAccurateRip(Table{}));
}

namespace {

std::string executer(const std::string& commande) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(popen(commande.c_str(), "r"), pclose);
    std::string sortie;
    char tampon[256];
    while (f && fgets(tampon, sizeof tampon, f.get()))
        sortie += tampon;
    return sortie;
}

} // namespace

// whipper's accuraterip-checksum is the reference: tracks first, middle, last and alone, of
// odd lengths, fed in blocks that do not fall on sectors.
TEST(AccurateRip, ChecksumsAsWhippersTool) {
    const std::string outil = "/usr/bin/accuraterip-checksum";
    ASSERT_EQ(access(outil.c_str(), X_OK), 0) << "install whipper";
    const struct {
        int piste, total, secteurs;
    } cas[] = {{1, 3, 13}, {2, 3, 3}, {3, 3, 11}, {1, 1, 12}};
    Dossier dossier;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.piste);
        SCOPED_TRACE(c.total);
        const std::vector<int16_t> s = sons(c.piste * 7 + c.total, c.secteurs);
        const std::string wav = dossier / "piste.wav";
        ASSERT_TRUE(ecrireSon(wav, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        SommeAccurateRip somme(c.piste == 1, c.piste == c.total, int64_t(s.size() / 2));
        for (size_t i = 0; i < s.size(); i += 1234)
            somme.ajouter(std::span(s).subspan(i, std::min<size_t>(1234, s.size() - i)));
        const std::string arguments =
            " " + wav + " " + std::to_string(c.piste) + " " + std::to_string(c.total);
        char attendu[16];
        std::snprintf(attendu, sizeof attendu, "%08X\n", somme.v1());
        EXPECT_EQ(executer(outil + " --accuraterip-v1" + arguments), attendu);
        std::snprintf(attendu, sizeof attendu, "%08X\n", somme.v2());
        EXPECT_EQ(executer(outil + " --accuraterip-v2" + arguments), attendu);
    }
}

namespace {

void le32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        o.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> bloc(const IdentifiantsAccurateRip& ids, const PressageAccurateRip& p) {
    std::vector<uint8_t> o{uint8_t(p.size())};
    le32(o, ids.id1);
    le32(o, ids.id2);
    le32(o, ids.cddb);
    for (const PisteAccurateRip& e : p) {
        o.push_back(uint8_t(e.confiance));
        le32(o, e.somme);
        le32(o, e.somme450);
    }
    return o;
}

} // namespace

TEST(AccurateRip, AnswersReadWithEveryLengthChecked) {
    const IdentifiantsAccurateRip disque{0x513be, 0x1b2231, 0x3404f606, 2};
    const PressageAccurateRip a{{200, 0xdeadbeef, 0x01020304}, {3, 0x80000001, 0xfffffffe}};
    const PressageAccurateRip b{{7, 0x11111111, 0x22222222}, {9, 0x33333333, 0x44444444}};
    IdentifiantsAccurateRip autre = disque;
    autre.id2 ^= 0x100;
    IdentifiantsAccurateRip autreCddb = disque;
    autreCddb.cddb ^= 0x100;
    IdentifiantsAccurateRip troisPistes = disque;
    troisPistes.pistesAudio = 3;
    const auto bon = bloc(disque, a);
    auto tronque = bon;
    tronque.pop_back();
    const struct {
        const char* nom;
        std::vector<uint8_t> reponse;
        std::vector<PressageAccurateRip> attendus;
    } cas[] = {
        {"one chunk, the disc's", bon, {a}},
        {"the second chunk the disc's", plus(bloc(autre, b), bon), {a}},
        {"two chunks the disc's", plus(bon, bloc(disque, b)), {a, b}},
        {"another disc's", bloc(autre, a), {}},
        {"another track count", bloc(troisPistes, {a[0], a[1], b[0]}), {}},
        {"the disc's but for its CDDB identifier", bloc(autreCddb, a), {}},
        {"truncated", tronque, {}},
        {"truncated in the header", std::vector<uint8_t>(bon.begin(), bon.begin() + 10), {}},
        {"a byte too many", plus<uint8_t>(bon, {0}), {}},
        {"a whole header too many", plus(bon, std::vector<uint8_t>(13, 0)), {}},
        {"a track count past the end",
         plus<uint8_t>({255}, std::vector<uint8_t>(bon.begin() + 1, bon.end())),
         {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(lireReponseAccurateRip(c.reponse, disque), c.attendus);
    }
}
