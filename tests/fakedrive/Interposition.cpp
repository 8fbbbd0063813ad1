// The preloaded face of the fake drive: the C library calls that a program makes on a drive's
// device path, answered for the paths named in VORLAK_FAKE_DRIVE and passed on untouched for
// every other. Each drive's handles are real descriptors of /dev/null, so that anything not
// answered here fails harmlessly.
//
//   VORLAK_FAKE_DRIVE=/dev/sr0=/path/disc.cue:/dev/sr1=   drives and their discs
//   VORLAK_FAKE_DRIVE_CONTROL=FILE   commands appended while running (see README)
//   VORLAK_FAKE_DRIVE_STATE=FILE     rewritten with each drive's state when it changes
//   VORLAK_FAKE_DRIVE_TRACE=1        every request answered, on standard error

#include "tests/fakedrive/Lecteur.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <iomanip>
#include <linux/cdrom.h>
#include <map>
#include <mutex>
#include <scsi/sg.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

using fakedrive::Lecteur;

namespace {

// The next definition of a C library function, past this library.
template <class F> F suivant(const char* nom) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, nom));
}
#define REEL(nom) static const auto reel = suivant<decltype(&::nom)>(#nom)

// An open handle of a drive. Shared: a read that lets the lock go while the disc spins up
// keeps it whatever another thread closes meanwhile.
struct Ouvert {
    Lecteur* lecteur = nullptr;
    std::shared_ptr<fakedrive::Poignee> poignee;
};

struct Etat {
    std::recursive_mutex m;
    std::string config;           // VORLAK_FAKE_DRIVE as last read
    std::string controle;         // the control file...
    std::streamoff appliques = 0; // ...and how much of it has been carried out
    std::map<std::string, std::unique_ptr<Lecteur>> lecteurs;
    std::vector<std::unique_ptr<Lecteur>> anciens;
    std::set<std::string> presents;
    std::map<int, Ouvert> descripteurs;
    std::set<std::string> signales;
    std::string dernierEtat;
    bool enControle = false; // opening a disc's image comes back here
};

// Never destroyed: calls keep coming while the program's own statics go away.
Etat& etat() {
    static Etat* e = new Etat;
    return *e;
}
std::atomic<int> ouverts{0};

// A read waiting for the disc to spin up lets the lock go, which its request took once.
void patienter(int ms) {
    Etat& e = etat();
    e.m.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    e.m.lock();
}

void signaler(const Lecteur& l, const std::string& quoi) {
    Etat& e = etat();
    if (e.signales.insert(quoi).second)
        std::fprintf(stderr, "vorlak-fake-drive: unanswered %s on %s\n", quoi.c_str(),
                     l.chemin().c_str());
}

void ecrireEtat() {
    Etat& e = etat();
    const char* fichier = std::getenv("VORLAK_FAKE_DRIVE_STATE");
    if (!fichier || !*fichier)
        return;
    std::string texte;
    for (const std::string& chemin : e.presents)
        texte += e.lecteurs[chemin]->etat();
    if (texte == e.dernierEtat)
        return;
    e.dernierEtat = texte;
    const std::string provisoire = std::string(fichier) + ".tmp";
    {
        std::ofstream o(provisoire, std::ios::trunc);
        o << texte;
        if (!o)
            return;
    }
    std::rename(provisoire.c_str(), fichier);
}

