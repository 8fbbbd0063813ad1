#pragma once
#include "disc/ImageDisque.h"
#include "platform/CdEngine.h"

#include <QString>

#include <chrono>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _CdIo CdIo_t;

namespace player {

// What is done about a disc that will not read, in one place. A read that fails is tried
// again a sector at a time, each sector this many times; a sector that still fails is left
// silent and reading goes on that far after it, so that a scratch stutters rather than
// stopping the disc; a call to the disc that has not returned after the last limit is taken
// as one that never will (the commands stop waiting for it).
namespace EchecsLecture {
constexpr int EssaisParSecteur = 3;
constexpr int32_t SecteursSautes = disc::SecteursParSeconde;
constexpr auto DisqueCoince = std::chrono::milliseconds(1500);
} // namespace EchecsLecture

// The speed the player reads a drive at, in multiples of the audio rate: quiet and steady.
constexpr int VitesseCalme = 4;

using disc::OctetsParSecteur;
using disc::SecteursParSeconde;
using disc::TramesParSecteur;

// A disc in a drive, read through libcdio, or a disc image, read by our own reader. One
// thread at a time uses it.
class Disque {
  public:
    Disque() = default;
    virtual ~Disque();
    Disque(const Disque&) = delete;
    Disque& operator=(const Disque&) = delete;

    // Opens a drive's device path or an image's path (.cue, .toc, .nrg); an empty entry
    // opens the default drive. False when there is nothing to open.
    virtual bool ouvrir(const QString& entree);
    // Reads an image that is open already (checked when it was given).
    bool ouvrir(std::shared_ptr<disc::ImageDisque> image);
    void fermer();
    bool ouvert() const { return cd_ != nullptr || image_ != nullptr; }
    // A drive rather than an image.
    virtual bool lecteur() const { return lecteur_; }

    // The disc's table of contents with its CD-Text; no tracks when no disc can be read.
    disc::Table table();
    // How a drive names itself (asked of the drive, which needs no disc); empty for an image.
    virtual platform::DriveIdentity identite();
    // Reads sectors into the buffer; returns how many were read from the first on. A failed
    // read is tried again sector by sector before giving up at the first bad one.
    int lire(int32_t lsn, int n, uint8_t* tampon);
    // Slows a drive down (in multiples of the audio rate) for steady, quiet reading.
    void vitesse(int fois);
    // Opens a drive's tray; closes the disc either way.
    void ejecter();

  protected:
    // One read as the drive does it: all the sectors or failure.
    virtual bool lireSecteurs(int32_t lsn, int n, uint8_t* tampon);

  private:
    // A drive's CD-Text, into its table.
    void texteCd(disc::Table& table);

    CdIo_t* cd_ = nullptr;
    std::shared_ptr<disc::ImageDisque> image_;
    std::string chemin_;
    bool lecteur_ = false;
};

// How the drive at that device path names itself, asked without a disc; empty when it
// cannot be asked (not a drive, no rights).
platform::DriveIdentity identiteLecteur(const QString& device);

// True when the path is a disc image (.cue, .toc or .nrg) that plays as a disc: every audio
// track it names is CD audio, and it has one at least. Otherwise the reason, in a few words.
// The image read for the check is kept for the device to play (imageVerifiee).
bool imageLisible(const QString& path, QString* raison = nullptr);
// The image last checked under this path, when its sheet has not changed since; given once,
// null otherwise (the device then reads the image again).
std::shared_ptr<disc::ImageDisque> imageVerifiee(const QString& path);

} // namespace player
