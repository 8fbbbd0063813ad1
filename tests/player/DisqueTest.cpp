// What the device tells the desktop about the disc: its CD-Text, and a disc put in or taken
// out of an idle drive without any command.
#include "player/LecteurCd.h"
#include "settings/Conversions.h"
#include "tests/player/Capture.h"
#include "tests/player/Images.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

using player::LecteurCd;

namespace {

// Adds CD-Text lines to the image's cue sheet, written in the given encoding.
bool ajouterCdText(const ImageTest& image, bool utf8) {
    QFile f(image.chemin());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QString cue = QString::fromLatin1(f.readAll());
    f.close();
    cue.prepend(QStringLiteral("PERFORMER \"Les Tons\"\r\nTITLE \"Été indien\"\r\n"));
    // After the first and the second track's line, whatever their numbers.
    const QStringList texts{
        QStringLiteral("    TITLE \"Prélude\"\r\n    PERFORMER \"Anne Süß\"\r\n"),
        QStringLiteral("    TITLE \"Fugue – €\"\r\n")};
    qsizetype at = 0;
    for (const QString& t : texts) {
        at = cue.indexOf(QStringLiteral(" AUDIO\r\n"), at);
        if (at < 0)
            return false;
        at += 8;
        cue.insert(at, t);
        at += t.size();
    }
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(utf8 ? cue.toUtf8() : settings::VersAnsi(cue)) > 0;
}

// A drive whose disc can be taken out and put back; it holds the image while in.
class LecteurSimule : public player::Disque {
  public:
    QString image;
    std::atomic<bool> present{true};
    std::atomic<int> ouvertures{0};
    bool ouvrir(const QString&) override {
        ++ouvertures;
        return present && Disque::ouvrir(image);
    }
    bool lecteur() const override { return true; }
};

} // namespace

namespace {

struct PisteLue {
    int numero;
    const char *titre, *interprete;
    int secteurs; // heard; 0: not looked at
};

struct CasCdText {
    const char* nom;
    QStringList pistes; // make-test-disc --track texts
    int premiere;
    enum { Aucun, Utf8, Ansi } texte; // CD-Text lines added to the sheet, in that encoding
    const char *titre, *interprete;
    std::vector<PisteLue> attendues; // the tracks that play
};

void PrintTo(const CasCdText& c, std::ostream* os) {
    *os << c.nom;
}

class CdText : public ::testing::TestWithParam<CasCdText> {};

} // namespace

TEST_P(CdText, TheTracksThatPlayWithTheirTitlesAndPerformers) {
    const CasCdText& c = GetParam();
    ImageTest image(c.pistes, c.premiere);
    ASSERT_TRUE(image.ok());
    if (c.texte != CasCdText::Aucun) {
        ASSERT_TRUE(ajouterCdText(image, c.texte == CasCdText::Utf8));
    }
    LecteurCd device(std::make_unique<Capture>());
    device.setFileName(image.fichier());
    device.setCommand(QStringLiteral("Open"));
    const platform::CdSnapshot s = etat(device);
    EXPECT_EQ(texte(s.table->titre), QString::fromUtf8(c.titre));
    EXPECT_EQ(texte(s.table->interprete), QString::fromUtf8(c.interprete));
    const auto pistes = s.table->audibles(); // a data track is no track to play
    ASSERT_EQ(pistes.size(), c.attendues.size());
    for (size_t i = 0; i < pistes.size(); ++i) {
        const PisteLue& a = c.attendues[i];
        SCOPED_TRACE(a.numero);
        EXPECT_EQ(pistes[i]->numero, a.numero);
        EXPECT_EQ(texte(pistes[i]->titre), QString::fromUtf8(a.titre));
        EXPECT_EQ(texte(pistes[i]->interprete), QString::fromUtf8(a.interprete));
        if (a.secteurs) {
            EXPECT_EQ(s.table->longueurEntendue(*pistes[i]), a.secteurs);
        }
    }
    device.setCommand(QStringLiteral("Eject"));
    EXPECT_EQ(pistesAudio(device), 0u);
    EXPECT_TRUE(etat(device).table->titre.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Feuilles, CdText,
    ::testing::Values(CasCdText{"Utf8Sheet",
                                {"audio:2:440", "audio:3:660"},
                                4,
                                CasCdText::Utf8,
                                "Été indien",
                                "Les Tons",
                                {{4, "Prélude", "Anne Süß", 2 * 75}, {5, "Fugue – €", "", 3 * 75}}},
                      CasCdText{"Windows1252Sheet",
                                {"audio:2:440", "audio:3:660"},
                                4,
                                CasCdText::Ansi,
                                "Été indien",
                                "Les Tons",
                                {{4, "Prélude", "Anne Süß", 2 * 75}, {5, "Fugue – €", "", 3 * 75}}},
                      CasCdText{"NoTextAndADataTrack",
                                {"audio:1:440", "data:1", "audio:1:660"},
                                1,
                                CasCdText::Aucun,
                                "",
                                "",
                                {{1, "", "", 0}, {3, "", "", 0}}}),
    [](const auto& info) { return std::string(info.param.nom); });

// An idle drive is left alone (no spinning, no clicking) until its drive says the disc went
// in or out; then the device looks again, without being given a command.
TEST(DriveWatch, AnIdleDriveIsLookedAtOnlyWhenToldItsDiscChanged) {
    ImageTest image({"audio:6:440"});
    ASSERT_TRUE(image.ok());
    auto lecteur = std::make_unique<LecteurSimule>();
    lecteur->image = image.chemin();
    LecteurSimule* drive = lecteur.get();
    LecteurCd device(std::make_unique<Capture>(1.0), std::move(lecteur));
    QSignalSpy changes(device.engine(), &platform::CdEngine::changed);
    device.setFileName(QStringLiteral("/dev/sr9\\Track01.cda"));
    device.setCommand(QStringLiteral("Open"));
    ASSERT_EQ(pistesAudio(device), 1u);

    drive->present = false; // taken out: not looked at by itself
    const int ouverte = drive->ouvertures;
    QTest::qWait(1500);
    EXPECT_EQ(drive->ouvertures, ouverte);
    EXPECT_EQ(pistesAudio(device), 1u);
    device.discMayHaveChanged();
    EXPECT_TRUE(attendre([&] { return pistesAudio(device) == 0; }, 3000));
    drive->present = true; // put back
    device.discMayHaveChanged();
    EXPECT_TRUE(attendre([&] { return pistesAudio(device) == 1; }, 3000));
    EXPECT_TRUE(attendre([&] { return changes.count() >= 3; }, 1000));
    EXPECT_EQ(etat(device).state, platform::CdSnapshot::State::Stopped); // nothing starts

    // While it plays, the drive is left alone, told or not.
    device.setCommand(QStringLiteral("Play"));
    QTest::qWait(300);
    const int avant = drive->ouvertures;
    device.discMayHaveChanged();
    QTest::qWait(1500);
    EXPECT_EQ(drive->ouvertures, avant);
    EXPECT_EQ(etat(device).state, platform::CdSnapshot::State::Playing);
    // Closed: no longer looked at.
    device.setCommand(QStringLiteral("Close"));
    const int fermee = drive->ouvertures;
    device.discMayHaveChanged();
    QTest::qWait(500);
    EXPECT_EQ(drive->ouvertures, fermee);
}