// Carries out the lines added to the control file since the last look.
void lireControle() {
    Etat& e = etat();
    const char* fichier = std::getenv("VORLAK_FAKE_DRIVE_CONTROL");
    if (!fichier || !*fichier || e.enControle)
        return;
    if (e.controle != fichier) {
        e.controle = fichier;
        e.appliques = 0;
    }
    std::ifstream f(fichier, std::ios::binary);
    if (!f || !f.seekg(e.appliques))
        return;
    e.enControle = true;
    const std::streamoff avant = e.appliques;
    std::string ligne;
    while (std::getline(f, ligne)) {
        if (f.eof())
            break; // a line still being written
        e.appliques += std::streamoff(ligne.size() + 1);
        std::istringstream mots(ligne);
        std::string chemin, ordre;
        mots >> chemin >> ordre;
        auto l = e.lecteurs.find(chemin);
        if (l == e.lecteurs.end() || !e.presents.count(chemin))
            continue;
        Lecteur& d = *l->second;
        if (ordre == "disc") {
            std::string image;
            std::getline(mots >> std::ws, image);
            d.inserer(image);
        } else if (ordre == "eject") {
            d.ouvrirTiroir();
        } else if (ordre == "close") {
            d.fermerTiroir();
        } else if (ordre == "bad") {
            long lsn = 0, fois = -1;
            mots >> lsn;
            if (!(mots >> fois))
                fois = -1;
            d.rayer(int32_t(lsn), int(fois));
        } else if (ordre == "wrong") {
            long lsn = 0, fois = 1;
            mots >> lsn >> fois;
            d.fausser(int32_t(lsn), int(fois));
        } else if (ordre == "unstable") {
            long lsn = 0;
            mots >> lsn;
            d.destabiliser(int32_t(lsn));
        } else if (ordre == "slow") {
            int vitesse = 0;
            mots >> vitesse;
            d.ralentir(vitesse);
        } else if (ordre == "speed") {
            int vitesse = 0;
            mots >> vitesse;
            bool connu = false;
            fakedrive::Poignee aucune;
            d.ioctl(CDROM_SELECT_SPEED, reinterpret_cast<void*>(intptr_t(vitesse)), 1, aucune,
                    connu);
        } else if (ordre == "model") {
            std::string vendeur, produit, revision;
            mots >> std::quoted(vendeur) >> std::quoted(produit) >> std::quoted(revision);
            d.nommer(vendeur, produit, revision);
        } else if (ordre == "offset") {
            int frames = 0;
            mots >> frames;
            d.decaler(frames);
        } else if (ordre == "spinup") {
            int ms = 0, repos = 5000;
            mots >> ms;
            if (!(mots >> repos))
                repos = 5000;
            d.demarrerEn(ms, repos);
        }
    }
    e.enControle = false;
    if (e.appliques != avant)
        ecrireEtat();
}

// Reads VORLAK_FAKE_DRIVE again when it has changed (tests set it before their first call).
void lireConfiguration() {
    Etat& e = etat();
    const char* v = std::getenv("VORLAK_FAKE_DRIVE");
    const std::string config = v ? v : "";
    if (config != e.config) {
        e.config = config;
        e.presents.clear();
        // Opening the discs' images comes back here: the control file waits until every
        // drive is there, or a line written before the first call would be lost.
        const bool enControle = e.enControle;
        e.enControle = true;
        std::istringstream entrees(config);
        std::string entree;
        while (std::getline(entrees, entree, ':')) {
            const size_t egal = entree.find('=');
            const std::string chemin = entree.substr(0, egal);
            const std::string image = egal == std::string::npos ? "" : entree.substr(egal + 1);
            if (chemin.empty())
                continue;
            // A fresh drive each time: nothing carries over from the last configuration.
            // Handles still open on the old one keep it.
            auto& l = e.lecteurs[chemin];
            if (l)
                e.anciens.push_back(std::move(l));
            l = std::make_unique<Lecteur>(chemin, int(e.presents.size()), patienter);
            l->inserer(image);
            e.presents.insert(chemin);
        }
        e.enControle = enControle;
    }
    lireControle();
}

Lecteur* lecteurDe(const char* chemin) {
    if (!chemin)
        return nullptr;
    const char* v = std::getenv("VORLAK_FAKE_DRIVE");
    if (!v || !*v || !std::strstr(v, chemin))
        return nullptr; // the common case, without taking the lock
    Etat& e = etat();
    std::lock_guard<std::recursive_mutex> l(e.m);
    lireConfiguration();
    if (!e.presents.count(chemin))
        return nullptr;
    return e.lecteurs[chemin].get();
}

Ouvert ouvertDe(int fd) {
    if (ouverts.load() == 0)
        return {};
    Etat& e = etat();
    std::lock_guard<std::recursive_mutex> l(e.m);
    auto d = e.descripteurs.find(fd);
    return d == e.descripteurs.end() ? Ouvert{} : d->second;
}

Lecteur* lecteurDe(int fd) {
    return ouvertDe(fd).lecteur;
}

