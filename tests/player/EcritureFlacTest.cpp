// A track written as FLAC, read back by the reference tools (flac, metaflac): the very samples,
// the tags, the cover; nothing left behind by a copy that fails or is abandoned, and never a
// file overwritten. Then a whole disc copied so, opened back by the image reader.
#include "player/EcritureFlac.h"
#include "disc/FeuilleCopie.h"
#include "disc/ImageDisque.h"
#include "tests/disc/Fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>

using player::EcritureFlac;
using player::EtiquettesFlac;

namespace {

// A few seconds of tones with noise, as music is: it does not shrink to nothing.
std::vector<int16_t> musique(long secteurs) {
    return testdisc::tone(secteurs, 440.0, 1234u);
}

std::span<const uint8_t> octets(const QByteArray& b) {
    return {reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())};
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

struct Sortie {
    int code = -1;
    QByteArray sortie, erreurs;
};

Sortie lancer(const QString& programme, const QStringList& arguments) {
    QProcess p;
    p.start(programme, arguments);
    Sortie s;
    if (!p.waitForFinished(60000))
        return s;
    s.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    s.sortie = p.readAllStandardOutput();
    s.erreurs = p.readAllStandardError();
    return s;
}

QByteArray lire(const QString& chemin) {
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The audio frames of a FLAC file: what follows its metadata blocks.
QByteArray tramesFlac(const QByteArray& f) {
    qsizetype i = 4;
    for (bool dernier = false; !dernier && i + 4 <= f.size();) {
        dernier = uint8_t(f[i]) & 0x80;
        i += 4 + (qsizetype(uint8_t(f[i + 1])) << 16 | qsizetype(uint8_t(f[i + 2])) << 8 |
                  uint8_t(f[i + 3]));
    }
    return f.mid(i);
}

QStringList contenu(const QString& dossier) {
    QStringList l = QDir(dossier).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    l.sort();
    return l;
}

// Feeds the samples in uneven pieces, as the reads of a disc come.
bool ecrireMorceaux(EcritureFlac& f, const std::vector<int16_t>& s, std::string& raison,
                    size_t jusqua = SIZE_MAX) {
    const size_t tailles[] = {2, 2 * 587, 2 * 588 * 13, 2 * 4096, 2 * 588 * 40};
    size_t i = 0;
    for (size_t k = 0; i < std::min(s.size(), jusqua); ++k) {
        const size_t n = std::min({tailles[k % 5], s.size() - i, jusqua - i});
        if (!f.ajouter(std::span<const int16_t>(s).subspan(i, n), raison))
            return false;
        i += n;
    }
    return true;
}

QByteArray image(const QImage& im, const char* format) {
    QByteArray b;
    QBuffer tampon(&b);
    tampon.open(QIODevice::WriteOnly);
    im.save(&tampon, format);
    return b;
}

QImage palette(int largeur, int hauteur, int couleurs) {
    QImage im(largeur, hauteur, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int c = 0; c < couleurs; ++c)
        table.append(qRgb(c * 40, 255 - c * 30, c * 7));
    im.setColorTable(table);
    for (int y = 0; y < hauteur; ++y)
        for (int x = 0; x < largeur; ++x)
            im.setPixel(x, y, uint((x + y) % couleurs));
    return im;
}

QImage couleur(int largeur, int hauteur, QImage::Format format) {
    QImage im(largeur, hauteur, format);
    for (int y = 0; y < hauteur; ++y)
        for (int x = 0; x < largeur; ++x)
            im.setPixelColor(x, y, QColor(x * 5 % 256, y * 9 % 256, (x * y) % 256));
    return im;
}

} // namespace

TEST(FlacCopy, ReferenceToolsReadBackSamplesTagsAndCover) {
    const struct {
        const char* nom;
        QByteArray pochette;
        const char* type;
        int largeur, hauteur, profondeur, couleurs;
        std::string fichier;
    } cas[] = {
        {"no cover", {}, nullptr, 0, 0, 0, 0, "01 - Été à Kyōto.flac"},
        {"PNG in colour", image(couleur(40, 30, QImage::Format_RGB32), "PNG"), "image/png", 40, 30,
         24, 0, "02.flac"},
        {"PNG with a palette", image(palette(17, 9, 5), "PNG"), "image/png", 17, 9, 24, 5,
         "03.flac"},
        {"JPEG in colour", image(couleur(64, 48, QImage::Format_RGB32), "JPG"), "image/jpeg", 64,
         48, 24, 0, "04.flac"},
        {"JPEG in grey", image(couleur(33, 21, QImage::Format_Grayscale8), "JPG"), "image/jpeg", 33,
         21, 8, 0, "05.flac"},
        // The longest name a file may have: its temporary name must still fit.
        {"a name of 255 bytes",
         {},
         nullptr,
         0,
         0,
         0,
         0,
         [] {
             std::string s;
             for (int i = 0; i < 125; ++i)
                 s += "é";
             return s + ".flac";
         }()},
    };
    const std::vector<int16_t> s = musique(3 * 75);
    const EtiquettesFlac etiquettes{{"TITLE", "Ψυχή — 東京 🎵"},
                                    {"ARTIST", "Mötley Crüe"},
                                    {"ARTIST", "Ли Бо"},
                                    {"TRACKNUMBER", "1"},
                                    {"musicbrainz_discid", "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"}};
    const QByteArray attendu = QByteArray::fromStdString(fixtures::petitBoutiste(s));
    QTemporaryDir dossier;
    const QString d = dossier.path();
    // The reference: flac -8 itself, of the same samples.
    const QString brut = d + QStringLiteral("/reference.raw");
    {
        QFile f(brut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(attendu);
    }
    const Sortie reference = lancer(
        QStringLiteral("flac"),
        {QStringLiteral("-8"), QStringLiteral("-s"), QStringLiteral("--force-raw-format"),
         QStringLiteral("--endian=little"), QStringLiteral("--sign=signed"),
         QStringLiteral("--channels=2"), QStringLiteral("--bps=16"),
         QStringLiteral("--sample-rate=44100"), QStringLiteral("-o"), d + "/reference.flac", brut});
    ASSERT_EQ(reference.code, 0) << reference.erreurs.toStdString();
    const QByteArray tramesReference = tramesFlac(lire(d + "/reference.flac"));

    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_LE(c.fichier.size(), 255u);
        const QString chemin = d + QLatin1Char('/') + qs(c.fichier);
        const QStringList avant = contenu(d);
        EcritureFlac f;
        std::string raison;
        ASSERT_TRUE(f.ouvrir(chemin.toStdString(), etiquettes, octets(c.pochette),
                             int64_t(s.size() / 2), raison))
            << raison;
        ASSERT_TRUE(ecrireMorceaux(f, s, raison, s.size() / 2)) << raison;
        // Half written: only a hidden file in the folder, never the final name.
        QStringList pendant = contenu(d);
        for (const QString& n : avant)
            pendant.removeOne(n);
        ASSERT_EQ(pendant.size(), 1);
        EXPECT_TRUE(pendant[0].startsWith(QLatin1Char('.')));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.part-[A-Za-z0-9]{6}$"))
                        .match(pendant[0])
                        .hasMatch())
            << pendant[0].toStdString();
        EXPECT_LE(pendant[0].toUtf8().size(), 255);
        ASSERT_TRUE(ecrireMorceaux(f, std::vector<int16_t>(s.begin() + long(s.size() / 2), s.end()),
                                   raison))
            << raison;
        ASSERT_TRUE(f.terminer(raison)) << raison;
        EXPECT_FALSE(f.ouvert());
        QStringList apres = avant;
        apres.append(qs(c.fichier));
        apres.sort();
        EXPECT_EQ(contenu(d), apres);

        const Sortie test = lancer(QStringLiteral("flac"), {QStringLiteral("-t"), chemin});
        EXPECT_EQ(test.code, 0) << test.erreurs.toStdString();
        const QString decode = d + QStringLiteral("/decode.raw");
        const Sortie decodage =
            lancer(QStringLiteral("flac"),
                   {QStringLiteral("-d"), QStringLiteral("-f"), QStringLiteral("-s"),
                    QStringLiteral("--force-raw-format"), QStringLiteral("--endian=little"),
                    QStringLiteral("--sign=signed"), QStringLiteral("-o"), decode, chemin});
        ASSERT_EQ(decodage.code, 0) << decodage.erreurs.toStdString();
        EXPECT_TRUE(lire(decode) == attendu);
        QFile::remove(decode);
        // The settings of flac -8: the very frames it makes of the same samples.
        EXPECT_TRUE(tramesFlac(lire(chemin)) == tramesReference);

        const Sortie infos =
            lancer(QStringLiteral("metaflac"),
                   {QStringLiteral("--show-total-samples"), QStringLiteral("--show-sample-rate"),
                    QStringLiteral("--show-channels"), QStringLiteral("--show-bps"), chemin});
        EXPECT_EQ(infos.sortie.toStdString(), std::to_string(s.size() / 2) + "\n44100\n2\n16\n");
        const Sortie tags =
            lancer(QStringLiteral("metaflac"), {QStringLiteral("--export-tags-to=-"), chemin});
        EXPECT_EQ(tags.sortie.toStdString(), "TITLE=Ψυχή — 東京 🎵\nARTIST=Mötley Crüe\n"
                                             "ARTIST=Ли Бо\nTRACKNUMBER=1\n"
                                             "musicbrainz_discid=49HHV7Eb8UKF3aQiNmu1GR8vKTY-\n");
        const Sortie blocs =
            lancer(QStringLiteral("metaflac"),
                   {QStringLiteral("--list"), QStringLiteral("--block-type=PICTURE"), chemin});
        if (!c.type) {
            EXPECT_EQ(blocs.sortie.toStdString(), "");
            continue;
        }
        const QString liste = QString::fromUtf8(blocs.sortie);
        // One line each, a value maybe followed by its meaning: "type: 3 (Cover (front))".
        for (const QString& ligne :
             {QStringLiteral("type: 3"), QStringLiteral("MIME type: ") + c.type,
              QStringLiteral("width: %1").arg(c.largeur),
              QStringLiteral("height: %1").arg(c.hauteur),
              QStringLiteral("depth: %1").arg(c.profondeur),
              QStringLiteral("colors: %1").arg(c.couleurs)})
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^  ") +
                                               QRegularExpression::escape(ligne) +
                                               QStringLiteral("( \\(.*\\))?$"),
                                           QRegularExpression::MultilineOption)
                            .match(liste)
                            .hasMatch())
                << ligne.toStdString() << " in\n"
                << liste.toStdString();
        const QString exportee = d + QStringLiteral("/cover.bin");
        const Sortie image = lancer(QStringLiteral("metaflac"),
                                    {QStringLiteral("--export-picture-to=") + exportee, chemin});
        EXPECT_EQ(image.code, 0) << image.erreurs.toStdString();
        EXPECT_TRUE(lire(exportee) == c.pochette);
        QFile::remove(exportee);
    }
}

