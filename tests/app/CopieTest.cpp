// vorlak --copy, the real program against local MusicBrainz, Cover Art Archive and
// AccurateRip servers and the software drive: the files decoded by flac, their tags and
// picture read by metaflac, the cue sheet opened back as a disc, the log and the status.
#include "disc/FeuilleCopie.h"
#include "disc/Identifiants.h"
#include "disc/ImageDisque.h"
#include "disc/PlanAccurateRip.h"
#include "tests/online/ServeurHttp.h"
#include "tools/DisqueTest.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cstring>
#include <functional>
#include <iostream>
#include <sys/mount.h>
#include <unistd.h>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using testing_support::Reponse;
using testing_support::ServeurHttp;

namespace {

constexpr int64_t T = 588;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A generated image, its table as Vorlak reads it, and AccurateRip's sums of each audio
// track read `decalage` frames later.
struct Image {
    Image(const std::vector<std::string>& pistes, const std::string& disposition = "bin",
          int decalage = 0) {
        std::vector<testdisc::Track> t;
        for (const std::string& p : pistes) {
            t.emplace_back();
            EXPECT_TRUE(testdisc::parseTrack(p, t.back())) << p;
        }
        chemin = dossier.filePath(QStringLiteral("disque.cue"));
        image = testdisc::writeImage(chemin.toStdString(), t, 1, disposition);
        EXPECT_TRUE(image.errors.empty());
        if (disposition.starts_with("toc"))
            chemin = dossier.filePath(QStringLiteral("disque.toc"));
        else if (disposition.starts_with("nrg"))
            chemin = dossier.filePath(QStringLiteral("disque.nrg"));
        std::string raison;
        const auto lue = disc::ImageDisque::ouvrir(chemin.toStdString(), raison);
        EXPECT_TRUE(lue) << raison;
        table = lue->table();
        ids = disc::identifier(table);
        const disc::PlanAccurateRip plan(table, decalage);
        for (const auto& p : plan.pistes()) {
            std::vector<int16_t> s(size_t(p.trames()) * 2, 0);
            for (int64_t rp = p.lecture.debut; rp < p.lecture.fin; ++rp)
                if (plan.lisible().contient(rp))
                    std::memcpy(&s[size_t(rp - p.lecture.debut) * 2],
                                image.disc.data() + (rp - decalage) * 4, 4);
            disc::SommeAccurateRip somme(p.premiere, p.derniere, p.trames());
            somme.ajouter(s);
            v2.push_back(somme.v2());
        }
    }
    QString discId() const { return qs(ids.musicBrainz->id); }
    QByteArray cheminAr() const {
        return QByteArray::fromStdString(disc::cheminAccurateRip(*ids.accurateRip));
    }
    // The disc's samples of sectors [de, a), zeros where the read positions at `decalage`
    // fall outside the disc's audio.
    std::vector<int16_t> samples(int64_t de, int64_t a, int decalage) const {
        const disc::PlanAccurateRip plan(table, decalage);
        std::vector<int16_t> s(size_t(a - de) * T * 2, 0);
        for (int64_t f = de * T; f < a * T; ++f)
            if (plan.lisible().contient(f + decalage))
                std::memcpy(&s[size_t(f - de * T) * 2], image.disc.data() + f * 4, 4);
        return s;
    }