// A descriptor the system gives out again is no longer one of ours.
int oublier(int fd) {
    if (fd >= 0 && ouverts.load() > 0) {
        Etat& e = etat();
        std::lock_guard<std::recursive_mutex> l(e.m);
        if (e.descripteurs.erase(fd))
            --ouverts;
    }
    return fd;
}

void remplir(struct stat* st, const Lecteur& l) {
    std::memset(st, 0, sizeof *st);
    st->st_dev = makedev(0, 5);
    st->st_ino = ino_t(900000 + l.numero());
    st->st_mode = S_IFBLK | 0666;
    st->st_nlink = 1;
    st->st_rdev = makedev(11, unsigned(l.numero()));
    st->st_blksize = 2048;
}

int ouvrir(Lecteur& d, int drapeaux) {
    static const auto reel = suivant<int (*)(const char*, int, ...)>("open");
    Etat& e = etat();
    std::lock_guard<std::recursive_mutex> l(e.m);
    if (!(drapeaux & O_NONBLOCK)) {
        // Opened for data: the tray closes by itself, and an empty drive will not open.
        d.fermerTiroir();
        if (!d.aUnDisque()) {
            ecrireEtat();
            errno = ENOMEDIUM;
            return -1;
        }
    }
    const int fd = reel("/dev/null", (drapeaux & (O_ACCMODE | O_CLOEXEC)));
    if (fd >= 0) {
        if (!e.descripteurs.count(fd))
            ++ouverts;
        e.descripteurs[fd] = {&d, std::make_shared<fakedrive::Poignee>()};
    }
    ecrireEtat();
    return fd;
}

int nombreOuverts(const Lecteur& d) {
    int n = 0;
    for (const auto& [fd, o] : etat().descripteurs)
        n += o.lecteur == &d;
    return n;
}

int repondreIoctl(const Ouvert& o, unsigned long requete, void* arg) {
    Lecteur& d = *o.lecteur;
    fakedrive::Poignee& poignee = *o.poignee;
    Etat& e = etat();
    std::lock_guard<std::recursive_mutex> l(e.m);
    lireConfiguration();
    bool connu = true;
    int r = -1;
    if (requete == SG_IO) {
        auto* h = static_cast<sg_io_hdr_t*>(arg);
        if (h->interface_id != 'S' || h->iovec_count != 0 || !h->cmdp || h->cmd_len < 6) {
            errno = EINVAL;
            return -1;
        }
        fakedrive::Commande c{h->cmdp, h->cmd_len, static_cast<uint8_t*>(h->dxferp),
                              h->dxfer_direction == SG_DXFER_FROM_DEV ? h->dxfer_len : 0};
        const fakedrive::Sense s = d.mmc(c, poignee, connu);
        h->status = h->masked_status = h->msg_status = h->sb_len_wr = 0;
        h->host_status = h->driver_status = 0;
        h->info = 0;
        h->duration = 1;
        h->resid = int(h->dxfer_len - c.transferes);
        if (s.erreur()) {
            h->status = 0x02; // CHECK CONDITION
            h->masked_status = 0x01;
            h->driver_status = 0x08; // DRIVER_SENSE
            h->info = SG_INFO_CHECK;
            const uint8_t sense[18] = {0x70, 0, s.cle, 0, 0, 0, 0, 10, 0, 0, 0, 0, s.asc, s.ascq};
            h->sb_len_wr = std::min<uint8_t>(h->mx_sb_len, sizeof sense);
            if (h->sbp)
                std::memcpy(h->sbp, sense, h->sb_len_wr);
        }
        r = 0;
        if (!connu)
            signaler(d, [&] {
                char t[40];
                std::snprintf(t, sizeof t, "SCSI command 0x%02x", h->cmdp[0]);
                return std::string(t);
            }());
    } else if (requete == CDROM_SEND_PACKET) {
        auto* g = static_cast<cdrom_generic_command*>(arg);
        fakedrive::Commande c{g->cmd, CDROM_PACKET_SIZE, g->buffer,
                              g->data_direction == CGC_DATA_READ ? g->buflen : 0};
        const fakedrive::Sense s = d.mmc(c, poignee, connu);
        g->stat = 0;
        r = 0;
        if (s.erreur()) {
            g->stat = 0x02;
            // Only the fixed part: callers give a buffer of that size.
            const uint8_t sense[18] = {0x70, 0, s.cle, 0, 0, 0, 0, 10, 0, 0, 0, 0, s.asc, s.ascq};
            if (g->sense)
                std::memcpy(g->sense, sense, sizeof sense);
            errno = EIO;
            r = -1;
        }
        if (!connu)
            signaler(d, [&] {
                char t[40];
                std::snprintf(t, sizeof t, "SCSI command 0x%02x", g->cmd[0]);
                return std::string(t);
            }());
    } else {
        r = d.ioctl(requete, arg, nombreOuverts(d), poignee, connu);
        if (!connu) {
            char t[40];
            std::snprintf(t, sizeof t, "ioctl 0x%lx", requete);
            signaler(d, t);
        }
    }
    const int erreur = errno;
    if (const char* t = std::getenv("VORLAK_FAKE_DRIVE_TRACE"); t && *t == '1') {
        const int commande = requete == SG_IO ? static_cast<sg_io_hdr_t*>(arg)->cmdp[0]
                             : requete == CDROM_SEND_PACKET
                                 ? static_cast<cdrom_generic_command*>(arg)->cmd[0]
                                 : -1;
        std::fprintf(stderr, "vorlak-fake-drive: %s ioctl 0x%lx command 0x%02x -> %d\n",
                     d.chemin().c_str(), requete, commande & 0xff, r);
    }
    ecrireEtat();
    errno = erreur;
    return r;
}

