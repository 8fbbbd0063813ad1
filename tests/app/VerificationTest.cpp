// vorlak --verify, the real program run against a local AccurateRip server: the checksums it
// prints against sums made here from the image's own samples, the verdict and exit status
// for each kind of answer, images of every layout and the software drive with a read offset.
#include "disc/Identifiants.h"
#include "disc/ImageDisque.h"
#include "tests/online/ServeurHttp.h"
#include "tools/DisqueTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using testing_support::Reponse;
using testing_support::ServeurHttp;

namespace {

// The sums of one audio track and what the program printed for it.
struct Sommes {
    uint32_t v1 = 0, v2 = 0;
};

// A generated disc image, with the sums each audio track must have when every sample is read
// `decalage` samples later (zeros outside the disc's audio), made with AccurateRip's sum
// from the image's own samples.
struct Image {
    Image(const std::vector<std::string>& pistes, const std::string& disposition = "bin",
          int decalage = 0) {
        std::vector<testdisc::Track> t;
        for (const std::string& p : pistes) {
            t.emplace_back();
            EXPECT_TRUE(testdisc::parseTrack(p, t.back())) << p;
        }
        chemin = dossier.filePath(QStringLiteral("disque.cue"));
        const testdisc::Image image =
            testdisc::writeImage(QFile::encodeName(chemin).toStdString(), t, 1, disposition);
        EXPECT_TRUE(image.errors.empty());
        if (disposition.starts_with("toc"))
            chemin = dossier.filePath(QStringLiteral("disque.toc"));
        else if (disposition.starts_with("nrg"))
            chemin = dossier.filePath(QStringLiteral("disque.nrg"));
        std::string raison;
        const auto lue = disc::ImageDisque::ouvrir(QFile::encodeName(chemin).toStdString(), raison);
        EXPECT_TRUE(lue) << raison;
        if (lue)
            ids = *disc::identifiantsAccurateRip(lue->table());
        const testdisc::Samples tout = testdisc::fromLittleEndian(image.disc);
        std::vector<const testdisc::Track*> audio;
        for (const testdisc::Track& p : image.tracks)
            if (p.audio)
                audio.push_back(&p);
        const int64_t debut = image.tracks.front().audio ? 0 : audio.front()->start * 588;
        const int64_t fin = audio.back()->end * 588;
        for (size_t i = 0; i < audio.size(); ++i) {
            const int64_t de = audio[i]->index1 * 588;
            const int64_t a = (i + 1 < audio.size() ? audio[i + 1]->index1 : audio[i]->end) * 588;
            testdisc::Samples s(size_t(a - de) * 2, 0);
            for (int64_t f = de; f < a; ++f) {
                const int64_t lue = f + decalage;
                if (lue >= debut && lue < fin) {
                    s[size_t(f - de) * 2] = tout[size_t(lue) * 2];
                    s[size_t(f - de) * 2 + 1] = tout[size_t(lue) * 2 + 1];
                }
            }
            disc::SommeAccurateRip somme(i == 0, i + 1 == audio.size(), a - de);
            somme.ajouter(s);
            sommes.push_back({somme.v1(), somme.v2()});
            milieux.push_back((de + a) / 2 / 588);
        }
    }

    QByteArray chemin8() const { return QByteArray::fromStdString(disc::cheminAccurateRip(ids)); }