    QTemporaryDir dossier;
    QString chemin;
    testdisc::Image image;
    disc::Table table;
    disc::IdentifiantsDisque ids;
    std::vector<uint32_t> v2;
};

void le32(QByteArray& o, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        o += char(v >> (8 * i) & 0xff);
}

QByteArray reponseAr(const Image& i, int confiance) {
    QByteArray o;
    o += char(i.v2.size());
    le32(o, i.ids.accurateRip->id1);
    le32(o, i.ids.accurateRip->id2);
    le32(o, i.ids.accurateRip->cddb);
    for (uint32_t s : i.v2) {
        o += char(confiance);
        le32(o, s);
        le32(o, 0);
    }
    return o;
}

// A release as MusicBrainz tells it.
struct Parution {
    QString mbid = QStringLiteral("8a8b8c8d-0000-4000-8000-000000000001");
    QString titre;
    QJsonArray credit; // the album's artist credit
    QString date = QStringLiteral("1998-05-11");
    QString codeBarres = QStringLiteral("0123456789012");
    int disque = 1, disques = 1;
    QStringList titres;
};

QJsonObject artiste(const QString& nom, const QString& id, const QString& joint = {}) {
    return QJsonObject{
        {"name", nom}, {"joinphrase", joint}, {"artist", QJsonObject{{"id", id}, {"name", nom}}}};
}

QByteArray reponseMb(const Image& image, const Parution& p) {
    QJsonArray media;
    // MusicBrainz counts a leading data track too.
    const int n = image.table.audibles().back()->numero;
    for (int d = 1; d <= p.disques; ++d) {
        QJsonArray tracks;
        for (int i = 1; i <= n; ++i)
            tracks.append(QJsonObject{
                {"id", QStringLiteral("00000000-0000-4000-8000-0000000%1%2")
                           .arg(d)
                           .arg(i, 4, 10, QLatin1Char('0'))},
                {"position", i},
                {"title", d == p.disque ? p.titres.value(i - 1) : QStringLiteral("Autre")},
                {"artist-credit", p.credit},
                {"recording", QJsonObject{{"id", QStringLiteral("r-%1").arg(i)}}}});
        media.append(QJsonObject{
            {"position", d},
            {"format", "CD"},
            {"track-count", n},
            {"track-offset", 0},
            {"discs", QJsonArray{QJsonObject{
                          {"id", d == p.disque ? image.discId() : QStringLiteral("autre")}}}},
            {"tracks", tracks}});
    }
    const QJsonObject r{{"id", p.mbid},
                        {"title", p.titre},
                        {"date", p.date},
                        {"barcode", p.codeBarres},
                        {"artist-credit", p.credit},
                        {"release-group", QJsonObject{{"id", "rg-" + p.mbid}}},
                        {"cover-art-archive", QJsonObject{{"front", true}}},
                        {"media", media}};
    return QJsonDocument(QJsonObject{{"id", image.discId()}, {"releases", QJsonArray{r}}}).toJson();
}

QByteArray jpeg() {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(QColor(200, 40, 90));
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 90);
    return b.data();
}

struct Sortie {
    int code = -1;
    QByteArray sortie, erreurs;
};

Sortie lancer(const QString& programme, const QStringList& arguments,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
              const std::function<void(QProcess&)>& pendant = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(programme, arguments);
    if (pendant && p.waitForStarted())
        pendant(p);
    Sortie s;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return s;
    }
    s.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    s.sortie = p.readAllStandardOutput();
    s.erreurs = p.readAllStandardError();
    return s;
}

std::vector<int16_t> decoder(const QString& chemin) {
    const Sortie s =
        lancer(QStringLiteral("flac"),
               {QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("-c"),
                QStringLiteral("--force-raw-format"), QStringLiteral("--endian=little"),
                QStringLiteral("--sign=signed"), chemin});
    std::vector<int16_t> v(size_t(s.sortie.size()) / 2);
    std::memcpy(v.data(), s.sortie.constData(), v.size() * 2);
    return v;
}