// Fills a stat of either width for a drive; false when it is not one.
template <class Stat> bool remplirPour(Lecteur* d, Stat* st) {
    if (!d)
        return false;
    static_assert(sizeof(Stat) == sizeof(struct stat));
    struct stat s;
    remplir(&s, *d);
    std::memcpy(static_cast<void*>(st), &s, sizeof s);
    return true;
}

// The drive that a *at call names: by its descriptor with AT_EMPTY_PATH, else by its path.
Lecteur* lecteurDe(int dossier, const char* chemin, int drapeaux) {
    return !*chemin && (drapeaux & AT_EMPTY_PATH) ? lecteurDe(dossier) : lecteurDe(chemin);
}

// An open of a drive's path, or the real one.
template <class Reel> int ouvrirOu(const char* chemin, int drapeaux, Reel reel) {
    if (Lecteur* d = lecteurDe(chemin))
        return ouvrir(*d, drapeaux);
    return oublier(reel());
}

mode_t modeDe(int drapeaux, va_list& args) {
    return (drapeaux & O_CREAT) || (drapeaux & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int))
                                                                       : 0;
}

#define MODE_VARIADIQUE                                                                            \
    va_list args;                                                                                  \
    va_start(args, drapeaux);                                                                      \
    const mode_t mode = modeDe(drapeaux, args);                                                    \
    va_end(args)

} // namespace

