#pragma once
// A software optical drive for the tests: a disc image served as the CD-ROM ioctls and the MMC
// commands of a real drive answer. The preloaded wrappers (Interposition.cpp) hand it the
// calls made on its device path; everything here runs under one lock, which a read lets go
// only while the disc spins up.

#include "disc/ImageDisque.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakedrive {

// Sense data of a failed command: key, additional sense code and qualifier.
struct Sense {
    uint8_t cle = 0, asc = 0, ascq = 0;
    bool erreur() const { return cle != 0; }
};

// One MMC command: its CDB, the data buffer it reads into (or sends) and its size.
struct Commande {
    const uint8_t* cdb = nullptr;
    int longueurCdb = 0;
    uint8_t* donnees = nullptr;
    uint32_t taille = 0;
    uint32_t transferes = 0; // set: bytes given back
};

// What one open handle has read of the disc in the drive: a program reads the table (or the
// CD-Text) in as many requests as it likes, and each handle reads it once per disc.
struct Poignee {
    uint64_t tableLue = 0; // the disc (its number, see Lecteur) whose table it read
    uint64_t texteLu = 0;
};

class Lecteur {
  public:
    // How a read waits while the disc spins up: the preloaded side lets its lock go meanwhile,
    // so that everything else is answered at once.
    using Patience = std::function<void(int ms)>;

    Lecteur(std::string chemin, int numero, Patience patience = {});

    const std::string& chemin() const { return chemin_; }
    int numero() const { return numero_; }

    // Puts a disc in (an image path) or takes it out (empty); the tray ends closed.
    void inserer(const std::string& image);
    void ouvrirTiroir();
    void fermerTiroir();
    bool tiroirOuvert() const { return tiroirOuvert_; }
    bool verrouille() const { return verrou_; }
    bool aUnDisque() const { return image_ != nullptr && !tiroirOuvert_; }

    // Sector `lsn` fails so many times before it reads (-1: always).
    void rayer(int32_t lsn, int fois) { rayures_[lsn] = fois; }
    // Sector `lsn` gives altered samples so many reads, then the right ones; an unstable one
    // gives different samples at every read.
    void fausser(int32_t lsn, int fois) { faux_[lsn] = fois; }
    void destabiliser(int32_t lsn) { instables_[lsn] = 0; }
    // Reads at that many sectors per second (0: at once).
    void ralentir(int secteursParSeconde) { lenteur_ = secteursParSeconde; }
    // What INQUIRY tells: vendor, product and revision, cut or padded with spaces.
    void nommer(const std::string& vendeur, const std::string& produit,
                const std::string& revision);
    // Audio comes that many stereo frames late: sector L gives the disc from frame
    // L * 588 - frames on.
    void decaler(int frames) { decalage_ = frames; }
    // The first read once at rest waits so long; at rest again after `repos` ms without one.
    void demarrerEn(int ms, int repos);

    // A CD-ROM ioctl made on a handle; returns what the kernel's would, with errno set on
    // failure. `connu` becomes false for a request it does not answer.
    int ioctl(unsigned long requete, void* arg, int ouverts, Poignee& p, bool& connu);
    // An MMC command through SG_IO or CDROM_SEND_PACKET; as above.
    Sense mmc(Commande& c, Poignee& p, bool& connu);

    // What the state file tells of it.
    std::string etat() const;

  private:
    int lireAudio(int32_t lsn, int n, uint8_t* tampon, bool audio, Sense& sense);
    int lireSansAlterer(int32_t lsn, int n, uint8_t* tampon, bool audio, Sense& sense);
    void alterer(int32_t lsn, int n, uint8_t* tampon);
    int attenteDemarrage();
    void lireTable(Poignee& p);
    void lireTexte(Poignee& p);
    void enregistrerChangement();
    std::vector<uint8_t> toc(int format, bool msf, int piste) const;
    std::vector<uint8_t> texteCd() const;

    std::string chemin_;
    int numero_;
    std::string cheminImage_;
    std::unique_ptr<disc::ImageDisque> image_;
    bool tiroirOuvert_ = false;
    bool verrou_ = false;
    int vitesse_ = 0;     // last speed set, in multiples of the audio rate (0: none yet)
    int lecturesToc_ = 0; // readings of the table since the drive appeared, one a handle
    int lecturesTexte_ = 0;
    int lecturesAudio_ = 0;
    uint64_t disque_ = 0;     // counts the changes: which disc a handle's readings were of
    bool change_ = false;     // a disc change not yet told by CDROM_MEDIA_CHANGED
    int64_t quandChange_ = 0; // ms of the last change, for CDROM_TIMED_MEDIA_CHANGE
    std::map<int32_t, int> rayures_;
    std::map<int32_t, int> faux_;      // altered reads left
    std::map<int32_t, int> instables_; // reads so far
    int alterations_ = 0;              // so that no two altered reads give the same
    int lenteur_ = 0;
    std::string vendeur_, produit_, revision_;
    int decalage_ = 0;
    Patience patience_;
    int demarrage_ = 0;           // ms a read waits from rest (0: never)
    int repos_ = 5000;            // ms without reading before the disc stops
    bool auRepos_ = true;         // stopped since a change or the last spin-up setting
    int64_t pret_ = 0;            // steady ms when the spin-up under way ends
    int64_t derniereLecture_ = 0; // steady ms
};

} // namespace fakedrive