QStringList etiquettes(const QString& chemin) {
    const Sortie s =
        lancer(QStringLiteral("metaflac"), {QStringLiteral("--export-tags-to=-"), chemin});
    return QString::fromUtf8(s.sortie).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Every file under a folder, relative to it, sorted.
QStringList fichiers(const QString& dossier) {
    QStringList l;
    QDirIterator it(dossier, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        l << QDir(dossier).relativeFilePath(it.next());
    l.sort();
    return l;
}

struct Lancement {
    QTemporaryDir dossier;
    ServeurHttp serveur;
    QByteArray reglages = "Langue=English\r\nUpdateAtStart=False\r\nVolume=75\r\n";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString destination = dossier.filePath(QStringLiteral("musique"));
    QByteArray controle;
    std::function<void(QProcess&)> pendant; // while it runs

    Sortie lancer(const QString& disque) {
        QDir().mkpath(dossier.filePath(QStringLiteral("config/Brumo Rerezazarada")));
        QFile f(dossier.filePath(QStringLiteral("config/Brumo Rerezazarada/Vorlak v2.ini")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Brumo - Vorlak v2.0 - Config]\r\n" + reglages);
        f.close();
        if (!controle.isEmpty()) {
            QFile c(dossier.filePath(QStringLiteral("control")));
            EXPECT_TRUE(c.open(QIODevice::WriteOnly));
            c.write(controle);
            env.insert(QStringLiteral("VORLAK_FAKE_DRIVE_CONTROL"), c.fileName());
        }
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dossier.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dossier.filePath(QStringLiteral("cache")));
        const QString url = QString::fromLatin1(serveur.url(""));
        env.insert(QStringLiteral("VORLAK_ACCURATERIP_SERVER"), url);
        env.insert(QStringLiteral("VORLAK_MUSICBRAINZ_SERVER"), url);
        env.insert(QStringLiteral("VORLAK_COVERART_SERVER"), url);
        return ::lancer(QStringLiteral(VORLAK_EXE),
                        {QStringLiteral("--copy"), disque, QStringLiteral("--to"), destination},
                        env, pendant);
    }
};

} // namespace

// Every image layout, a drive read at an offset, sectors that read wrong then right or never
// the same, a pre-emphasised and a hidden track: the files hold the disc's samples, the cue
// sheet opens back as the same disc, the log tells what was done.
TEST(Copy, TheFilesHoldTheDiscAndTheSheetOpensBack) {
    struct Cas {
        std::string disposition;
        std::vector<std::string> pistes;
        bool lecteur = false;
        int decalage = 0;
        QByteArray controle; // lines for the software drive
        int statut = 0;
        QString journal; // found in the log
    };
    std::vector<Cas> cas;
    for (const std::string& d : testdisc::layouts())
        cas.push_back(
            {d,
             {"audio:2:440", d == "nrg-tao" ? "audio:1.5:660" : "audio:1.5:660,index0=0.5",
              "audio:2:880"},
             false,
             0,
             {},
             0,
             {}});
    cas.push_back({"bin", {"audio:2:440,index0=1", "audio:1:660"}, false, 0, {}, 0, {}});
    cas.push_back({"bin", {"audio:2:440:pre", "audio:1:660"}, false, 0, {}, 0, {}});
    cas.push_back({"bin", {"data:2", "audio:2:440", "audio:2:660"}, false, 0, {}, 0, {}});
    const std::vector<std::string> trois{"audio:2:440", "audio:1.5:660,index0=0.5", "audio:2:880"};
    cas.push_back({"bin", trois, true, 667, "/dev/sr0 offset 667\n", 0, QStringLiteral("+667")});
    // LSN: one second into track 2.
    cas.push_back({"bin", trois, true, 0, "/dev/sr0 wrong LSN 2\n", 0, {}});
    cas.push_back(
        {"bin", trois, true, 0, "/dev/sr0 unstable LSN\n", 2, QStringLiteral("02  00:01.00")});
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.disposition + " " + c.pistes.front() + (c.lecteur ? " drive " : " ") +
                     c.controle.toStdString());
        const Image image(c.pistes, c.disposition, c.decalage);
        Lancement l;
        Parution p;
        p.titre = QStringLiteral("Été à Kyōto");
        p.credit =
            QJsonArray{artiste(QStringLiteral("Ana"), QStringLiteral("a-1"), QStringLiteral(" & ")),
                       artiste(QStringLiteral("Bö"), QStringLiteral("a-2"))};
        for (int i = 0; i < image.table.audibles().back()->numero; ++i)
            p.titres << QStringLiteral("Titre %1 ☃").arg(i + 1);
        l.serveur.repondre("/ws/2/discid/" + image.discId().toUtf8(),
                           Reponse::ok(reponseMb(image, p)));
        const QByteArray couverture = jpeg();
        l.serveur.repondre("/release/" + p.mbid.toUtf8() + "/front-500", Reponse::ok(couverture));
        l.serveur.repondre(image.cheminAr(), Reponse::ok(reponseAr(image, 5)));
        QString disque = image.chemin;
        if (c.lecteur) {
            l.env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VORLAK_FAKE_DRIVE_LIB));
            l.env.insert(QStringLiteral("VORLAK_FAKE_DRIVE"),
                         QStringLiteral("/dev/sr0=") + image.chemin);
            l.reglages += "DecalageLecture=" + QByteArray::number(c.decalage) +
                          "\r\nDecalageLectureDonne=True\r\n";
            l.controle = QByteArray(c.controle)
                             .replace("LSN", QByteArray::number(image.table.piste(2)->index1 + 75));
            disque = QStringLiteral("/dev/sr0");
        }
        const Sortie r = l.lancer(disque);
        EXPECT_EQ(r.code, c.statut) << r.sortie.toStdString() << r.erreurs.toStdString();
        const QString album = l.destination + QStringLiteral("/Ana & Bö/1998 - Été à Kyōto");
        const QStringList tout = fichiers(album);
        // The files, with their samples and tags.
        const auto audio = image.table.audibles();
        const bool cachee = c.pistes.front().find("index0") != std::string::npos;
        const auto fichiersCopie = disc::fichiersDeCopie(image.table, cachee);
        for (const disc::FichierCopie& f : fichiersCopie) {
            SCOPED_TRACE("track " + std::to_string(f.piste));
            const QString nom = f.piste == 0 ? QStringLiteral("Piste 00.flac")
                                             : QStringLiteral("%1 - Titre %2 ☃.flac")
                                                   .arg(f.piste, 2, 10, QLatin1Char('0'))
                                                   .arg(f.piste);
            ASSERT_TRUE(tout.contains(nom))
                << tout.join(QLatin1Char(',')).toStdString() << " in "
                << fichiers(l.destination).join(QLatin1Char(',')).toStdString();
            const QString chemin = album + QLatin1Char('/') + nom;
            const auto s = decoder(chemin);
            const auto attendus = image.samples(f.debut, f.fin + 1, c.decalage);
            if (c.statut == 0 || f.piste != 2) {
                EXPECT_TRUE(s == attendus)
                    << s.size() << " samples, " << attendus.size() << " expected";
            }
            if (f.piste == 0)
                continue;
            const QStringList e = etiquettes(chemin);
            const int rang = f.piste;
            const disc::Piste* piste = image.table.piste(f.piste);
            QStringList attendues{
                QStringLiteral("TITLE=Titre %1 ☃").arg(rang),
                QStringLiteral("ARTIST=Ana & Bö"),
                QStringLiteral("ALBUM=Été à Kyōto"),
                QStringLiteral("ALBUMARTIST=Ana & Bö"),
                QStringLiteral("TRACKNUMBER=%1").arg(f.piste),
                QStringLiteral("TRACKTOTAL=%1").arg(audio.back()->numero),
                QStringLiteral("DISCNUMBER=1"),
                QStringLiteral("DISCTOTAL=1"),
                QStringLiteral("DATE=1998-05-11"),
                QStringLiteral("BARCODE=0123456789012"),
                QStringLiteral("MUSICBRAINZ_ALBUMID=") + p.mbid,
                QStringLiteral("MUSICBRAINZ_RELEASEGROUPID=rg-") + p.mbid,
                QStringLiteral("MUSICBRAINZ_RELEASETRACKID=00000000-0000-4000-8000-00000001%1")
                    .arg(rang, 4, 10, QLatin1Char('0')),
                QStringLiteral("MUSICBRAINZ_TRACKID=r-%1").arg(rang),
                QStringLiteral("MUSICBRAINZ_ARTISTID=a-1"),
                QStringLiteral("MUSICBRAINZ_ARTISTID=a-2"),
                QStringLiteral("MUSICBRAINZ_ALBUMARTISTID=a-1"),
                QStringLiteral("MUSICBRAINZ_ALBUMARTISTID=a-2"),
                QStringLiteral("MUSICBRAINZ_DISCID=") + image.discId()};
            if (piste->preaccentuation)
                attendues << QStringLiteral("PRE_EMPHASIS=1");
            if (!piste->isrc.empty())
                attendues.insert(attendues.indexOf(QStringLiteral("DATE=1998-05-11")) + 1,
                                 QStringLiteral("ISRC=") + qs(piste->isrc));
            const QStringList vues = e;
            EXPECT_EQ(vues, attendues);
            const QString exportee = l.dossier.filePath(QStringLiteral("image.jpg"));
            QFile::remove(exportee);
            lancer(QStringLiteral("metaflac"),
                   {QStringLiteral("--export-picture-to=") + exportee, chemin});
            QFile img(exportee);
            ASSERT_TRUE(img.open(QIODevice::ReadOnly));
            EXPECT_EQ(img.readAll(), couverture);
        }
        {
            QFile f(album + QStringLiteral("/cover.jpg"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), couverture);
        }
        // The log.
        QFile journal(album + QStringLiteral("/Été à Kyōto.log"));
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        const QString j = QString::fromUtf8(journal.readAll());
        EXPECT_TRUE(j.contains(image.discId())) << j.toStdString();
        EXPECT_TRUE(j.contains(c.journal)) << j.toStdString();
        if (c.controle.contains("wrong")) {
            EXPECT_TRUE(j.contains(QRegularExpression(
                QStringLiteral("\\n +02  [0-9A-F]{8}  [0-9A-F]{8}  [0-9A-F]{8}  2 "))))
                << j.toStdString();
        }
        // The cue sheet, opened as a disc: the same identifiers and samples.
        if (c.statut != 0)
            continue;
        std::string raison;
        const auto copie = disc::ImageDisque::ouvrir(
            (album + QStringLiteral("/Été à Kyōto.cue")).toStdString(), raison);
        ASSERT_TRUE(copie) << raison;
        EXPECT_EQ(disc::identifier(copie->table()), image.ids);
        for (const disc::Piste& piste : copie->table().pistes)
            if (const disc::Piste* avant = image.table.piste(piste.numero)) {
                EXPECT_EQ(piste.preaccentuation, avant->preaccentuation);
            }
        const int32_t de = fichiersCopie.front().debut;
        const int32_t a = image.table.finAudio();
        std::vector<uint8_t> lu(size_t(a - de) * 2352);
        ASSERT_EQ(copie->lire(de, a - de, lu.data()), a - de);
        const auto attendus = image.samples(de, a, c.decalage);
        EXPECT_EQ(std::memcmp(lu.data(), attendus.data(), lu.size()), 0);
    }
}

