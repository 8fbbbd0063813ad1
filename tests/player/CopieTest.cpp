// A disc copied by the copy engine, its files decoded back by flac: every image layout, a
// drive read with an offset, sectors that read wrong before they read right or never read
// the same, a hidden track, a cancel and a destination that refuses the files.
#include "player/Copie.h"
#include "disc/FeuilleCopie.h"
#include "player/Disque.h"
#include "tools/DisqueTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr int64_t T = 588;

// An image read as a drive with a read offset reads it: the disc's frame f at read position
// f + decalage, zeros off the disc; some sectors read wrong a few times or at every read.
class LecteurSimule : public player::Disque {
  public:
    LecteurSimule(std::string disque, int decalage)
        : disque_(std::move(disque)), decalage_(decalage) {}
    bool lecteur() const override { return true; }

    std::map<int32_t, int> faux; // sector: wrong reads left
    std::map<int32_t, bool> instables;
    std::map<int32_t, int> lectures;    // reads of each sector
    std::function<void(int32_t)> avant; // called before each read

  protected:
    bool lireSecteurs(int32_t lsn, int n, uint8_t* tampon) override {
        if (avant)
            avant(lsn);
        const int64_t trames = int64_t(disque_.size()) / 4;
        for (int64_t rp = lsn * T; rp < (lsn + n) * T; ++rp) {
            const int64_t f = rp - decalage_;
            uint8_t* o = tampon + (rp - lsn * T) * 4;
            if (f >= 0 && f < trames)
                std::memcpy(o, disque_.data() + f * 4, 4);
            else
                std::memset(o, 0, 4);
        }
        for (int i = 0; i < n; ++i) {
            const int32_t s = lsn + i;
            const int fois = ++lectures[s];
            auto mauvais = faux.find(s);
            const bool altere =
                instables.count(s) || (mauvais != faux.end() && mauvais->second > 0);
            if (mauvais != faux.end() && mauvais->second > 0)
                --mauvais->second;
            if (altere)
                for (int k = 0; k < 2352; k += 97)
                    tampon[size_t(i) * 2352 + size_t(k)] ^= uint8_t(fois);
        }
        return true;
    }

  private:
    std::string disque_;
    int decalage_;
};

struct Image {
    explicit Image(const std::vector<std::string>& pistes, const std::string& disposition = "bin") {
        std::vector<testdisc::Track> t;
        for (const std::string& p : pistes) {
            t.emplace_back();
            EXPECT_TRUE(testdisc::parseTrack(p, t.back())) << p;
        }
        image = testdisc::writeImage(dossier.filePath(QStringLiteral("disque.cue")).toStdString(),
                                     t, 1, disposition);
        EXPECT_TRUE(image.errors.empty());
        chemin =
            dossier.filePath(QString::fromLatin1(disposition.starts_with("toc")   ? "disque.toc"
                                                 : disposition.starts_with("nrg") ? "disque.nrg"
                                                                                  : "disque.cue"));
    }
    QTemporaryDir dossier;
    QString chemin;
    testdisc::Image image;
};

// The samples a file must hold: the disc's frames, zeros where the read positions fall
// outside the disc's audio.
std::vector<int16_t> attendus(const Image& i, const disc::Table& t, const disc::FichierCopie& f,
                              int decalage) {
    const disc::PlanAccurateRip plan(t, decalage);
    std::vector<int16_t> s;
    for (int64_t fr = f.debut * T; fr < (f.fin + 1) * T; ++fr) {
        int16_t g = 0, d = 0;
        if (plan.lisible().contient(fr + decalage)) {
            std::memcpy(&g, i.image.disc.data() + fr * 4, 2);
            std::memcpy(&d, i.image.disc.data() + fr * 4 + 2, 2);
        }
        s.push_back(g);
        s.push_back(d);
    }
    return s;
}

std::vector<int16_t> decoder(const QString& chemin) {
    QProcess p;
    p.start(QStringLiteral("flac"),
            {QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("-c"),
             QStringLiteral("--force-raw-format"), QStringLiteral("--endian=little"),
             QStringLiteral("--sign=signed"), chemin});
    p.waitForFinished(60000);
    const QByteArray b = p.readAllStandardOutput();
    std::vector<int16_t> s(size_t(b.size()) / 2);
    std::memcpy(s.data(), b.constData(), s.size() * 2);
    return s;
}

// The files of the table under a folder, each named after its track.
std::vector<player::FichierACopier> fichiers(const disc::Table& t, const QString& dossier) {
    std::vector<player::FichierACopier> v;
    for (disc::FichierCopie f : disc::fichiersDeCopie(t, true)) {
        f.nom = QStringLiteral("%1/%2.flac")
                    .arg(dossier)
                    .arg(f.piste, 2, 10, QLatin1Char('0'))
                    .toStdString();
        v.push_back({f, {{"TRACKNUMBER", std::to_string(f.piste)}}});
    }
    return v;
}