    QTemporaryDir dossier;
    QString chemin;
    disc::IdentifiantsAccurateRip ids;
    std::vector<Sommes> sommes;
    std::vector<int64_t> milieux; // a sector in the middle of each audio track
};

const std::vector<std::string> Trois{"audio:2:440", "audio:1.5:660", "audio:2:880"};

void le32(QByteArray& o, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        o += char(v >> (8 * i) & 0xff);
}

// One chunk of an answer: the identifiers, then a confidence and a sum per track.
QByteArray morceau(const disc::IdentifiantsAccurateRip& ids, const std::vector<uint32_t>& sommes,
                   int confiance) {
    QByteArray o;
    o += char(sommes.size());
    le32(o, ids.id1);
    le32(o, ids.id2);
    le32(o, ids.cddb);
    for (uint32_t s : sommes) {
        o += char(confiance);
        le32(o, s);
        le32(o, 0);
    }
    return o;
}

std::vector<uint32_t> v1(const Image& i) {
    std::vector<uint32_t> v;
    for (const Sommes& s : i.sommes)
        v.push_back(s.v1);
    return v;
}
std::vector<uint32_t> v2(const Image& i) {
    std::vector<uint32_t> v;
    for (const Sommes& s : i.sommes)
        v.push_back(s.v2);
    return v;
}

// One run of the program, in folders of its own.
struct Resultat {
    int statut = -1;
    bool fini = false;
    QString sortie, erreurs;
    struct Ligne {
        int piste;
        QString v1, v2, verdict;
    };
    std::vector<Ligne> lignes;
};

struct Lancement {
    QTemporaryDir dossier;
    QString serveur;
    QByteArray reglages = "Langue=English\r\nUpdateAtStart=False\r\nVolume=75\r\n";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    QString fichierReglages() const {
        return dossier.filePath(QStringLiteral("config/Brumo Rerezazarada/Vorlak v2.ini"));
    }

    Resultat lancer(const QStringList& disques) {
        QDir().mkpath(dossier.filePath(QStringLiteral("config/Brumo Rerezazarada")));
        QFile f(fichierReglages());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Brumo - Vorlak v2.0 - Config]\r\n" + reglages);
        f.close();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dossier.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dossier.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("VORLAK_ACCURATERIP_SERVER"), serveur);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VORLAK_EXE), QStringList{QStringLiteral("--verify")} + disques);
        Resultat r;
        // Generous: the program itself gives an answer up within seconds.
        r.fini = p.waitForFinished(90000);
        if (!r.fini) {
            p.kill();
            p.waitForFinished();
        }
        r.statut = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.sortie = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.erreurs = QString::fromLocal8Bit(p.readAllStandardError());
        static const QRegularExpression ligne(
            QStringLiteral(R"(^ *(\d+)  \d\d:\d\d\.\d\d  ([0-9A-F-]{8})  ([0-9A-F-]{8})  (.*)$)"));
        for (const QString& l : r.sortie.split(QLatin1Char('\n'))) {
            const auto m = ligne.match(l);
            if (m.hasMatch())
                r.lignes.push_back(
                    {m.captured(1).toInt(), m.captured(2), m.captured(3), m.captured(4)});
        }
        return r;
    }
};

QString hex(uint32_t v) {
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

// The printed sums are the image's, but for a track that could not be read.
void sommesImprimees(const Resultat& r, const Image& image, size_t illisible = SIZE_MAX) {
    ASSERT_EQ(r.lignes.size(), image.sommes.size()) << r.sortie.toStdString();
    for (size_t i = 0; i < image.sommes.size(); ++i) {
        const bool lue = i != illisible;
        EXPECT_EQ(r.lignes[i].v1, lue ? hex(image.sommes[i].v1) : QStringLiteral("--------"))
            << "track " << i + 1;
        EXPECT_EQ(r.lignes[i].v2, lue ? hex(image.sommes[i].v2) : QStringLiteral("--------"))
            << "track " << i + 1;
    }
}

} // namespace