namespace {

// A folder that holds at most 64 KiB: a small tmpfs of its own where one may be mounted (as
// root), else a limit on the size of the files this process writes.
class Plein {
  public:
    explicit Plein(const QString& dossier, bool tmpfs) : dossier_(dossier) {
        if (tmpfs)
            monte_ = ::mount("tmpfs", QFile::encodeName(dossier).constData(), "tmpfs", 0,
                             "size=64k") == 0;
        if (!monte_) {
            ::getrlimit(RLIMIT_FSIZE, &avant_);
            rlimit petite = avant_;
            petite.rlim_cur = 64 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &petite);
            signal_ = std::signal(SIGXFSZ, SIG_IGN);
        }
    }
    ~Plein() {
        if (monte_) {
            ::umount2(QFile::encodeName(dossier_).constData(), MNT_DETACH);
        } else {
            ::setrlimit(RLIMIT_FSIZE, &avant_);
            std::signal(SIGXFSZ, signal_);
        }
    }
    bool monte() const { return monte_; }

  private:
    QString dossier_;
    bool monte_ = false;
    rlimit avant_{};
    void (*signal_)(int) = SIG_DFL;
};

} // namespace

TEST(FlacCopy, NothingLeftWhenTheCopyFailsOrIsAbandonedAndNothingOverwritten) {
    const std::vector<int16_t> s = musique(2 * 75);
    const int64_t trames = int64_t(s.size() / 2);
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
    struct Cas {
        const char* nom;
        // Writes "x.flac" in the folder; gives the reason of the failure.
        std::function<std::string(const QString& dossier)> ecrire;
        const char* raison;  // found in the reason given
        QStringList restent; // files there after (each holds "precious")
    };
    auto chemin = [](const QString& d) { return (d + QStringLiteral("/x.flac")).toStdString(); };
    auto precieux = [](const QString& d) {
        QFile f(d + QStringLiteral("/x.flac"));
        f.open(QIODevice::WriteOnly);
        f.write("precious");
    };
    const Cas cas[] = {
        {"abandoned half-way",
         [&](const QString& d) {
             EcritureFlac f;
             std::string r;
             if (!f.ouvrir(chemin(d), {}, {}, trames, r) || !ecrireMorceaux(f, s, r, s.size() / 2))
                 return "failed: " + r;
             f.abandonner();
             EXPECT_FALSE(f.ouvert());
             EXPECT_FALSE(f.terminer(r));
             return r;
         },
         "no file is being written",
         {}},
        {"dropped half-way",
         [&](const QString& d) {
             std::string r;
             {
                 EcritureFlac f;
                 if (!f.ouvrir(chemin(d), {}, {}, trames, r) ||
                     !ecrireMorceaux(f, s, r, s.size() / 2))
                     return "failed: " + r;
             }
             return std::string("dropped");
         },
         "dropped",
         {}},
        {"fewer frames than announced",
         [&](const QString& d) {
             EcritureFlac f;
             std::string r;
             if (f.ouvrir(chemin(d), {}, {}, trames + 1, r) && ecrireMorceaux(f, s, r))
                 f.terminer(r);
             return r;
         },
         "x.flac: 88200 frames of the 88201 announced were given",
         {}},
        {"more frames than announced",
         [&](const QString& d) {
             EcritureFlac f;
             std::string r;
             if (f.ouvrir(chemin(d), {}, {}, trames - 1, r) && ecrireMorceaux(f, s, r))
                 f.terminer(r);
             return r;
         },
         "x.flac: more than the 88199 frames announced were given",
         {}},
        {"half a frame",
         [&](const QString& d) {
             EcritureFlac f;
             std::string r;
             const int16_t un[1] = {7};
             if (f.ouvrir(chemin(d), {}, {}, trames, r))
                 f.ajouter(un, r);
             return r;
         },
         "x.flac: half a frame was given",
         {}},
        {"a file there already",
         [&](const QString& d) {
             precieux(d);
             EcritureFlac f;
             std::string r;
             f.ouvrir(chemin(d), {}, {}, trames, r);
             return r;
         },
         "x.flac exists already",
         {QStringLiteral("x.flac")}},
        {"a file there by the end",
         [&](const QString& d) {
             EcritureFlac f;
             std::string r;
             if (f.ouvrir(chemin(d), {}, {}, trames, r) && ecrireMorceaux(f, s, r)) {
                 precieux(d);
                 f.terminer(r);
             }
             return r;
         },
         "x.flac exists already",
         {QStringLiteral("x.flac")}},
        {"a cover neither JPEG nor PNG",
         [&](const QString& d) {
             EcritureFlac f;
             std::string r;
             f.ouvrir(chemin(d), {}, octets(gif), trames, r);
             return r;
         },
         "the cover is neither a JPEG nor a PNG picture",
         {}},
        {"a tag name with '='",
         [&](const QString& d) {
             EcritureFlac f;
             std::string r;
             f.ouvrir(chemin(d), {{"TITLE", "ok"}, {"A=B", "x"}}, {}, trames, r);
             return r;
         },
         "the tag A=B cannot be written in a FLAC file",
         {}},
        {"a tag value not UTF-8",
         [&](const QString& d) {
             EcritureFlac f;
             std::string r;
             f.ouvrir(chemin(d), {{"TITLE", "\xe9t\xe9"}}, {}, trames, r);
             return r;
         },
         "the tag TITLE cannot be written in a FLAC file",
         {}},
        {"no folder",
         [&](const QString& d) {
             EcritureFlac f;
             std::string r;
             f.ouvrir((d + QStringLiteral("/missing/x.flac")).toStdString(), {}, {}, trames, r);
             return r;
         },
         "cannot create x.flac: No such file or directory",
         {}},
        {"a full disk",
         [&](const QString& d) {
             Plein plein(d, true);
             EcritureFlac f;
             std::string r;
             if (f.ouvrir(chemin(d), {}, {}, trames, r) && ecrireMorceaux(f, s, r))
                 f.terminer(r);
             // Looked at while mounted: once unmounted, a tmpfs leaves nothing anyway.
             EXPECT_EQ(contenu(d), QStringList());
             // Where no tmpfs may be mounted, the size limit stands in for it.
             EXPECT_NE(r.find(std::strerror(plein.monte() ? ENOSPC : EFBIG)), std::string::npos)
                 << r;
             return r;
         },
         "cannot write x.flac: ",
         {}},
        {"a file size limit",
         [&](const QString& d) {
             Plein plein(d, false);
             EcritureFlac f;
             std::string r;
             if (f.ouvrir(chemin(d), {}, {}, trames, r) && ecrireMorceaux(f, s, r))
                 f.terminer(r);
             return r;
         },
         "cannot write x.flac: File too large",
         {}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir dossier;
        const std::string raison = c.ecrire(dossier.path());
        EXPECT_NE(raison.find(c.raison), std::string::npos) << raison;
        EXPECT_EQ(contenu(dossier.path()), c.restent);
        for (const QString& n : c.restent)
            EXPECT_EQ(lire(dossier.path() + QLatin1Char('/') + n), QByteArray("precious"));
    }
}

// A disc copied as the copy will be, one FLAC a track, then opened back through its sheet:
// the same table and every sample where the disc had it.
TEST(FlacCopy, ACopiedDiscOpensBackAsTheSameDisc) {
    disc::Table t;
    auto piste = [](int n, int32_t i0, int32_t i1, int32_t fin) {
        disc::Piste p;
        p.numero = n;
        p.index0 = i0;
        p.index1 = i1;
        p.fin = fin;
        return p;
    };
    // A hidden track before track 1, a pregap before track 2, pre-emphasis on track 3.
    t.pistes = {piste(1, 0, 40, 99), piste(2, 100, 110, 189), piste(3, 190, 190, 259)};
    t.pistes[2].preaccentuation = true;
    t.leadOut = 260;
    t.titre = "Album";
    t.pistes[0].titre = "Un \"deux\"";
    const std::vector<int16_t> disque = musique(t.leadOut);

    QTemporaryDir dossier;
    std::vector<disc::FichierCopie> fichiers = disc::fichiersDeCopie(t, true);
    for (disc::FichierCopie& f : fichiers) {
        f.nom = "0" + std::to_string(f.piste) + " - Pièce.flac";
        EcritureFlac e;
        std::string raison;
        ASSERT_TRUE(e.ouvrir((dossier.path() + QLatin1Char('/')).toStdString() + f.nom,
                             {{"TRACKNUMBER", std::to_string(f.piste)}}, {}, f.trames(), raison))
            << raison;
        ASSERT_TRUE(e.ajouter(std::span<const int16_t>(disque).subspan(size_t(f.debut) * 588 * 2,
                                                                       size_t(f.trames()) * 2),
                              raison))
            << raison;
        ASSERT_TRUE(e.terminer(raison)) << raison;
    }
    std::string raison;
    const std::string feuille = disc::feuilleDeCopie(t, fichiers, raison);
    ASSERT_EQ(raison, "");
    const QString cue = dossier.path() + QStringLiteral("/Album.cue");
    {
        QFile f(cue);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(feuille));
    }
    const std::unique_ptr<disc::ImageDisque> image =
        disc::ImageDisque::ouvrir(cue.toStdString(), raison);
    ASSERT_TRUE(image) << raison;
    disc::Table voulue = t;
    voulue.pistes[0].titre = "Un “deux”";
    EXPECT_EQ(image->table(), voulue);
    std::string lu(size_t(t.leadOut) * 2352, '\0');
    ASSERT_EQ(image->lire(0, t.leadOut, reinterpret_cast<uint8_t*>(lu.data())), t.leadOut);
    EXPECT_TRUE(lu == fixtures::petitBoutiste(disque));
}