QStringList contenu(const QString& dossier) {
    return QDir(dossier).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Every image layout and the simulated drive: each file decodes to exactly its samples,
// the pregap of a track at the end of the one before, audio before track 1 as track 00.
TEST(Copie, EachFileHoldsTheDiscsSamples) {
    struct Cas {
        std::string disposition;
        std::vector<std::string> pistes;
        std::vector<int> attendues; // the tracks written
        bool lecteur = false;       // read by the simulated drive, at that offset
        int decalage = 0;
    };
    std::vector<Cas> cas;
    for (const std::string& d : testdisc::layouts())
        cas.push_back(
            {d,
             {"audio:2:440", d == "nrg-tao" ? "audio:1.5:660" : "audio:1.5:660,index0=0.5",
              "audio:2:880"},
             {1, 2, 3}});
    cas.push_back({"bin", {"audio:2:440,index0=1", "audio:1:660"}, {0, 1, 2}});
    cas.push_back({"bin", {"audio:2:440,pregap=1", "audio:1:660"}, {1, 2}});
    cas.push_back({"bin", {"data:2", "audio:2:440", "audio:2:660"}, {2, 3}});
    cas.push_back({"bin", {"audio:2:440:pre", "audio:1:660"}, {1, 2}});
    cas.push_back(
        {"bin", {"audio:2:440", "audio:1.5:660,index0=0.5", "audio:2:880"}, {1, 2, 3}, true, 667});
    cas.push_back({"bin", {"audio:2:440,index0=1", "audio:2:880"}, {0, 1, 2}, true, -1200});
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.disposition + " offset " + std::to_string(c.decalage) + " " +
                     c.pistes.front());
        const Image image(c.pistes, c.disposition);
        std::unique_ptr<player::Disque> disque;
        if (!c.lecteur)
            disque = std::make_unique<player::Disque>();
        else
            disque = std::make_unique<LecteurSimule>(image.image.disc, c.decalage);
        ASSERT_TRUE(disque->ouvrir(image.chemin));
        QTemporaryDir sortie;
        player::ParametresCopie p;
        p.table = disque->table();
        p.decalage = c.decalage;
        p.fichiers = fichiers(p.table, sortie.path());
        player::Copie copie(*disque, p);
        copie.demarrer();
        const player::ResultatCopie r = copie.attendre();
        EXPECT_FALSE(r.annulee);
        EXPECT_EQ(r.erreurEcriture, "");
        std::vector<int> ecrites;
        for (const player::ResultatPiste& rp : r.pistes) {
            ecrites.push_back(rp.piste);
            EXPECT_TRUE(rp.ecrite);
            EXPECT_TRUE(rp.identique) << rp.piste;
            EXPECT_EQ(rp.relectures, 0);
            EXPECT_EQ(rp.sommee, rp.piste != 0);
            // Not confirmed by AccurateRip: a drive reads each track twice.
            EXPECT_EQ(rp.relue, c.lecteur);
            for (const player::FichierACopier& f : p.fichiers)
                if (f.fichier.piste == rp.piste) {
                    const auto s = decoder(QString::fromStdString(f.fichier.nom));
                    EXPECT_TRUE(s == attendus(image, p.table, f.fichier, p.decalage))
                        << "track " << rp.piste << ": " << s.size() << " samples";
                    EXPECT_EQ(rp.crc, player::crc32(0, reinterpret_cast<const uint8_t*>(s.data()),
                                                    s.size() * 2));
                }
        }
        EXPECT_EQ(ecrites, c.attendues);
        EXPECT_EQ(contenu(sortie.path()).size(), c.attendues.size());
    }
}