// Each kind of answer the database may give, with the verdict of every track and the status.
TEST(Verify, TheVerdictFollowsTheDatabasesAnswer) {
    const Image image(Trois);
    const disc::IdentifiantsAccurateRip ids = image.ids;
    auto faux = v2(image);
    for (uint32_t& s : faux)
        s ^= 0x10001;
    auto unFaux = v2(image);
    unFaux[1] += 1;
    disc::IdentifiantsAccurateRip autres = ids;
    autres.id1 += 1;
    const QByteArray juste = morceau(ids, v2(image), 25);
    const QString identique25 = QStringLiteral("accurate (confidence 25)");
    const QString absent = QStringLiteral("not in AccurateRip");
    const QString differe = QStringLiteral("differs from the known copies");
    const QString sansReponse = QStringLiteral("not checked: no answer from AccurateRip");
    struct Cas {
        const char* nom;
        std::function<Reponse()> reponse;
        int statut;
        QStringList verdicts;
        bool internet = true;
    };
    const Cas cas[] = {
        {"a match in v2 with confidence 25",
         [&] { return Reponse::ok(juste); },
         0,
         {identique25, identique25, identique25}},
        {"a match in v1 only", [&] { return Reponse::ok(morceau(ids, v1(image), 3)); }, 0,
         QStringList(3, QStringLiteral("accurate (confidence 3)"))},
        {"two pressings, the second matches",
         [&] { return Reponse::ok(morceau(ids, faux, 7) + morceau(ids, v2(image), 12)); }, 0,
         QStringList(3, QStringLiteral("accurate (confidence 12)"))},
        {"the second track matches no copy",
         [&] { return Reponse::ok(morceau(ids, unFaux, 9)); },
         1,
         {QStringLiteral("accurate (confidence 9)"), differe,
          QStringLiteral("accurate (confidence 9)")}},
        {"no track matches", [&] { return Reponse::ok(morceau(ids, faux, 9)); }, 1,
         QStringList(3, differe)},
        {"404", [&] { return Reponse::statut(404, "Not Found"); }, 2, QStringList(3, absent)},
        {"a truncated answer", [&] { return Reponse::ok(juste.left(juste.size() - 3)); }, 2,
         QStringList(3, absent)},
        {"an answer over the cap",
         [&] { return Reponse::ok(juste.repeated(1 + (1 << 20) / int(juste.size()))); }, 2,
         QStringList(3, absent)},
        {"the identifiers of another disc",
         [&] { return Reponse::ok(morceau(autres, v2(image), 25)); }, 2, QStringList(3, absent)},
        {"a server that never answers", [] { return Reponse::muette(); }, 2,
         QStringList(3, sansReponse)},
        {"online disc information switched off", [&] { return Reponse::ok(juste); }, 2,
         QStringList(3, QStringLiteral("not checked: online disc information is switched off")),
         false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ServeurHttp serveur;
        serveur.repondre(image.chemin8(), c.reponse());
        Lancement l;
        l.serveur = QString::fromLatin1(serveur.url(""));
        if (!c.internet)
            l.reglages += "Internet=False\r\n";
        const Resultat r = l.lancer({image.chemin});
        ASSERT_TRUE(r.fini);
        EXPECT_EQ(r.statut, c.statut) << r.sortie.toStdString() << r.erreurs.toStdString();
        sommesImprimees(r, image);
        QStringList verdicts;
        for (const auto& ligne : r.lignes)
            verdicts << ligne.verdict;
        EXPECT_EQ(verdicts, c.verdicts);
        EXPECT_EQ(serveur.requetes().size(), c.internet ? 1u : 0u);
        EXPECT_TRUE(r.erreurs.isEmpty()) << r.erreurs.toStdString();
    }
}

// Every image layout is summed from its own samples, whatever offset the settings give a
// drive; the software drive reads with that offset, samples past the lead-out as zeros. A
// track with a sector that never reads is not checked, and the others still are.
TEST(Verify, EveryLayoutAndTheDriveSumTheirSamples) {
    constexpr int Decalage = 3000; // past the last track's five sectors left out
    struct Cas {
        std::string disposition;
        std::vector<std::string> pistes;
        bool lecteur = false;
        bool rayure = false; // in the middle of the second track
    };
    std::vector<Cas> cas;
    for (const std::string& d : testdisc::layouts())
        cas.push_back(
            {d,
             {"audio:2:440", d == "nrg-tao" ? "audio:1.5:660" : "audio:1.5:660,index0=0.5",
              "audio:2:880"}});
    cas.push_back({"bin", {"data:2", "audio:2:440", "audio:2:660"}});
    cas.push_back({"bin", {"audio:2:440"}});
    cas.push_back({"bin", Trois, true});
    cas.push_back({"bin", Trois, true, true});
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.disposition + (c.lecteur ? " in the software drive" : "") +
                     (c.rayure ? " with a scratch" : "") + ", " + std::to_string(c.pistes.size()) +
                     " tracks");
        const Image image(c.pistes, c.disposition, c.lecteur ? Decalage : 0);
        ServeurHttp serveur;
        serveur.repondre(image.chemin8(), Reponse::ok(morceau(image.ids, v2(image), 5)));
        Lancement l;
        l.serveur = QString::fromLatin1(serveur.url(""));
        l.reglages += "DecalageLecture=" + QByteArray::number(Decalage) + "\r\n";
        QString disque = image.chemin;
        if (c.lecteur) {
            l.env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VORLAK_FAKE_DRIVE_LIB));
            l.env.insert(QStringLiteral("VORLAK_FAKE_DRIVE"),
                         QStringLiteral("/dev/sr0=") + image.chemin);
            disque = QStringLiteral("/dev/sr0");
        }
        if (c.rayure) {
            const QString controle = l.dossier.filePath(QStringLiteral("control"));
            QFile f(controle);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("/dev/sr0 bad " + QByteArray::number(image.milieux[1]) + " -1\n");
            l.env.insert(QStringLiteral("VORLAK_FAKE_DRIVE_CONTROL"), controle);
        }
        const Resultat r = l.lancer({disque});
        ASSERT_TRUE(r.fini);
        EXPECT_EQ(r.statut, c.rayure ? 2 : 0) << r.sortie.toStdString() << r.erreurs.toStdString();
        sommesImprimees(r, image, c.rayure ? 1 : SIZE_MAX);
        for (size_t i = 0; i < r.lignes.size(); ++i)
            EXPECT_EQ(r.lignes[i].verdict, c.rayure && i == 1
                                               ? QStringLiteral("not checked: read error")
                                               : QStringLiteral("accurate (confidence 5)"));
        // A leading data track is listed, not summed.
        EXPECT_EQ(r.sortie.contains(QLatin1String("data track")),
                  c.pistes.front().starts_with("data"));
        if (c.lecteur) {
            // Read, never written.
            QFile f(l.fichierReglages());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), "[Brumo - Vorlak v2.0 - Config]\r\n" + l.reglages);
        }
    }
}

