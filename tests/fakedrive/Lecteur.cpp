#include "tests/fakedrive/Lecteur.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <sstream>
#include <thread>

namespace fakedrive {

namespace {

constexpr int Octets = disc::OctetsParSecteur;
constexpr int PisteFin = 0xAA; // the lead-out's track number

void msf(int32_t lsn, uint8_t& m, uint8_t& s, uint8_t& f) {
    const int32_t lba = lsn + 150;
    m = uint8_t(lba / (60 * 75));
    s = uint8_t(lba / 75 % 60);
    f = uint8_t(lba % 75);
}

void be16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void be32(uint8_t* p, uint32_t v) {
    be16(p, v >> 16);
    be16(p + 2, v);
}
uint32_t lireBe(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

int64_t maintenantMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
int64_t horlogeMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A field of INQUIRY's answer: so many bytes, padded with spaces.
std::string champ(const std::string& texte, size_t taille) {
    std::string r = texte.substr(0, taille);
    r.resize(taille, ' ');
    return r;
}

// CD-Text is Latin-1 here: UTF-8 from the image is brought back to it, '?' for the rest.
std::string latin1(const std::string& utf8) {
    std::string r;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = uint8_t(utf8[i]);
        if (c < 0x80) {
            r += char(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            const int v = (c & 0x1F) << 6 | (uint8_t(utf8[i + 1]) & 0x3F);
            r += v < 256 ? char(v) : '?';
            ++i;
        } else {
            r += '?';
            while (i + 1 < utf8.size() && (uint8_t(utf8[i + 1]) & 0xC0) == 0x80)
                ++i;
        }
    }
    return r;
}

// CRC-16/CCITT of a CD-Text pack, stored inverted.
uint16_t crc(const uint8_t* p, int n) {
    uint16_t c = 0;
    for (int i = 0; i < n; ++i) {
        c ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            c = uint16_t(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
    }
    return uint16_t(~c);
}

// The answer of a command, cut to what the caller's buffer holds.
void rendre(Commande& c, const std::vector<uint8_t>& r) {
    const uint32_t n = std::min<uint32_t>(c.taille, uint32_t(r.size()));
    if (n && c.donnees)
        std::memcpy(c.donnees, r.data(), n);
    c.transferes = n;
}

constexpr Sense PasDeDisque(bool ouvert) {
    return {0x02, 0x3A, uint8_t(ouvert ? 0x02 : 0x01)}; // NOT READY, MEDIUM NOT PRESENT
}
constexpr Sense ChampInvalide{0x05, 0x24, 0x00};    // ILLEGAL REQUEST, INVALID FIELD IN CDB
constexpr Sense HorsDisque{0x05, 0x21, 0x00};       // LOGICAL BLOCK ADDRESS OUT OF RANGE
constexpr Sense ModeIllegal{0x05, 0x64, 0x00};      // ILLEGAL MODE FOR THIS TRACK
constexpr Sense RetraitEmpeche{0x05, 0x53, 0x02};   // MEDIUM REMOVAL PREVENTED
constexpr Sense LectureRatee{0x03, 0x11, 0x00};     // MEDIUM ERROR, UNRECOVERED READ ERROR
constexpr Sense CommandeInconnue{0x05, 0x20, 0x00}; // INVALID COMMAND OPERATION CODE

} // namespace

Lecteur::Lecteur(std::string chemin, int numero, Patience patience)
    : chemin_(std::move(chemin)), numero_(numero), patience_(std::move(patience)) {
    nommer("VORLAK", "FAKE CD-ROM", "1.0");
    if (!patience_)
        patience_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void Lecteur::enregistrerChangement() {
    change_ = true;
    quandChange_ = maintenantMs();
    ++disque_;
    auRepos_ = true;
    pret_ = 0;
}

void Lecteur::nommer(const std::string& vendeur, const std::string& produit,
                     const std::string& revision) {
    vendeur_ = champ(vendeur, 8);
    produit_ = champ(produit, 16);
    revision_ = champ(revision, 4);
}

void Lecteur::demarrerEn(int ms, int repos) {
    demarrage_ = ms;
    repos_ = repos;
    auRepos_ = true;
    pret_ = 0;
}

// How long a read waits for the disc to spin up: all of it from rest, what is left of it
// while another read already waits.
int Lecteur::attenteDemarrage() {
    if (demarrage_ <= 0)
        return 0;
    const int64_t t = horlogeMs();
    if (t < pret_)
        return int(pret_ - t);
    if (!auRepos_ && t - derniereLecture_ < repos_)
        return 0;
    auRepos_ = false;
    pret_ = derniereLecture_ = t + demarrage_;
    return demarrage_;
}

void Lecteur::lireTable(Poignee& p) {
    if (p.tableLue != disque_) {
        p.tableLue = disque_;
        ++lecturesToc_;
    }
}

void Lecteur::lireTexte(Poignee& p) {
    if (p.texteLu != disque_) {
        p.texteLu = disque_;
        ++lecturesTexte_;
    }
}

void Lecteur::inserer(const std::string& image) {
    std::string raison;
    image_ = image.empty() ? nullptr : disc::ImageDisque::ouvrir(image, raison);
    cheminImage_ = image_ ? image : std::string();
    tiroirOuvert_ = false;
    enregistrerChangement();
}

void Lecteur::ouvrirTiroir() {
    if (tiroirOuvert_)
        return;
    tiroirOuvert_ = true;
    enregistrerChangement();
}

void Lecteur::fermerTiroir() {
    if (!tiroirOuvert_)
        return;
    tiroirOuvert_ = false;
    enregistrerChangement();
}

std::string Lecteur::etat() const {
    std::ostringstream o;
    o << chemin_ << " speed " << vitesse_ << "\n"
      << chemin_ << " tocreads " << lecturesToc_ << "\n"
      << chemin_ << " cdtextreads " << lecturesTexte_ << "\n"
      << chemin_ << " audioreads " << lecturesAudio_ << "\n"
      << chemin_ << " tray " << (tiroirOuvert_ ? "open" : "closed") << "\n"
      << chemin_ << " locked " << (verrou_ ? 1 : 0) << "\n"
      << chemin_ << " disc " << cheminImage_ << "\n";
    return o.str();
}

// Reads whole sectors or fails at the first bad one, as a drive does. Audio comes with the
// read offset; a scratch stays where it was asked for.
int Lecteur::lireAudio(int32_t lsn, int n, uint8_t* tampon, bool audio, Sense& sense) {
    const int lus = lireSansAlterer(lsn, n, tampon, audio, sense);
    if (lus > 0 && audio)
        alterer(lsn, lus, tampon);
    return lus;
}

void Lecteur::alterer(int32_t lsn, int n, uint8_t* tampon) {
    for (int i = 0; i < n; ++i) {
        bool altere = false;
        if (auto f = faux_.find(lsn + i); f != faux_.end() && f->second > 0) {
            --f->second;
            altere = true;
        }
        if (instables_.count(lsn + i))
            altere = true;
        if (!altere)
            continue;
        // A different value at each altered read.
        const uint8_t x = uint8_t(1 + ++alterations_ % 255);
        for (int k = 0; k < Octets; k += 97)
            tampon[size_t(i) * Octets + size_t(k)] ^= x;
    }
}

int Lecteur::lireSansAlterer(int32_t lsn, int n, uint8_t* tampon, bool audio, Sense& sense) {
    if (!aUnDisque()) {
        sense = PasDeDisque(tiroirOuvert_);
        return -1;
    }
    const int32_t leadOut = image_->table().leadOut;
    if (lsn < 0 || n < 0 || lsn + n > leadOut) {
        sense = HorsDisque;
        return -1;
    }
    ++lecturesAudio_;
    if (const int ms = attenteDemarrage()) {
        const uint64_t disque = disque_;
        patience_(ms);
        // Taken out or changed meanwhile: nothing under the head any more.
        if (disque_ != disque || !aUnDisque()) {
            sense = PasDeDisque(tiroirOuvert_);
            return -1;
        }
    }
    derniereLecture_ = std::max(derniereLecture_, horlogeMs());
    if (lenteur_ > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t(n) * 1000000 / lenteur_));
    for (int i = 0; i < n; ++i) {
        auto r = rayures_.find(lsn + i);
        if (r != rayures_.end() && r->second != 0) {
            if (r->second > 0)
                --r->second;
            sense = LectureRatee;
            return -1;
        }
    }
    if (!audio || decalage_ == 0) {
        if (image_->lire(lsn, n, tampon) < n) {
            sense = LectureRatee;
            return -1;
        }
        return n;
    }
    // In stereo frames: what was asked for, and what of it lies on the disc.
    constexpr int64_t Frames = Octets / 4;
    const int64_t debut = int64_t(lsn) * Frames - decalage_, fin = debut + n * Frames;
    const int64_t de = std::max<int64_t>(debut, 0), a = std::min(fin, leadOut * Frames);
    std::memset(tampon, 0, size_t(n) * Octets);
    if (de >= a)
        return n;
    const auto premier = int32_t(de / Frames), nombre = int((a - 1) / Frames - premier + 1);
    std::vector<uint8_t> lus(size_t(nombre) * Octets);
    if (image_->lire(premier, nombre, lus.data()) < nombre) {
        sense = LectureRatee;
        return -1;
    }
    std::memcpy(tampon + (de - debut) * 4, lus.data() + (de - premier * Frames) * 4,
                size_t(a - de) * 4);
    return n;
}

int Lecteur::ioctl(unsigned long requete, void* arg, int ouverts, Poignee& poignee, bool& connu) {
    connu = true;
    const auto sansDisque = [&] {
        errno = ENOMEDIUM;
        return -1;
    };
    switch (requete) {
    case CDROM_GET_CAPABILITY:
        return CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION |
               CDC_MCN | CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_DRIVE_STATUS | CDC_GENERIC_PACKET;
    case CDROM_DRIVE_STATUS:
        return tiroirOuvert_ ? CDS_TRAY_OPEN : image_ ? CDS_DISC_OK : CDS_NO_DISC;
    case CDROM_DISC_STATUS: {
        if (!aUnDisque())
            return CDS_NO_DISC;
        bool audio = false, donnees = false;
        for (const auto& p : image_->table().pistes)
            (p.audio ? audio : donnees) = true;
        return audio && donnees ? CDS_MIXED : donnees ? CDS_DATA_1 : CDS_AUDIO;
    }
    case CDROM_MEDIA_CHANGED: {
        const bool c = change_;
        change_ = false;
        return c ? 1 : 0;
    }
    case CDROM_TIMED_MEDIA_CHANGE: {
        auto* info = static_cast<cdrom_timed_media_change_info*>(arg);
        info->media_flags = quandChange_ > info->last_media_change ? MEDIA_CHANGED_FLAG : 0;
        info->last_media_change = quandChange_;
        return 0;
    }
    case CDROM_SELECT_SPEED:
        vitesse_ = int(reinterpret_cast<intptr_t>(arg));
        return 0;
    case CDROM_LOCKDOOR:
        verrou_ = reinterpret_cast<intptr_t>(arg) != 0;
        return 0;
    case CDROMEJECT:
        // The kernel refuses while another handle holds the drive or its door is locked.
        if (ouverts > 1 || verrou_) {
            errno = EBUSY;
            return -1;
        }
        ouvrirTiroir();
        return 0;
    case CDROMCLOSETRAY:
        fermerTiroir();
        return 0;
    case CDROMREADTOCHDR: {
        lireTable(poignee); // asked for, whether or not there is a disc to answer
        if (!aUnDisque())
            return sansDisque();
        const auto& pistes = image_->table().pistes;
        auto* h = static_cast<cdrom_tochdr*>(arg);
        h->cdth_trk0 = uint8_t(pistes.front().numero);
        h->cdth_trk1 = uint8_t(pistes.back().numero);
        return 0;
    }
    case CDROMREADTOCENTRY: {
        lireTable(poignee);
        if (!aUnDisque())
            return sansDisque();
        auto* e = static_cast<cdrom_tocentry*>(arg);
        const disc::Table& t = image_->table();
        int32_t lsn = -1;
        uint8_t ctrl = 0;
        if (e->cdte_track == PisteFin) {
            lsn = t.leadOut;
        } else {
            for (const auto& p : t.pistes)
                if (p.numero == e->cdte_track) {
                    lsn = p.index1;
                    ctrl = uint8_t((p.audio ? 0 : CDROM_DATA_TRACK) | (p.preaccentuation ? 1 : 0) |
                                   (p.copiePermise ? 2 : 0));
                }
        }
        if (lsn < 0) {
            errno = EINVAL;
            return -1;
        }
        e->cdte_adr = 1;
        e->cdte_ctrl = ctrl & 0x0F;
        e->cdte_datamode = (ctrl & CDROM_DATA_TRACK) ? 1 : 0;
        if (e->cdte_format == CDROM_LBA)
            e->cdte_addr.lba = lsn;
        else
            msf(lsn, e->cdte_addr.msf.minute, e->cdte_addr.msf.second, e->cdte_addr.msf.frame);
        return 0;
    }
    case CDROMMULTISESSION: {
        lireTable(poignee);
        if (!aUnDisque())
            return sansDisque();
        // One session: the kernel tells address 0 and no XA.
        auto* m = static_cast<cdrom_multisession*>(arg);
        m->xa_flag = 0;
        if (m->addr_format == CDROM_LBA)
            m->addr.lba = 0;
        else
            msf(-150, m->addr.msf.minute, m->addr.msf.second, m->addr.msf.frame);
        return 0;
    }
    case CDROMREADAUDIO: {
        auto* r = static_cast<cdrom_read_audio*>(arg);
        int32_t lsn = r->addr.lba;
        if (r->addr_format == CDROM_MSF)
            lsn = (r->addr.msf.minute * 60 + r->addr.msf.second) * 75 + r->addr.msf.frame - 150;
        if (r->nframes < 1 || r->nframes > CD_FRAMES) {
            errno = EINVAL;
            return -1;
        }
        Sense s;
        if (lireAudio(lsn, r->nframes, r->buf, true, s) < 0) {
            errno = s.cle == 0x02 ? ENOMEDIUM : EIO;
            return -1;
        }
        return 0;
    }
    case CDROM_GET_MCN: {
        if (!aUnDisque())
            return sansDisque();
        auto* m = static_cast<cdrom_mcn*>(arg);
        std::memset(m, 0, sizeof *m);
        std::strncpy(reinterpret_cast<char*>(m->medium_catalog_number),
                     image_->table().catalogue.c_str(), sizeof m->medium_catalog_number - 1);
        return 0;
    }
    case CDROMSUBCHNL: {
        if (!aUnDisque())
            return sansDisque();
        // Nothing plays through the drive's own audio output.
        auto* q = static_cast<cdrom_subchnl*>(arg);
        const uint8_t format = q->cdsc_format;
        std::memset(q, 0, sizeof *q);
        q->cdsc_format = format;
        q->cdsc_audiostatus = CDROM_AUDIO_NO_STATUS;
        return 0;
    }
    case CDROMVOLREAD: {
        auto* v = static_cast<cdrom_volctrl*>(arg);
        v->channel0 = v->channel1 = v->channel2 = v->channel3 = 255;
        return 0;
    }
    case DVD_READ_STRUCT: // a CD: no DVD structure to read
        errno = aUnDisque() ? EIO : ENOMEDIUM;
        return -1;
    case SCSI_IOCTL_GET_BUS_NUMBER:
        *static_cast<int*>(arg) = 0;
        return 0;
    case SCSI_IOCTL_GET_IDLUN: {
        auto* id = static_cast<int*>(arg);
        id[0] = numero_ & 0xff; // host 0, channel 0, lun 0
        id[1] = numero_;
        return 0;
    }
    default:
        connu = false;
        errno = EINVAL;
        return -1;
    }
}

std::vector<uint8_t> Lecteur::toc(int format, bool enMsf, int piste) const {
    const disc::Table& t = image_->table();
    std::vector<uint8_t> r(4, 0);
    const auto adresse = [&](int32_t lsn) {
        uint8_t a[4] = {0, 0, 0, 0};
        if (enMsf)
            msf(lsn, a[1], a[2], a[3]);
        else
            be32(a, uint32_t(lsn));
        r.insert(r.end(), a, a + 4);
    };
    const auto controle = [](const disc::Piste& p) {
        return uint8_t(0x10 | (p.audio ? 0 : 4) | (p.preaccentuation ? 1 : 0) |
                       (p.copiePermise ? 2 : 0));
    };
    if (format == 0) {
        r[2] = uint8_t(t.pistes.front().numero);
        r[3] = uint8_t(t.pistes.back().numero);
        for (const auto& p : t.pistes) {
            if (p.numero < piste)
                continue;
            r.insert(r.end(), {0, controle(p), uint8_t(p.numero), 0});
            adresse(p.index1);
        }
        r.insert(r.end(), {0, 0x10, PisteFin, 0});
        adresse(t.leadOut);
    } else if (format == 1) {
        r[2] = r[3] = 1;
        const auto& p = t.pistes.front();
        r.insert(r.end(), {0, controle(p), uint8_t(p.numero), 0});
        adresse(p.index1);
    } else if (format == 2) {
        r[2] = r[3] = 1;
        const auto point = [&](uint8_t ctrl, uint8_t pt, uint8_t pm, uint8_t ps, uint8_t pf) {
            r.insert(r.end(), {1, ctrl, 0, pt, 0, 0, 0, 0, pm, ps, pf});
        };
        bool donnees = false;
        for (const auto& p : t.pistes)
            donnees |= !p.audio;
        const uint8_t c0 = controle(t.pistes.front());
        point(c0, 0xA0, uint8_t(t.pistes.front().numero), 0x00, 0);
        point(donnees ? 0x14 : 0x10, 0xA1, uint8_t(t.pistes.back().numero), 0, 0);
        uint8_t m, s, f;
        msf(t.leadOut, m, s, f);
        point(donnees ? 0x14 : 0x10, 0xA2, m, s, f);
        for (const auto& p : t.pistes) {
            msf(p.index1, m, s, f);
            point(controle(p), uint8_t(p.numero), m, s, f);
        }
    } else if (format == 5) {
        const std::vector<uint8_t> paquets = texteCd();
        r.insert(r.end(), paquets.begin(), paquets.end());
    } else {
        return {};
    }
    be16(r.data(), uint32_t(r.size() - 2));
    return r;
}

// The disc's CD-Text as the lead-in holds it: one block in ISO 8859-1, 18-byte packs with
// their CRC, ending with the three size-information packs.
std::vector<uint8_t> Lecteur::texteCd() const {
    const disc::Table& t = image_->table();
    std::vector<uint8_t> r;
    int compte[16] = {};
    int sequence = 0;
    const auto paquet = [&](uint8_t type, uint8_t piste, uint8_t position, const uint8_t* texte) {
        uint8_t p[18] = {type, piste, uint8_t(sequence++), uint8_t(position & 0x0F)};
        std::memcpy(p + 4, texte, 12);
        const uint16_t c = crc(p, 16);
        p[16] = uint8_t(c >> 8);
        p[17] = uint8_t(c);
        r.insert(r.end(), p, p + 18);
        ++compte[type & 0x0F];
    };
    const std::string disc::Piste::*champsPiste[] = {&disc::Piste::titre, &disc::Piste::interprete,
                                                     &disc::Piste::auteur};
    const std::string disc::Table::*champsDisque[] = {&disc::Table::titre, &disc::Table::interprete,
                                                      &disc::Table::auteur};
    for (int k = 0; k < 3; ++k) {
        // The texts of the disc and of each track, each ended by a zero byte.
        std::string suite;
        std::vector<std::pair<size_t, int>> debuts; // where each text starts, and its track
        bool vide = (t.*champsDisque[k]).empty();
        debuts.push_back({0, 0});
        suite += latin1(t.*champsDisque[k]) + '\0';
        for (const auto& p : t.pistes) {
            vide = vide && (p.*champsPiste[k]).empty();
            debuts.push_back({suite.size(), p.numero});
            suite += latin1(p.*champsPiste[k]) + '\0';
        }
        if (vide)
            continue;
        for (size_t at = 0; at < suite.size(); at += 12) {
            size_t i = 0;
            while (i + 1 < debuts.size() && debuts[i + 1].first <= at)
                ++i;
            uint8_t texte[12] = {};
            std::memcpy(texte, suite.data() + at, std::min<size_t>(12, suite.size() - at));
            const size_t avant = at - debuts[i].first;
            paquet(uint8_t(0x80 + k), uint8_t(debuts[i].second),
                   uint8_t(std::min<size_t>(avant, 15)), texte);
        }
    }
    if (r.empty())
        return r;
    uint8_t taille[36] = {};
    taille[0] = 0x00; // ISO 8859-1
    taille[1] = uint8_t(t.pistes.front().numero);
    taille[2] = uint8_t(t.pistes.back().numero);
    compte[0x0F] = 3;
    for (int i = 0; i < 16; ++i)
        taille[4 + i] = uint8_t(compte[i]);
    taille[20] = uint8_t(sequence + 2); // the last pack's sequence number
    taille[28] = 0x09;                  // English
    for (int i = 0; i < 3; ++i)
        paquet(0x8F, uint8_t(i), 0, taille + 12 * i);
    return r;
}

Sense Lecteur::mmc(Commande& c, Poignee& poignee, bool& connu) {
    connu = true;
    c.transferes = 0;
    const uint8_t* cdb = c.cdb;
    switch (cdb[0]) {
    case 0x00: // TEST UNIT READY
        return aUnDisque() ? Sense{} : PasDeDisque(tiroirOuvert_);
    case 0x12: { // INQUIRY
        std::vector<uint8_t> r(36, ' ');
        r[0] = 0x05; // CD/DVD device
        r[1] = 0x80; // removable
        r[2] = 0x05;
        r[3] = 0x02;
        r[4] = 31;
        r[5] = r[6] = r[7] = 0;
        const std::string nom = vendeur_ + produit_ + revision_;
        std::memcpy(&r[8], nom.data(), 28);
        rendre(c, r);
        return {};
    }
    case 0x1B: { // START STOP UNIT
        const bool charger = cdb[4] & 2, demarrer = cdb[4] & 1;
        if (!charger)
            return {};
        if (demarrer) {
            fermerTiroir();
            return {};
        }
        if (verrou_)
            return RetraitEmpeche;
        ouvrirTiroir();
        return {};
    }
    case 0x1E: // PREVENT ALLOW MEDIUM REMOVAL
        verrou_ = cdb[4] & 1;
        return {};
    case 0xBB: { // SET CD SPEED, in kB/s (0xFFFF: as fast as it goes)
        const uint32_t kos = lireBe(cdb + 2, 2);
        vitesse_ = kos == 0xFFFF ? 0 : int((kos + 88) / 176);
        return {};
    }
    case 0x46: { // GET CONFIGURATION: profile CD-ROM, its list, and CD Read with CD-Text
        std::vector<uint8_t> r(8, 0);
        be16(&r[6], aUnDisque() ? 0x0008 : 0x0000);
        r.insert(r.end(), {0x00, 0x00, 0x03, 4, 0x00, 0x08, uint8_t(aUnDisque() ? 1 : 0), 0});
        r.insert(r.end(), {0x00, 0x1E, 0x0B, 4, 0x01, 0, 0, 0});
        be32(&r[0], uint32_t(r.size() - 4));
        rendre(c, r);
        return {};
    }
    case 0x5A: { // MODE SENSE(10)
        const int page = cdb[2] & 0x3F;
        if (page != 0x2A && page != 0x3F)
            return ChampInvalide;
        std::vector<uint8_t> r(8, 0);
        std::vector<uint8_t> p(30, 0);
        p[0] = 0x2A;
        p[1] = 28;
        p[2] = 0x03;               // reads CD-R and CD-RW
        p[4] = 0x71;               // audio play, mode 2 forms 1 and 2, multi-session
        p[5] = 0x03 | 0x40 | 0x80; // CD-DA read, accurate stream, ISRC, UPC
        p[6] = uint8_t(0x01 | (verrou_ ? 0x02 : 0) | 0x08 | 0x20); // lock, eject, tray
        be16(&p[8], 48 * 176);
        be16(&p[10], 256);
        be16(&p[12], 2048);
        be16(&p[14], uint32_t((vitesse_ ? vitesse_ : 48) * 176));
        r.insert(r.end(), p.begin(), p.end());
        be16(&r[0], uint32_t(r.size() - 2));
        rendre(c, r);
        return {};
    }
    case 0x43: { // READ TOC/PMA/ATIP
        int format = cdb[2] & 0x0F;
        if (format == 0)
            format = cdb[9] >> 6; // the older place of the format
        if (format == 5)
            lireTexte(poignee);
        else
            lireTable(poignee);
        if (!aUnDisque())
            return PasDeDisque(tiroirOuvert_);
        const std::vector<uint8_t> r = toc(format, cdb[1] & 2, cdb[6]);
        if (r.empty())
            return ChampInvalide;
        rendre(c, r);
        return {};
    }
    case 0x51: { // READ DISC INFORMATION
        lireTable(poignee);
        if (!aUnDisque())
            return PasDeDisque(tiroirOuvert_);
        const auto& pistes = image_->table().pistes;
        std::vector<uint8_t> r(34, 0);
        be16(&r[0], 32);
        r[2] = 0x0E; // complete disc, last session complete
        r[3] = uint8_t(pistes.front().numero);
        r[4] = 1;
        r[5] = uint8_t(pistes.front().numero);
        r[6] = uint8_t(pistes.back().numero);
        rendre(c, r);
        return {};
    }
    case 0x42: { // READ SUB-CHANNEL: the catalogue number or a track's ISRC
        if (!aUnDisque())
            return PasDeDisque(tiroirOuvert_);
        const int format = cdb[3];
        std::string code;
        if (format == 2) {
            code = image_->table().catalogue;
        } else if (format == 3) {
            for (const auto& p : image_->table().pistes)
                if (p.numero == cdb[6])
                    code = p.isrc;
        } else {
            return ChampInvalide;
        }
        std::vector<uint8_t> r(24, 0);
        r[1] = 0x15; // no audio status
        be16(&r[2], 20);
        r[4] = uint8_t(format);
        if (format == 3)
            r[6] = cdb[6];
        if (!code.empty()) {
            r[8] = 0x80;
            std::memcpy(&r[9], code.data(), std::min<size_t>(code.size(), 15));
        }
        rendre(c, r);
        return {};
    }
    case 0xBE: { // READ CD
        const int32_t lsn = int32_t(lireBe(cdb + 2, 4));
        const int n = int(lireBe(cdb + 6, 3));
        const int type = cdb[1] >> 2 & 7; // expected sector type, 1: CD-DA
        if (n == 0)
            return {};
        if (!aUnDisque())
            return PasDeDisque(tiroirOuvert_);
        const uint32_t parSecteur = c.taille / uint32_t(n);
        if (parSecteur < 2048)
            return ChampInvalide;
        bool donnees = false;
        for (const auto& p : image_->table().pistes)
            donnees |= p.index0 <= lsn + n - 1 && lsn <= p.fin && !p.audio;
        if (donnees && type == 1)
            return ModeIllegal;
        std::vector<uint8_t> secteurs(size_t(n) * Octets);
        Sense s;
        if (lireAudio(lsn, n, secteurs.data(), !donnees, s) < 0)
            return s;
        // Audio and raw data are given whole; cooked data without sync and header. Error
        // and sub-channel bytes that were asked for stay zero.
        const size_t decalage = parSecteur >= uint32_t(Octets) ? 0 : 16;
        const size_t utile = std::min<size_t>(parSecteur, Octets - decalage);
        for (int i = 0; i < n; ++i) {
            uint8_t* dest = c.donnees + size_t(i) * parSecteur;
            std::memset(dest, 0, parSecteur);
            std::memcpy(dest, secteurs.data() + size_t(i) * Octets + decalage, utile);
        }
        c.transferes = parSecteur * uint32_t(n);
        return {};
    }
    default:
        connu = false;
        return CommandeInconnue;
    }
}

} // namespace fakedrive
