// The player, as it plays, and --verify, reading the disc through, sum a disc's tracks alike:
// the same image fed to player::Verification as the engine feeds it and read by
// app::sommerPistes gives each track the sums made here from the image's own samples.
#include "app/Verification.h"
#include "disc/Identifiants.h"
#include "player/Disque.h"
#include "player/Verification.h"
#include "tools/DisqueTest.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace {

using Sommes = std::vector<std::tuple<int, uint32_t, uint32_t>>;

struct Cas {
    const char* nom;
    std::vector<std::string> pistes; // make-test-disc --track texts
    // The last track is data in a session of its own, as far from the audio as on a disc.
    bool sessions = false;
};

// Each audio track's sums, every sample taken `decalage` frames later from the image's
// sectors, zeros outside the disc's audio.
Sommes attendues(const testdisc::Image& image, int decalage) {
    const testdisc::Samples tout = testdisc::fromLittleEndian(image.disc);
    std::vector<const testdisc::Track*> audio;
    for (const testdisc::Track& p : image.tracks)
        if (p.audio)
            audio.push_back(&p);
    const int64_t debut = image.tracks.front().audio ? 0 : audio.front()->start * 588;
    const int64_t fin = audio.back()->end * 588;
    Sommes sommes;
    for (size_t i = 0; i < audio.size(); ++i) {
        const int64_t de = audio[i]->index1 * 588;
        const int64_t a = (i + 1 < audio.size() ? audio[i + 1]->index1 : audio[i]->end) * 588;
        testdisc::Samples s(size_t(a - de) * 2, 0);
        for (int64_t f = de; f < a; ++f)
            if (f + decalage >= debut && f + decalage < fin)
                for (size_t c = 0; c < 2; ++c)
                    s[size_t(f - de) * 2 + c] = tout[size_t(f + decalage) * 2 + c];
        disc::SommeAccurateRip somme(i == 0, i + 1 == audio.size(), a - de);
        somme.ajouter(s);
        sommes.emplace_back(int(audio[i] - image.tracks.data()) + 1, somme.v1(), somme.v2());
    }
    return sommes;
}

// As the engine feeds it: from the first audio sector to the last, 24 sectors at a time,
// each read stopping where the track or its flags change.
Sommes joue(player::Disque& disque, const disc::Table& table, int decalage) {
    player::Verification v;
    v.recommencer(std::make_shared<const disc::Table>(table), decalage, true);
    std::vector<uint8_t> tampon(size_t(24) * disc::OctetsParSecteur);
    Sommes sommes;
    for (int32_t lsn = table.premierAudio(0); lsn >= 0;) {
        const int n = std::min(24, table.finDeZone(lsn) - lsn + 1);
        const int lus = disque.lire(lsn, n, tampon.data());
        v.ajouter(lsn, lus, reinterpret_cast<const int16_t*>(tampon.data()));
        for (const auto& r : v.prendre())
            sommes.emplace_back(r.piste, r.v1, r.v2);
        lsn = table.premierAudio(lsn + n);
    }
    return sommes;
}

Sommes verifie(player::Disque& disque, const disc::Table& table, int decalage) {
    Sommes sommes;
    for (const app::SommesPiste& s : app::sommerPistes(disque, table, decalage))
        if (s.lue)
            sommes.emplace_back(s.numero, s.v1, s.v2);
    return sommes;
}

} // namespace

TEST(Sommes, ThePlayerAndTheCheckSumEachDiscAlike) {
    const Cas cas[] = {
        {"audio", {"audio:8:440", "audio:7:660,index0=1", "audio:9:880"}},
        // The first audio track's pregap, held in the file, is read; the data is not.
        {"leading data", {"data:4", "audio:8:440,index0=2", "audio:7:660"}},
        // The audio session, then the data session 11400 sectors on.
        {"enhanced", {"audio:8:440", "audio:7:660", "data:4"}, true},
        {"one track", {"audio:10:440"}},
    };
    for (const Cas& c : cas) {
        QTemporaryDir dossier;
        std::vector<testdisc::Track> pistes;
        for (const std::string& p : c.pistes) {
            pistes.emplace_back();
            ASSERT_TRUE(testdisc::parseTrack(p, pistes.back())) << p;
        }
        if (c.sessions)
            pistes.back().pregap = disc::EcartDeSession;
        const std::string chemin = QFile::encodeName(dossier.filePath("disque.cue")).toStdString();
        const testdisc::Image image = testdisc::writeImage(chemin, pistes);
        ASSERT_TRUE(image.errors.empty()) << c.nom;
        player::Disque disque;
        ASSERT_TRUE(disque.ouvrir(QString::fromStdString(chemin))) << c.nom;
        disc::Table table = disque.table();
        if (c.sessions) {
            table.sessions.push_back(table.pistes.back().index1);
            ASSERT_EQ(table.finAudio(), int32_t(image.tracks.back().start)) << c.nom;
        }
        for (int decalage : {0, 6, 667, -1164}) {
            SCOPED_TRACE(::testing::Message() << c.nom << ", offset " << decalage);
            const Sommes voulues = attendues(image, decalage);
            EXPECT_EQ(verifie(disque, table, decalage), voulues);
            EXPECT_EQ(joue(disque, table, decalage), voulues);
        }
    }
}