// Disc 2 of a set, a disc nothing is known of, an album already copied, a destination that
// fills up: the names, and never a file overwritten or left half written.
TEST(Copy, NamesAndDestinations) {
    const Image image({"audio:3:440", "audio:3:660"});
    struct Cas {
        const char* nom;
        int disques; // 0: MusicBrainz does not know the disc
        int copies;  // the same disc copied so many times
        bool plein;  // a destination too small
        QStringList attendus;
        int statut;
    };
    const Cas cas[] = {
        {"disc 2 of a set",
         2,
         1,
         false,
         {QStringLiteral("Ana/1998 - Album (CD 2)/01 - Un.flac"),
          QStringLiteral("Ana/1998 - Album (CD 2)/02 - Deux.flac"),
          QStringLiteral("Ana/1998 - Album (CD 2)/Album.cue"),
          QStringLiteral("Ana/1998 - Album (CD 2)/Album.log"),
          QStringLiteral("Ana/1998 - Album (CD 2)/cover.jpg")},
         0},
        {"an unknown disc",
         0,
         1,
         false,
         {QStringLiteral("Disque inconnu %1/Disque inconnu %1.cue"),
          QStringLiteral("Disque inconnu %1/Disque inconnu %1.log"),
          QStringLiteral("Disque inconnu %1/Piste 01.flac"),
          QStringLiteral("Disque inconnu %1/Piste 02.flac")},
         0},
        {"copied twice",
         1,
         2,
         false,
         {QStringLiteral("Ana/1998 - Album (2)/01 - Un.flac"),
          QStringLiteral("Ana/1998 - Album (2)/02 - Deux.flac"),
          QStringLiteral("Ana/1998 - Album (2)/Album.cue"),
          QStringLiteral("Ana/1998 - Album (2)/Album.log"),
          QStringLiteral("Ana/1998 - Album (2)/cover.jpg"),
          QStringLiteral("Ana/1998 - Album/01 - Un.flac"),
          QStringLiteral("Ana/1998 - Album/02 - Deux.flac"),
          QStringLiteral("Ana/1998 - Album/Album.cue"),
          QStringLiteral("Ana/1998 - Album/Album.log"),
          QStringLiteral("Ana/1998 - Album/cover.jpg")},
         0},
        {"a full file system", 1, 1, true, {}, 2},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Lancement l;
        if (c.plein) {
            if (geteuid() != 0) {
                std::cerr << "mounting a small file system needs root: not tried\n";
                continue;
            }
            QDir().mkpath(l.destination);
            ASSERT_EQ(::mount("tmpfs", l.destination.toUtf8().constData(), "tmpfs", 0, "size=200k"),
                      0)
                << std::strerror(errno);
        }
        Parution p;
        p.titre = QStringLiteral("Album");
        p.credit = QJsonArray{artiste(QStringLiteral("Ana"), QStringLiteral("a-1"))};
        p.titres = {QStringLiteral("Un"), QStringLiteral("Deux")};
        p.disques = std::max(c.disques, 1);
        p.disque = p.disques;
        if (c.disques > 0)
            l.serveur.repondre("/ws/2/discid/" + image.discId().toUtf8(),
                               Reponse::ok(reponseMb(image, p)));
        else
            l.serveur.repondre("/ws/2/discid/" + image.discId().toUtf8(),
                               Reponse::statut(404, "{}"));
        l.serveur.repondre("/release/" + p.mbid.toUtf8() + "/front-500", Reponse::ok(jpeg()));
        l.serveur.repondre(image.cheminAr(), Reponse::ok(reponseAr(image, 5)));
        Sortie r;
        for (int i = 0; i < c.copies; ++i)
            r = l.lancer(image.chemin);
        QStringList attendus;
        for (const QString& a : c.attendus)
            attendus << QString(a).replace(QStringLiteral("%1"), image.discId());
        QStringList vus = fichiers(l.destination);
        // What a full disk leaves: whole tracks, and nothing else of one.
        if (c.plein)
            vus.removeIf([&](const QString& f) {
                if (f.contains(QLatin1String("/.")))
                    return false;
                return !f.endsWith(QLatin1String(".flac")) ||
                       lancer(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"),
                                                       l.destination + QLatin1Char('/') + f})
                               .code == 0;
            });
        EXPECT_EQ(vus, attendus);
        EXPECT_EQ(r.code, c.statut) << r.sortie.toStdString() << r.erreurs.toStdString();
        if (c.plein) {
            EXPECT_FALSE(r.erreurs.isEmpty());
            ::umount(l.destination.toUtf8().constData());
        }
        if (c.disques == 2) {
            const QStringList e = etiquettes(l.destination + QLatin1Char('/') + attendus[0]);
            EXPECT_TRUE(e.contains(QStringLiteral("DISCNUMBER=2")))
                << e.join(QLatin1Char(',')).toStdString();
            EXPECT_TRUE(e.contains(QStringLiteral("DISCTOTAL=2")));
        }
    }
}

