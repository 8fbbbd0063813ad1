#pragma once
// A software optical drive for the tests: a disc image served as the CD-ROM ioctls and the MMC
// commands of a real drive answer. The preloaded wrappers (Interposition.cpp) hand it the
// calls made on its device path; everything here runs under one lock.

#include "disc/ImageDisque.h"

#include <cstdint>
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

class Lecteur {
  public:
    Lecteur(std::string chemin, int numero);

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
    // Reads at that many sectors per second (0: at once).
    void ralentir(int secteursParSeconde) { lenteur_ = secteursParSeconde; }

    // A CD-ROM ioctl; returns what the kernel's would, with errno set on failure. `connu`
    // becomes false for a request it does not answer.
    int ioctl(unsigned long requete, void* arg, int ouverts, bool& connu);
    // An MMC command through SG_IO or CDROM_SEND_PACKET; `connu` as above.
    Sense mmc(Commande& c, bool& connu);

    // What the state file tells of it.
    std::string etat() const;

  private:
    int lireAudio(int32_t lsn, int n, uint8_t* tampon, Sense& sense);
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
    int lecturesToc_ = 0; // table-of-contents reads since the drive appeared
    int lecturesAudio_ = 0;
    bool change_ = false;     // a disc change not yet told by CDROM_MEDIA_CHANGED
    int64_t quandChange_ = 0; // ms of the last change, for CDROM_TIMED_MEDIA_CHANGE
    std::map<int32_t, int> rayures_;
    int lenteur_ = 0;
};

} // namespace fakedrive