extern "C" {

int __open_2(const char*, int);
int __open64_2(const char*, int);
int __openat_2(int, const char*, int);
int __openat64_2(int, const char*, int);

int open(const char* chemin, int drapeaux, ...) {
    static const auto reel = suivant<int (*)(const char*, int, ...)>("open");
    MODE_VARIADIQUE;
    return ouvrirOu(chemin, drapeaux, [&] { return reel(chemin, drapeaux, mode); });
}
int open64(const char* chemin, int drapeaux, ...) {
    static const auto reel = suivant<int (*)(const char*, int, ...)>("open64");
    MODE_VARIADIQUE;
    return ouvrirOu(chemin, drapeaux, [&] { return reel(chemin, drapeaux, mode); });
}
int openat(int dossier, const char* chemin, int drapeaux, ...) {
    static const auto reel = suivant<int (*)(int, const char*, int, ...)>("openat");
    MODE_VARIADIQUE;
    return ouvrirOu(chemin, drapeaux, [&] { return reel(dossier, chemin, drapeaux, mode); });
}
int openat64(int dossier, const char* chemin, int drapeaux, ...) {
    static const auto reel = suivant<int (*)(int, const char*, int, ...)>("openat64");
    MODE_VARIADIQUE;
    return ouvrirOu(chemin, drapeaux, [&] { return reel(dossier, chemin, drapeaux, mode); });
}
int __open_2(const char* chemin, int drapeaux) {
    return open(chemin, drapeaux);
}
int __open64_2(const char* chemin, int drapeaux) {
    return open64(chemin, drapeaux);
}
int __openat_2(int dossier, const char* chemin, int drapeaux) {
    return openat(dossier, chemin, drapeaux);
}
int __openat64_2(int dossier, const char* chemin, int drapeaux) {
    return openat64(dossier, chemin, drapeaux);
}

int close(int fd) {
    static const auto reel = suivant<int (*)(int)>("close");
    if (ouverts.load() > 0) {
        Etat& e = etat();
        std::lock_guard<std::recursive_mutex> l(e.m);
        if (e.descripteurs.erase(fd))
            --ouverts;
    }
    return reel(fd);
}

int ioctl(int fd, unsigned long requete, ...) noexcept {
    va_list args;
    va_start(args, requete);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (const Ouvert o = ouvertDe(fd); o.lecteur)
        return repondreIoctl(o, requete, arg);
    static const auto reel = suivant<int (*)(int, unsigned long, ...)>("ioctl");
    return reel(fd, requete, arg);
}

// Every stat of a drive's path or handle tells of a block device; both widths of each.
#define STAT_CHEMIN(nom, Stat)                                                                     \
    int nom(const char* chemin, Stat* st) noexcept {                                               \
        REEL(nom);                                                                                 \
        return remplirPour(lecteurDe(chemin), st) ? 0 : reel(chemin, st);                          \
    }
#define STAT_FD(nom, Stat)                                                                         \
    int nom(int fd, Stat* st) noexcept {                                                           \
        REEL(nom);                                                                                 \
        return remplirPour(lecteurDe(fd), st) ? 0 : reel(fd, st);                                  \
    }
#define STAT_AT(nom, Stat)                                                                         \
    int nom(int dossier, const char* chemin, Stat* st, int drapeaux) noexcept {                    \
        REEL(nom);                                                                                 \
        return remplirPour(lecteurDe(dossier, chemin, drapeaux), st)                               \
                   ? 0                                                                             \
                   : reel(dossier, chemin, st, drapeaux);                                          \
    }
STAT_CHEMIN(stat, struct stat)
STAT_CHEMIN(stat64, struct stat64)
STAT_CHEMIN(lstat, struct stat)
STAT_CHEMIN(lstat64, struct stat64)
STAT_FD(fstat, struct stat)
STAT_FD(fstat64, struct stat64)
STAT_AT(fstatat, struct stat)
STAT_AT(fstatat64, struct stat64)

int statx(int dossier, const char* chemin, int drapeaux, unsigned int masque,
          struct statx* sx) noexcept {
    struct stat s;
    if (!remplirPour(lecteurDe(dossier, chemin, drapeaux), &s)) {
        REEL(statx);
        return reel(dossier, chemin, drapeaux, masque, sx);
    }
    std::memset(sx, 0, sizeof *sx);
    sx->stx_mask = STATX_BASIC_STATS;
    sx->stx_blksize = uint32_t(s.st_blksize);
    sx->stx_nlink = uint32_t(s.st_nlink);
    sx->stx_mode = uint16_t(s.st_mode);
    sx->stx_ino = s.st_ino;
    sx->stx_rdev_major = major(s.st_rdev);
    sx->stx_rdev_minor = minor(s.st_rdev);
    sx->stx_dev_major = major(s.st_dev);
    sx->stx_dev_minor = minor(s.st_dev);
    return 0;
}

int access(const char* chemin, int mode) noexcept {
    if (lecteurDe(chemin))
        return 0;
    REEL(access);
    return reel(chemin, mode);
}

int faccessat(int dossier, const char* chemin, int mode, int drapeaux) noexcept {
    if (lecteurDe(chemin))
        return 0;
    REEL(faccessat);
    return reel(dossier, chemin, mode, drapeaux);
}

char* realpath(const char* chemin, char* resolu) noexcept {
    if (lecteurDe(chemin)) {
        const size_t n = std::strlen(chemin) + 1;
        char* r = resolu ? resolu : static_cast<char*>(std::malloc(PATH_MAX));
        if (r)
            std::memcpy(r, chemin, std::min<size_t>(n, PATH_MAX));
        return r;
    }
    REEL(realpath);
    return reel(chemin, resolu);
}

} // extern "C"
