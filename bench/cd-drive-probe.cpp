// How the CD engine fares with a drive, timed from the window's side (run by bench/cd-drive):
// how soon Play is heard on the default sink's monitor, how long any call the window makes
// (the commands, the snapshot) holds it while a drive spins up or the sound server stands
// still, and how soon a drive's unknown read offset is found from the disc. Each prints one
// line of figures per scenario, medians over the rounds.
//
//   cd-drive-probe first-sound LABEL ROUNDS SOURCE [SPINUP_MS]
//   cd-drive-probe first-sound-of LABEL ROUNDS SPINUP_MS|- COMMAND [ARG...]
//   cd-drive-probe blocking-spinup LABEL ROUNDS DEVICE
//   cd-drive-probe blocking-server LABEL ROUNDS SOURCE PULSEAUDIO_PID
//   cd-drive-probe detection LABEL ROUNDS DEVICE IMAGE
//
// A drive is the software one, preloaded (VORLAK_FAKE_DRIVE); the spin-up is set through its
// control file (VORLAK_FAKE_DRIVE_CONTROL) before each round, so that every round starts from
// rest, and the end of the first read is told by its trace (VORLAK_FAKE_DRIVE_TRACE=1) on
// standard error. A command (mpv, paplay) is timed from its launch.
#include "disc/Identifiants.h"
#include "disc/ImageDisque.h"
#include "disc/PlanAccurateRip.h"
#include "player/MoteurCd.h"
#include "player/SortiePulse.h"

#include <QCoreApplication>

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Horloge = std::chrono::steady_clock;
constexpr int Rate = 44100;
constexpr int Morceau = 64;          // frames the listener reads at a time, 1.5 ms
constexpr double ObjectifSon = 150;  // ms from Play (from the first sector, spinning up)
constexpr double ObjectifAppel = 20; // ms the window's thread may be held by one call