// Several discs: each gets its table, the status is the worst; a bad image is left out with
// its reason.
TEST(Verify, SeveralDiscsGiveTheWorstStatus) {
    const Image juste(Trois);
    const Image autre({"audio:3:550", "audio:2:330"});
    ServeurHttp serveur;
    serveur.repondre(juste.chemin8(), Reponse::ok(morceau(juste.ids, v2(juste), 4)));
    auto faux = v1(autre);
    faux[0] ^= 1;
    serveur.repondre(autre.chemin8(), Reponse::ok(morceau(autre.ids, faux, 4)));
    QTemporaryDir dossier;
    const QString mauvaise = dossier.filePath(QStringLiteral("notes.cue"));
    {
        QFile f(mauvaise);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a cue sheet");
    }
    const QString refus = QStringLiteral("vorlak: '%1' left out: no audio track\n").arg(mauvaise);
    struct Cas {
        const char* nom;
        QStringList disques;
        int statut;
        size_t lignes;
        QString erreurs;
    };
    const Cas cas[] = {
        {"one accurate disc", {juste.chemin}, 0, 3, {}},
        {"an accurate disc and one that differs", {juste.chemin, autre.chemin}, 1, 5, {}},
        {"a bad image alone", {mauvaise}, 2, 0, refus},
        {"a bad image and an accurate disc", {mauvaise, juste.chemin}, 2, 3, refus},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Lancement l;
        l.serveur = QString::fromLatin1(serveur.url(""));
        const Resultat r = l.lancer(c.disques);
        ASSERT_TRUE(r.fini);
        EXPECT_EQ(r.statut, c.statut) << r.sortie.toStdString();
        EXPECT_EQ(r.lignes.size(), c.lignes) << r.sortie.toStdString();
        EXPECT_EQ(r.erreurs, c.erreurs);
    }
}
