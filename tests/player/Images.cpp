#include "tests/player/Images.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>

bool fabriquerImage(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral(MAKE_TEST_DISC), arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

ImageTest::ImageTest(const QStringList& pistes, int premiere) {
    QStringList args{QStringLiteral("--first"), QString::number(premiere)};
    int64_t at = 0;
    for (const QString& p : pistes) {
        args << QStringLiteral("--track") << p;
        const int64_t n = std::max<int64_t>(1, std::lround(p.section(u':', 1, 1).toDouble() * 75));
        debuts_.push_back(at);
        longueurs_.push_back(n);
        at += n;
    }
    args << cue();
    ok_ = fabriquerImage(args);
}

std::vector<int16_t> ImageTest::echantillons(int piste) const {
    QFile f(bin());
    std::vector<int16_t> s(size_t(secteurs(piste)) * 588 * 2);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(debut(piste) * 2352))
        return {};
    f.read(reinterpret_cast<char*>(s.data()), qint64(s.size() * 2));
    return s;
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
