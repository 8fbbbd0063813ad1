#include "tests/player/Images.h"

#include "tools/DisqueTest.h"

#include <QFile>

#include <algorithm>

namespace {

// The tracks as --track texts, false when one is not such a text or the layout cannot hold them;
// the three tones of a chord without any.
bool lire(const QStringList& textes, int premiere, const std::string& disposition,
          std::vector<testdisc::Track>& pistes) {
    for (const QString& texte : textes) {
        testdisc::Track t;
        if (!testdisc::parseTrack(texte.toStdString(), t))
            return false;
        pistes.push_back(t);
    }
    if (pistes.empty())
        pistes = testdisc::chord();
    return testdisc::refusal(pistes, premiere, disposition).empty();
}

} // namespace

bool fabriquerImage(const QString& chemin, const QStringList& pistes) {
    std::vector<testdisc::Track> t;
    return lire(pistes, 1, "bin", t) &&
           testdisc::writeImage(QFile::encodeName(chemin).toStdString(), t).errors.empty();
}

ImageTest::ImageTest(const QStringList& pistes, int premiere, const QString& disposition) {
    const QString extension = disposition.startsWith(QLatin1String("toc")) ? QStringLiteral("toc")
                              : disposition.startsWith(QLatin1String("nrg"))
                                  ? QStringLiteral("nrg")
                                  : QStringLiteral("cue");
    chemin_ = dir_.path() + QStringLiteral("/disque.") + extension;
    std::vector<testdisc::Track> t;
    if (!lire(pistes, premiere, disposition.toStdString(), t))
        return;
    const testdisc::Image image = testdisc::writeImage(QFile::encodeName(chemin_).toStdString(), t,
                                                       premiere, disposition.toStdString());
    if (!image.errors.empty())
        return;
    for (size_t i = 0; i < image.tracks.size(); ++i) {
        const testdisc::Track& d = image.tracks[i];
        Piste p;
        p.numero = premiere + int(i);
        p.audio = d.audio;
        p.debutGaps = d.start;
        p.index1 = d.index1;
        p.fin = d.end;
        p.preaccentuee = d.preemphasis;
        pistes_.push_back(p);
    }
    if (pistes_.size() != size_t(pistes.size()))
        return;
    disque_ = testdisc::fromLittleEndian(image.disc);
    ok_ = int64_t(disque_.size()) == pistes_.back().fin * 1176;
}

std::vector<int16_t> ImageTest::secteursDe(int64_t de, int64_t a) const {
    de = std::clamp<int64_t>(de, 0, int64_t(disque_.size()) / 1176);
    a = std::clamp<int64_t>(a, de, int64_t(disque_.size()) / 1176);
    return {disque_.begin() + de * 1176, disque_.begin() + a * 1176};
}

std::vector<int16_t> ImageTest::echantillons(int piste) const {
    return secteursDe(debut(piste), debut(piste) + secteurs(piste));
}

std::vector<int16_t> ImageTest::suite(const std::vector<int>& pistes) const {
    std::vector<int16_t> r;
    for (int p : pistes) {
        const auto s = echantillons(p);
        r.insert(r.end(), s.begin(), s.end());
    }
    return r;
}

bool commencePar(const std::vector<int16_t>& tout, const std::vector<int16_t>& debut) {
    return tout.size() >= debut.size() && std::equal(debut.begin(), debut.end(), tout.begin());
}