double ms(Horloge::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double mediane(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double maximum(const std::vector<double>& v) {
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

// Waits while the engine's signals are delivered, as the window's event loop would.
void attendre(int duree) {
    const auto fin = Horloge::now() + std::chrono::milliseconds(duree);
    while (Horloge::now() < fin) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The sink's monitor: when the first sample that is not silence came, after armer().
class Ecoute {
  public:
    bool demarrer() {
        const pa_sample_spec format{PA_SAMPLE_S16LE, Rate, 2};
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                            uint32_t(Morceau * 4)};
        flux_ = pa_simple_new(nullptr, "cd-drive-probe", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                              "monitor", &format, nullptr, &attr, nullptr);
        if (!flux_)
            return false;
        fil_ = std::thread([this] {
            std::vector<int16_t> m(Morceau * 2);
            while (!fin_) {
                if (pa_simple_read(flux_, m.data(), m.size() * 2, nullptr) < 0)
                    break;
                const auto t = Horloge::now();
                if (arme_ && premier_ == 0 &&
                    std::any_of(m.begin(), m.end(), [](int16_t s) { return s != 0; }))
                    premier_ = t.time_since_epoch().count();
            }
        });
        return true;
    }
    ~Ecoute() {
        fin_ = true;
        if (fil_.joinable())
            fil_.join();
        if (flux_)
            pa_simple_free(flux_);
    }
    void armer() {
        premier_ = 0;
        arme_ = true;
    }
    std::optional<Horloge::time_point> premierSon() const {
        const Horloge::rep t = premier_;
        if (t == 0)
            return std::nullopt;
        return Horloge::time_point(Horloge::duration(t));
    }

  private:
    pa_simple* flux_ = nullptr;
    std::thread fil_;
    std::atomic<bool> fin_{false};
    std::atomic<bool> arme_{false};
    std::atomic<Horloge::rep> premier_{0};
};

// The software drive's trace read from a pipe: when the first audio read after armer()
// returned (its line is written as the read returns). Other lines go on to `renvoi`.
class Trace {
  public:
    Trace(int fd, int renvoi) : fd_(fd), renvoi_(renvoi) {
        fil_ = std::thread([this] {
            std::string ligne;
            char c;
            while (::read(fd_, &c, 1) == 1) {
                if (c != '\n') {
                    ligne += c;
                    continue;
                }
                const auto t = Horloge::now();
                if (ligne.rfind("vorlak-fake-drive: ", 0) == 0 &&
                    ligne.find(" ioctl ") != ligne.npos) {
                    // A read of audio: the kernel's ioctl or the MMC command READ CD.
                    const bool lecture = ligne.find("ioctl 0x530e ") != ligne.npos ||
                                         ligne.find("command 0xbe ") != ligne.npos;
                    if (lecture && arme_ && premiere_ == 0 && ligne.ends_with("-> 0"))
                        premiere_ = t.time_since_epoch().count();
                } else if (renvoi_ >= 0) {
                    ligne += '\n';
                    [[maybe_unused]] const ssize_t n = ::write(renvoi_, ligne.data(), ligne.size());
                }
                ligne.clear();
            }
        });
    }
    ~Trace() {
        ::close(fd_);
        fil_.detach(); // ends with the writers; the process may end first
    }
    void armer() {
        premiere_ = 0;
        arme_ = true;
    }
    std::optional<Horloge::time_point> premiereLecture() const {
        const Horloge::rep t = premiere_;
        if (t == 0)
            return std::nullopt;
        return Horloge::time_point(Horloge::duration(t));
    }

  private:
    int fd_, renvoi_;
    std::thread fil_;
    std::atomic<bool> arme_{false};
    std::atomic<Horloge::rep> premiere_{0};
};

// This process's own standard error through a Trace, when the drive traces.
std::unique_ptr<Trace> tracerSoiMeme() {
    const char* t = std::getenv("VORLAK_FAKE_DRIVE_TRACE");
    if (!t || *t != '1')
        return nullptr;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0)
        return nullptr;
    const int original = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    ::dup2(p[1], 2);
    ::close(p[1]);
    return std::make_unique<Trace>(p[0], original);
}

// A line for the software drive, carried out at the next request made to it.
void commanderLecteur(const std::string& ligne) {
    const char* fichier = std::getenv("VORLAK_FAKE_DRIVE_CONTROL");
    const char* lecteurs = std::getenv("VORLAK_FAKE_DRIVE");
    if (!fichier || !*fichier || !lecteurs)
        return;
    const std::string premier(lecteurs, std::strcspn(lecteurs, "=:"));
    if (FILE* f = std::fopen(fichier, "a")) {
        std::fprintf(f, "%s %s\n", premier.c_str(), ligne.c_str());
        std::fclose(f);
    }
}

// A disc in the drive, its tray closed, spinning up so long from rest (at rest now).
void preparerLecteur(std::optional<int> demarrage) {
    commanderLecteur("close");
    if (demarrage)
        commanderLecteur("spinup " + std::to_string(*demarrage));
}

std::unique_ptr<player::MoteurCd> ouvrir(const QString& source) {
    auto e = std::make_unique<player::MoteurCd>(std::make_unique<player::SortiePulse>());
    e->open({source, nullptr});
    // As a window does: the disc shows, then the user goes for Play.
    attendre(1000);
    if (e->snapshot().table->pistes.empty()) {
        std::fprintf(stderr, "nothing to play in %s\n", qPrintable(source));
        std::exit(1);
    }
    return e;
}

// "median M ms (min, max)" over the rounds.
std::string resume(const std::vector<double>& v) {
    char t[96];
    std::snprintf(t, sizeof t, "%6.0f ms (%4.0f to %4.0f)", mediane(v),
                  v.empty() ? NAN : *std::min_element(v.begin(), v.end()), maximum(v));
    return t;
}

void afficherPremierSon(const char* label, const std::vector<double>& apresPlay,
                        const std::vector<double>& apresSecteur, bool demarre) {
    const double compte = demarre ? mediane(apresSecteur) : mediane(apresPlay);
    std::printf("%-32s after Play %s", label, resume(apresPlay).c_str());
    if (demarre)
        std::printf("  after the first sector %s", resume(apresSecteur).c_str());
    std::printf("  goal at most %.0f ms%s: %s\n", ObjectifSon, demarre ? " after it" : "",
                compte <= ObjectifSon ? "met" : "missed");
    std::fflush(stdout);
}

// Play to the first sound, with the engine, for each round.
int premierSon(const char* label, int tours, const QString& source, std::optional<int> demarrage) {
    auto trace = tracerSoiMeme();
    Ecoute ecoute;
    if (!ecoute.demarrer()) {
        std::fprintf(stderr, "cannot record the sink's monitor\n");
        return 1;
    }
    std::vector<double> apresPlay, apresSecteur;
    for (int tour = 0; tour < tours; ++tour) {
        preparerLecteur(demarrage);
        auto e = ouvrir(source);
        ecoute.armer();
        if (trace)
            trace->armer();
        const auto t0 = Horloge::now();
        e->play();
        const auto limite = t0 + std::chrono::seconds(10);
        while (!ecoute.premierSon() && Horloge::now() < limite)
            attendre(1);
        const auto son = ecoute.premierSon();
        if (!son) {
            std::fprintf(stderr, "%s: no sound within 10 s\n", label);
            return 1;
        }
        apresPlay.push_back(ms(*son - t0));
        if (trace && trace->premiereLecture())
            apresSecteur.push_back(ms(*son - *trace->premiereLecture()));
        e->stop();
        e.reset();
        attendre(700); // what is left in the sink plays out before the next round
    }
    afficherPremierSon(label, apresPlay, apresSecteur, demarrage.value_or(0) > 0);
    return 0;
}

// The same for a command, from its launch: its standard error is read for the drive's trace.
int premierSonDe(const char* label, int tours, std::optional<int> demarrage, char** commande) {
    Ecoute ecoute;
    if (!ecoute.demarrer()) {
        std::fprintf(stderr, "cannot record the sink's monitor\n");
        return 1;
    }
    std::vector<double> apresPlay, apresSecteur;
    for (int tour = 0; tour < tours; ++tour) {
        preparerLecteur(demarrage);
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
            return 1;
        Trace trace(p[0], -1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, p[1], 2);
        ecoute.armer();
        trace.armer();
        pid_t pid = -1;
        const auto t0 = Horloge::now();
        const int erreur = posix_spawnp(&pid, commande[0], &actions, nullptr, commande, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(p[1]);
        if (erreur != 0) {
            std::fprintf(stderr, "cannot run %s: %s\n", commande[0], std::strerror(erreur));
            return 1;
        }
        const auto limite = t0 + std::chrono::seconds(10);
        while (!ecoute.premierSon() && Horloge::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        const auto son = ecoute.premierSon();
        if (!son) {
            std::printf("%-32s no sound within 10 s of its launch\n", label);
            return 1;
        }
        apresPlay.push_back(ms(*son - t0));
        if (trace.premiereLecture())
            apresSecteur.push_back(ms(*son - *trace.premiereLecture()));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    afficherPremierSon(label, apresPlay, apresSecteur, demarrage.value_or(0) > 0);
    return 0;
}

// How long each call of the window's thread took, by name.
class Appels {
  public:
    template <class F> void chronometrer(const char* nom, F f) {
        const auto t = Horloge::now();
        f();
        duree_[nom].push_back(ms(Horloge::now() - t));
    }
    void afficher(const char* label) const {
        std::vector<double> tous;
        std::string pire;
        double max = -1;
        for (const auto& [nom, d] : duree_) {
            tous.insert(tous.end(), d.begin(), d.end());
            if (maximum(d) > max) {
                max = maximum(d);
                pire = nom;
            }
        }
        std::printf("%-32s %5zu calls  median %6.2f ms  max %7.2f ms (%s)  goal at most %.0f ms: "
                    "%s\n",
                    label, tous.size(), mediane(tous), max, pire.c_str(), ObjectifAppel,
                    max <= ObjectifAppel ? "met" : "missed");
        for (const auto& [nom, d] : duree_)
            std::printf("  %-30s %5zu calls  median %6.2f ms  max %7.2f ms\n", nom.c_str(),
                        d.size(), mediane(d), maximum(d));
        std::fflush(stdout);
    }

  private:
    std::map<std::string, std::vector<double>> duree_;
};

struct Action {
    int quand; // ms from the start
    const char* nom;
    std::function<void()> faire;
};

// A snapshot every 10 ms for that long, and each action at its time, all timed.
void derouler(player::MoteurCd& e, Appels& appels, int duree, std::vector<Action> actions) {
    const auto debut = Horloge::now();
    auto suivant = debut;
    size_t a = 0;
    while (Horloge::now() - debut < std::chrono::milliseconds(duree)) {
        while (a < actions.size() &&
               Horloge::now() - debut >= std::chrono::milliseconds(actions[a].quand)) {
            appels.chronometrer(actions[a].nom, actions[a].faire);
            ++a;
        }
        appels.chronometrer("snapshot", [&] { (void)e.snapshot(); });
        QCoreApplication::processEvents();
        suivant += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(suivant);
    }
}

// Play, and while the disc spins up 3 s, Pause, Play, Stop, Play and Eject.
int blocageDemarrage(const char* label, int tours, const QString& lecteur) {
    Appels appels;
    for (int tour = 0; tour < tours; ++tour) {
        preparerLecteur(3000);
        auto e = ouvrir(lecteur);
        derouler(*e, appels, 3500,
                 {{0, "play", [&] { e->play(); }},
                  {600, "pause", [&] { e->pause(); }},
                  {1200, "play", [&] { e->play(); }},
                  {1800, "stop", [&] { e->stop(); }},
                  {2400, "play", [&] { e->play(); }},
                  {2700, "eject", [&] { e->eject(); }}});
        e.reset();
    }
    appels.afficher(label);
    return 0;
}

// While playing, the sound server stopped for 3 s (SIGSTOP): Pause, Play, seeks; then the
// half second after it goes on, when what it owes comes at once, apart.
int blocageServeur(const char* label, int tours, const QString& source, pid_t serveur) {
    Appels arret, reprise;
    for (int tour = 0; tour < tours; ++tour) {
        preparerLecteur(std::nullopt);
        auto e = ouvrir(source);
        e->play();
        attendre(1000);
        ::kill(serveur, SIGSTOP);
        derouler(*e, arret, 3000,
                 {{300, "pause", [&] { e->pause(); }},
                  {900, "play", [&] { e->play(); }},
                  {1500, "seek", [&] { e->seek(1, 10 * Rate); }},
                  {2100, "pause", [&] { e->pause(); }},
                  {2500, "play", [&] { e->play(); }},
                  {2800, "seek", [&] { e->seek(1, 2 * Rate); }}});
        ::kill(serveur, SIGCONT);
        derouler(*e, reprise, 500,
                 {{100, "pause", [&] { e->pause(); }}, {300, "play", [&] { e->play(); }}});
        e->stop();
        e.reset();
    }
    arret.afficher(label);
    reprise.afficher("the server going on, 0.5 s");
    return 0;
}

// AccurateRip's answer for the image, as the database would give it: each track's sums
// taken at offset 0 (the image's samples are where they belong), sector 450 included.
std::optional<std::pair<disc::IdentifiantsAccurateRip, disc::PressageAccurateRip>>
pressage(const std::string& chemin) {
    std::string raison;
    const auto image = disc::ImageDisque::ouvrir(chemin, raison);
    if (!image) {
        std::fprintf(stderr, "%s: %s\n", chemin.c_str(), raison.c_str());
        return std::nullopt;
    }
    const disc::Table& table = image->table();
    const auto ids = disc::identifiantsAccurateRip(table);
    if (!ids)
        return std::nullopt;
    const disc::PlanAccurateRip plan(table, 0);
    disc::SommateurAccurateRip sommes(plan);
    std::vector<disc::SommeAccurateRip> s450;
    for (size_t i = 0; i < plan.pistes().size(); ++i)
        s450.emplace_back(false, false, disc::TramesParSecteur);
    std::map<int, uint32_t> v1;
    constexpr int N = 24;
    std::vector<uint8_t> tampon(size_t(N) * disc::OctetsParSecteur);
    for (int32_t lsn = 0; lsn < table.leadOut; lsn += N) {
        const int n = std::min(N, table.leadOut - lsn);
        if (image->lire(lsn, n, tampon.data()) < n)
            return std::nullopt;
        const int64_t position = int64_t(lsn) * disc::TramesParSecteur;
        const std::span<const int16_t> trames(reinterpret_cast<const int16_t*>(tampon.data()),
                                              size_t(n) * disc::TramesParSecteur * 2);
        sommes.ajouter(position, trames);
        for (const auto& s : sommes.prendre())
            v1[s.piste] = s.v1;
        // Each track's sector 450, from its INDEX 01, is summed alone.
        for (size_t i = 0; i < plan.pistes().size(); ++i) {
            const int64_t de = plan.pistes()[i].lecture.debut + 450 * disc::TramesParSecteur;
            const int64_t a = de + disc::TramesParSecteur;
            const int64_t d = std::max(de, position);
            const int64_t f = std::min(a, position + int64_t(n) * disc::TramesParSecteur);
            if (d < f)
                s450[i].ajouter(trames.subspan(size_t(d - position) * 2, size_t(f - d) * 2));
        }
    }
    disc::PressageAccurateRip p;
    for (size_t i = 0; i < plan.pistes().size(); ++i)
        p.push_back({5, v1[plan.pistes()[i].numero], s450[i].v1()});
    return std::make_pair(*ids, p);
}

// Play to offsetFound, the drive's offset unknown and AccurateRip's answer given.
int detection(const char* label, int tours, const QString& lecteur, const std::string& image) {
    const auto reponse = pressage(image);
    if (!reponse) {
        std::fprintf(stderr, "cannot sum %s\n", image.c_str());
        return 1;
    }
    std::vector<double> trouve;
    std::vector<int> decalages;
    for (int tour = 0; tour < tours; ++tour) {
        preparerLecteur(0);
        auto e = ouvrir(lecteur);
        const auto ids = e->snapshot().ids->accurateRip;
        if (!ids || !(*ids == reponse->first)) {
            std::fprintf(stderr, "the drive's disc is not the image's\n");
            return 1;
        }
        e->setAccurateRip(reponse->first, {reponse->second});
        std::optional<Horloge::time_point> quand;
        int decalage = 0;
        QObject::connect(e.get(), &platform::CdEngine::offsetFound,
                         [&](platform::DriveIdentity, int n) {
                             quand = Horloge::now();
                             decalage = n;
                         });
        const auto t0 = Horloge::now();
        e->play();
        const auto limite = t0 + std::chrono::minutes(10);
        while (!quand && Horloge::now() < limite)
            attendre(5);
        if (!quand) {
            std::fprintf(stderr, "%s: no offset found\n", label);
            return 1;
        }
        trouve.push_back(ms(*quand - t0) / 1000);
        decalages.push_back(decalage);
        e->stop();
        e.reset();
    }
    std::printf("%-32s offset found %.2f s after Play (%.2f to %.2f), offsets found:", label,
                mediane(trouve), *std::min_element(trouve.begin(), trouve.end()), maximum(trouve));
    for (int d : decalages)
        std::printf(" %d", d);
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: cd-drive-probe first-sound LABEL ROUNDS SOURCE [SPINUP_MS]\n"
                 "       cd-drive-probe first-sound-of LABEL ROUNDS SPINUP_MS|- COMMAND...\n"
                 "       cd-drive-probe blocking-spinup LABEL ROUNDS DEVICE\n"
                 "       cd-drive-probe blocking-server LABEL ROUNDS SOURCE PULSEAUDIO_PID\n"
                 "       cd-drive-probe detection LABEL ROUNDS DEVICE IMAGE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return usage();
    const std::string mode = argv[1];
    const char* label = argv[2];
    const int tours = std::max(1, std::atoi(argv[3]));
    const QString source = QString::fromLocal8Bit(argv[4]);
    if (mode == "first-sound")
        return premierSon(label, tours, source,
                          argc > 5 ? std::optional<int>(std::atoi(argv[5])) : std::nullopt);
    if (mode == "first-sound-of" && argc > 5)
        return premierSonDe(label, tours,
                            std::strcmp(argv[4], "-") ? std::optional<int>(std::atoi(argv[4]))
                                                      : std::nullopt,
                            argv + 5);
    if (mode == "blocking-spinup")
        return blocageDemarrage(label, tours, source);
    if (mode == "blocking-server" && argc > 5)
        return blocageServeur(label, tours, source, pid_t(std::atoi(argv[5])));
    if (mode == "detection" && argc > 5)
        return detection(label, tours, source, argv[5]);
    return usage();
}
