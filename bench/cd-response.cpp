// How at once the CD engine answers, heard on the default sink's monitor: how much sound still
// reaches the sink after Pause, Stop and Next, and how far the engine's position is from what
// is heard just after Next and at the disc's end. The disc's samples tell their own place
// (left: the frame's low 16 bits, right: a mark and its high bits), so that every frame
// recorded says which one of the disc it is.
//
//   cd-response FOLDER LABEL [bin|flac]    (prints one line of figures, in milliseconds)
#include "platform/CdDevice.h"
#include "player/Peripherique.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <pulse/simple.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

using Horloge = std::chrono::steady_clock;
constexpr int Rate = 44100;
constexpr int Secteurs = 8 * 75; // each of the two tracks
constexpr int64_t TramesPiste = int64_t(Secteurs) * 588;
constexpr int Morceau = 441; // frames the recorder reads at a time

double ms(Horloge::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The disc's frame a recorded frame is; -1 for anything else (silence).
int64_t trameDe(int16_t gauche, int16_t droite) {
    const int haut = int(droite) - 0x1000;
    if (haut < 0 || haut > 0xff)
        return -1;
    return int64_t(haut) << 16 | uint16_t(gauche);
}

bool ecrireDisque(const QString& dossier, bool flac) {
    std::vector<int16_t> s(size_t(2 * TramesPiste) * 2);
    for (int64_t f = 0; f < 2 * TramesPiste; ++f) {
        s[size_t(f) * 2] = int16_t(uint16_t(f & 0xffff));
        s[size_t(f) * 2 + 1] = int16_t(0x1000 + (f >> 16));
    }
    const QString nom = flac ? QStringLiteral("probe.flac") : QStringLiteral("probe.bin");
    const QByteArray chemin = QFile::encodeName(dossier + QLatin1Char('/') + nom);
    if (flac) {
        SF_INFO info{};
        info.samplerate = Rate;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(chemin.constData(), SFM_WRITE, &info);
        if (!f)
            return false;
        sf_writef_short(f, s.data(), sf_count_t(s.size() / 2));
        sf_close(f);
    } else {
        QFile f(QString::fromLocal8Bit(chemin));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(reinterpret_cast<const char*>(s.data()), qint64(s.size() * 2));
    }
    QFile cue(dossier + QStringLiteral("/probe.cue"));
    if (!cue.open(QIODevice::WriteOnly))
        return false;
    cue.write(QStringLiteral("FILE \"%1\" %2\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                             "  TRACK 02 AUDIO\r\n    INDEX 01 00:%3:00\r\n")
                  .arg(nom, flac ? QStringLiteral("WAVE") : QStringLiteral("BINARY"))
                  .arg(Secteurs / 75, 2, 10, QLatin1Char('0'))
                  .toLatin1());
    return true;
}

// The sink's monitor, read in small pieces, each kept with the time it came.
class Enregistreur {
  public:
    bool demarrer() {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, Rate, 2};
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                            uint32_t(Morceau * 4)};
        flux_ = pa_simple_new(nullptr, "cd-response", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                              "monitor", &spec, nullptr, &attr, nullptr);
        if (!flux_)
            return false;
        fil_ = std::thread([this] {
            // Ahead of the rest where allowed, so that arrival times are not held up.
            sched_param p{};
            p.sched_priority = 1;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
            std::vector<int16_t> m(Morceau * 2);
            while (!fin_) {
                if (pa_simple_read(flux_, m.data(), m.size() * 2, nullptr) < 0)
                    break;
                const auto t = Horloge::now();
                std::lock_guard<std::mutex> g(mutex_);
                for (int i = 0; i < Morceau; ++i)
                    trames_.push_back(trameDe(m[size_t(i) * 2], m[size_t(i) * 2 + 1]));
                arrivees_.push_back(t);
            }
        });
        return true;
    }
    ~Enregistreur() {
        fin_ = true;
        if (fil_.joinable())
            fil_.join();
        if (flux_)
            pa_simple_free(flux_);
    }
    // The disc's frame heard last by that moment, of those from `depuis` on that came after
    // `debut`; -1 when none has come yet.
    int64_t entendueA(Horloge::time_point debut, Horloge::time_point t, int64_t depuis) {
        std::lock_guard<std::mutex> g(mutex_);
        const auto de = std::upper_bound(arrivees_.begin(), arrivees_.end(), debut);
        const auto a = std::upper_bound(arrivees_.begin(), arrivees_.end(), t);
        for (size_t i = size_t(a - arrivees_.begin()) * Morceau;
             i-- > size_t(de - arrivees_.begin()) * Morceau;)
            if (trames_[i] >= depuis)
                return trames_[i];
        return -1;
    }
    // Milliseconds of the disc's sound (frames for which `garder` holds) come after t.
    template <class F> double sonApres(Horloge::time_point t, F garder) {
        std::lock_guard<std::mutex> g(mutex_);
        const auto k = std::upper_bound(arrivees_.begin(), arrivees_.end(), t);
        int64_t n = 0;
        for (size_t i = size_t(k - arrivees_.begin()) * Morceau; i < trames_.size(); ++i)
            n += trames_[i] >= 0 && garder(trames_[i]);
        return double(n) * 1000.0 / Rate;
    }
    // When the last frame of the disc's sound came.
    Horloge::time_point dernierSon() {
        std::lock_guard<std::mutex> g(mutex_);
        for (size_t i = trames_.size(); i-- > 0;)
            if (trames_[i] >= 0)
                return arrivees_[i / Morceau];
        return {};
    }

  private:
    pa_simple* flux_ = nullptr;
    std::thread fil_;
    std::atomic<bool> fin_{false};
    std::mutex mutex_;
    std::vector<int64_t> trames_;
    std::vector<Horloge::time_point> arrivees_;
};

