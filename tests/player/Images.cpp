#include "tests/player/Images.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstring>

bool fabriquerImage(const QStringList& arguments, QByteArray* sortie) {
    QProcess p;
    p.start(QStringLiteral(MAKE_TEST_DISC), arguments);
    const bool ok =
        p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (sortie)
        *sortie = p.readAllStandardOutput();
    return ok;
}

ImageTest::ImageTest(const QStringList& pistes, int premiere, const QString& disposition) {
    const QString extension = disposition.startsWith(QLatin1String("toc")) ? QStringLiteral("toc")
                              : disposition.startsWith(QLatin1String("nrg"))
                                  ? QStringLiteral("nrg")
                                  : QStringLiteral("cue");
    chemin_ = dir_.path() + QStringLiteral("/disque.") + extension;
    const QString reference = dir_.path() + QStringLiteral("/reference.raw");
    QStringList args{QStringLiteral("--first"),     QString::number(premiere),
                     QStringLiteral("--layout"),    disposition,
                     QStringLiteral("--reference"), reference};
    for (const QString& p : pistes)
        args << QStringLiteral("--track") << p;
    args << chemin_;
    QByteArray table;
    if (!fabriquerImage(args, &table))
        return;
    // "TRACK number AUDIO|DATA start index1 end pre|-"
    for (const QByteArray& ligne : table.split('\n')) {
        const QList<QByteArray> champs = ligne.simplified().split(' ');
        if (champs.size() != 7 || champs[0] != "TRACK")
            continue;
        Piste p;
        p.numero = champs[1].toInt();
        p.audio = champs[2] == "AUDIO";
        p.debutGaps = champs[3].toLongLong();
        p.index1 = champs[4].toLongLong();
        p.fin = champs[5].toLongLong();
        p.preaccentuee = champs[6] == "pre";
        pistes_.push_back(p);
    }
    QFile f(reference);
    if (pistes_.size() != size_t(pistes.size()) || !f.open(QIODevice::ReadOnly))
        return;
    const QByteArray octets = f.readAll();
    disque_.resize(size_t(octets.size()) / 2);
    std::memcpy(disque_.data(), octets.constData(), disque_.size() * 2);
    f.close();
    QFile::remove(reference); // not part of the image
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