// A drive's track that AccurateRip confirms is read once; sectors that differ between the two
// reads are read until two reads agree, at most 20 times, and named when they never do.
TEST(Copie, SectorsThatDifferAreReadUntilTwoReadsAgree) {
    const Image image({"audio:2:440", "audio:2:660", "audio:2:880"});
    struct Cas {
        const char* nom;
        int confiance;
        std::map<int32_t, int> faux;
        std::vector<int32_t> instables;
        std::vector<int> relectures; // per track
        std::vector<bool> relues;
        std::vector<size_t> suspects; // unstable sectors per track
    };
    const int32_t milieu = 150 + 75; // inside track 2
    const Cas cas[] = {
        {"confirmed from the first read", 5, {}, {}, {0, 0, 0}, {false, false, false}, {0, 0, 0}},
        {"a confidence of one is not enough", 1, {}, {}, {0, 0, 0}, {true, true, true}, {0, 0, 0}},
        {"a sector wrong twice, then right",
         0,
         {{milieu, 2}},
         {},
         {0, 2, 0},
         {true, true, true},
         {0, 0, 0}},
        {"a sector wrong once, confirmed tracks",
         5,
         {{milieu, 1}},
         {},
         {0, 1, 0},
         {false, true, false},
         {0, 0, 0}},
        {"a sector never the same", 0, {}, {milieu}, {0, 20, 0}, {true, true, true}, {0, 1, 0}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        LecteurSimule lecteur(image.image.disc, 0);
        ASSERT_TRUE(lecteur.ouvrir(image.chemin));
        lecteur.faux = c.faux;
        for (int32_t s : c.instables)
            lecteur.instables[s] = true;
        QTemporaryDir sortie;
        player::ParametresCopie p;
        p.table = lecteur.table();
        p.fichiers = fichiers(p.table, sortie.path());
        // The database knows the true sums.
        std::map<int, std::pair<uint32_t, uint32_t>> justes;
        {
            LecteurSimule juste(image.image.disc, 0);
            ASSERT_TRUE(juste.ouvrir(image.chemin));
            QTemporaryDir ailleurs;
            player::ParametresCopie q = p;
            q.fichiers = fichiers(q.table, ailleurs.path());
            player::Copie copie(juste, q);
            copie.demarrer();
            for (const auto& r : copie.attendre().pistes)
                justes[r.piste] = {r.v1, r.v2};
        }
        const int confiance = c.confiance;
        p.confiance = [&](size_t rang, uint32_t v1, uint32_t) {
            return justes[int(rang) + 1].first == v1 ? confiance : 0;
        };
        player::Copie copie(lecteur, p);
        copie.demarrer();
        const player::ResultatCopie r = copie.attendre();
        ASSERT_EQ(r.pistes.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("track " + std::to_string(i + 1));
            const player::ResultatPiste& rp = r.pistes[i];
            EXPECT_EQ(rp.relectures, c.relectures[i]);
            EXPECT_EQ(rp.relue, c.relues[i]);
            EXPECT_EQ(rp.instables.size(), c.suspects[i]);
            EXPECT_EQ(rp.identique, c.relues[i] && c.suspects[i] == 0);
            EXPECT_TRUE(rp.ecrite);
            const auto s = decoder(QString::fromStdString(p.fichiers[i].fichier.nom));
            if (c.suspects[i] == 0)
                EXPECT_TRUE(s == attendus(image, p.table, p.fichiers[i].fichier, 0));
            else
                EXPECT_EQ(rp.instables.front(), (milieu - 150) * T);
        }
    }
}

// A cancel stops within the track being read: the files done stay, nothing else is left.
// A destination that refuses files stops the copy, leaving nothing.
TEST(Copie, ACancelOrAWriteFailureLeavesNoPartialFile) {
    const Image image({"audio:3:440", "audio:3:660", "audio:3:880"});
    {
        LecteurSimule lecteur(image.image.disc, 0);
        ASSERT_TRUE(lecteur.ouvrir(image.chemin));
        QTemporaryDir sortie;
        player::ParametresCopie p;
        p.table = lecteur.table();
        p.fichiers = fichiers(p.table, sortie.path());
        std::unique_ptr<player::Copie> copie;
        std::once_flag une;
        // The second track half read: cancelled.
        lecteur.avant = [&](int32_t lsn) {
            if (lsn >= 225 + 100 && lsn < 450)
                std::call_once(une, [&] {
                    // Once the first track is written whole.
                    for (int i = 0;
                         i < 1000 && !QFile::exists(sortie.filePath(QStringLiteral("01.flac")));
                         ++i)
                        QThread::msleep(10);
                    copie->annuler();
                });
        };
        copie = std::make_unique<player::Copie>(lecteur, p);
        copie->demarrer();
        const player::ResultatCopie r = copie->attendre();
        EXPECT_TRUE(r.annulee);
        ASSERT_GE(r.pistes.size(), 1u);
        EXPECT_TRUE(r.pistes[0].ecrite);
        EXPECT_EQ(contenu(sortie.path()), QStringList{QStringLiteral("01.flac")});
    }
    {
        player::Disque disque;
        ASSERT_TRUE(disque.ouvrir(image.chemin));
        QTemporaryDir sortie;
        player::ParametresCopie p;
        p.table = disque.table();
        p.fichiers = fichiers(p.table, sortie.path() + QStringLiteral("/absent"));
        player::Copie copie(disque, p);
        copie.demarrer();
        const player::ResultatCopie r = copie.attendre();
        EXPECT_FALSE(r.annulee);
        EXPECT_NE(r.erreurEcriture, "");
        EXPECT_TRUE(contenu(sortie.path()).isEmpty());
    }
}