struct Releve {
    Horloge::time_point t;
    bool net;      // read in a moment: a reading held up by the scheduler tells nothing
    int64_t trame; // the engine's, from the disc's start
    platform::CdSnapshot::State etat;
};

Releve relever(platform::CdEngine& e) {
    const auto avant = Horloge::now();
    const platform::CdSnapshot s = e.snapshot();
    const auto t = Horloge::now();
    const disc::Piste* p = s.heard();
    return {t, t - avant < std::chrono::milliseconds(5), p ? int64_t(p->index1) * 588 + s.frame : 0,
            s.state};
}

void attendre(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Readings every 20 ms for that long.
std::vector<Releve> suivre(platform::CdEngine& e, int duree) {
    std::vector<Releve> r;
    const auto fin = Horloge::now() + std::chrono::milliseconds(duree);
    while (Horloge::now() < fin) {
        r.push_back(relever(e));
        attendre(20);
    }
    return r;
}

// The largest distance, in ms, between the engine's position and what is heard while playing,
// after a jump to `depuis` made at `debut`, and how long after `debut` it was read. Until its
// first frame comes, `depuis` counts as heard (what is left of the sound before the jump is
// counted as sound after the command).
struct Ecart {
    double ms = 0;
    double apres = 0;
};
Ecart ecart(Enregistreur& rec, Horloge::time_point debut, const std::vector<Releve>& releves,
            int64_t depuis) {
    Ecart pire;
    for (const Releve& r : releves) {
        if (r.etat != platform::CdSnapshot::State::Playing || !r.net)
            continue;
        int64_t h = rec.entendueA(debut, r.t, depuis);
        if (h < 0)
            h = depuis;
        const double d = std::abs(double(r.trame - h)) * 1000.0 / Rate;
        if (d > pire.ms)
            pire = {d, ms(r.t - debut)};
    }
    return pire;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: cd-response FOLDER LABEL [bin|flac]\n");
        return 2;
    }
    const QString dossier = QString::fromLocal8Bit(argv[1]);
    const bool flac = argc > 3 && QByteArray(argv[3]) == "flac";
    QDir().mkpath(dossier);
    if (!ecrireDisque(dossier, flac)) {
        std::fprintf(stderr, "cannot write the disc image\n");
        return 1;
    }
    Enregistreur rec;
    if (!rec.demarrer()) {
        std::fprintf(stderr, "cannot record the sink's monitor\n");
        return 1;
    }
    auto device = player::makeCdDevice();
    device->setFileName(dossier + QStringLiteral("/probe.cue"));
    device->setCommand(QStringLiteral("Open"));
    platform::CdEngine& e = *device->engine();
    // Plays for a while, then gives the command: the sound that still comes after it.
    const auto couper = [&](int jeu, void (platform::CdEngine::*commande)()) {
        e.play();
        attendre(jeu);
        const auto t = Horloge::now();
        (e.*commande)();
        attendre(500);
        return rec.sonApres(t, [](int64_t) { return true; });
    };
    const double apresPause = couper(2000, &platform::CdEngine::pause);
    const double apresStop = couper(1500, &platform::CdEngine::stop);

    e.play();
    attendre(2000);
    auto t = Horloge::now();
    e.next();
    const auto apresNext = suivre(e, 1000);
    const double sonNext = rec.sonApres(t, [](int64_t f) { return f < TramesPiste; });
    const Ecart ecartNext = ecart(rec, t, apresNext, TramesPiste);

    // The last two and a half seconds of the disc, until it has stopped.
    const int64_t finale0 = 2 * TramesPiste - Rate * 5 / 2;
    t = Horloge::now();
    e.seek(2, finale0 - TramesPiste);
    std::vector<Releve> finale;
    const auto limite = Horloge::now() + std::chrono::seconds(6);
    Horloge::time_point arret{};
    while (Horloge::now() < limite) {
        finale.push_back(relever(e));
        if (finale.back().etat == platform::CdSnapshot::State::Stopped) {
            arret = finale.back().t;
            break;
        }
        attendre(20);
    }
    attendre(300);
    const Ecart ecartFin = ecart(rec, t, finale, finale0);
    const double finEntendue = arret == Horloge::time_point{} ? NAN : ms(arret - rec.dernierSon());
    device->setCommand(QStringLiteral("Close"));

    // When the worst reading came tells a position settling after the jump from one drifting
    // later on.
    std::printf("%s sound after Pause %.0f ms, Stop %.0f ms, Next %.0f ms (target at most 50); "
                "Position off what is heard after Next %.0f ms (read %.0f ms after it), in the "
                "disc's last seconds %.0f ms (read %.0f ms after the jump there) (target at most "
                "40); stopped %.0f ms after the last sample came\n",
                argv[2], apresPause, apresStop, sonNext, ecartNext.ms, ecartNext.apres, ecartFin.ms,
                ecartFin.apres, finEntendue);
    return 0;
}