// Stopped part-way (Ctrl+C, or a stop asked of it): the tracks done stay, the one being read
// leaves nothing, the log ends cancelled.
TEST(Copy, AStopKeepsTheTracksDoneAndNothingElse) {
    const Image image({"audio:3:440", "audio:3:660", "audio:3:880"});
    Lancement l;
    Parution p;
    p.titre = QStringLiteral("Album");
    p.credit = QJsonArray{artiste(QStringLiteral("Ana"), QStringLiteral("a-1"))};
    p.titres = {QStringLiteral("Un"), QStringLiteral("Deux"), QStringLiteral("Trois")};
    l.serveur.repondre("/ws/2/discid/" + image.discId().toUtf8(), Reponse::ok(reponseMb(image, p)));
    l.serveur.repondre("/release/" + p.mbid.toUtf8() + "/front-500", Reponse::ok(jpeg()));
    l.serveur.repondre(image.cheminAr(), Reponse::ok(reponseAr(image, 5)));
    l.env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VORLAK_FAKE_DRIVE_LIB));
    l.env.insert(QStringLiteral("VORLAK_FAKE_DRIVE"), QStringLiteral("/dev/sr0=") + image.chemin);
    l.controle = "/dev/sr0 slow 150\n"; // twice real time: 1.5 s a track
    const QString album = l.destination + QStringLiteral("/Ana/1998 - Album");
    l.pendant = [&](QProcess& p) {
        for (int i = 0; i < 3000 && !QFile::exists(album + QStringLiteral("/01 - Un.flac")); ++i)
            QThread::msleep(10);
        QThread::msleep(300); // into the second track
        p.terminate();
    };
    const Sortie r = l.lancer(QStringLiteral("/dev/sr0"));
    EXPECT_EQ(r.code, 2) << r.sortie.toStdString() << r.erreurs.toStdString();
    EXPECT_EQ(fichiers(album),
              (QStringList{QStringLiteral("01 - Un.flac"), QStringLiteral("Album.log"),
                           QStringLiteral("cover.jpg")}));
    QFile journal(album + QStringLiteral("/Album.log"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QString j = QString::fromUtf8(journal.readAll()).trimmed();
    EXPECT_TRUE(j.endsWith(QStringLiteral("annulée")) || j.endsWith(QStringLiteral("cancelled")))
        << j.toStdString();
}
