#include "player/EcritureFlac.h"
#include "disc/ImageInterne.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace player {

namespace {

constexpr uint32_t Frequence = 44100;
constexpr uint32_t Canaux = 2;
constexpr uint32_t Bits = 16;
// Room for a tag or two added later without rewriting the whole file.
constexpr unsigned Remplissage = 1024;
// A seek point every 10 seconds, as flac puts them.
constexpr uint32_t EcartDesPoints = 10 * Frequence;
// A metadata block's length field has 24 bits.
constexpr size_t TailleMaxBloc = (size_t(1) << 24) - 1;
// The frames handed to the encoder at a time.
constexpr size_t TramesParEnvoi = 4096;
// The longest name a file can have.
constexpr size_t OctetsMaxNom = 255;

using disc::image::dossierDe;
using disc::image::nomSeul;

// At most n bytes of a UTF-8 text, never half a character.
std::string debutUtf8(const std::string& s, size_t n) {
    if (s.size() <= n)
        return s;
    while (n > 0 && (uint8_t(s[n]) & 0xc0) == 0x80)
        --n;
    return s.substr(0, n);
}

std::string systeme(const std::string& quoi, int erreur) {
    return quoi + ": " + std::strerror(erreur);
}

uint32_t be32(const uint8_t* o) {
    return uint32_t(o[0]) << 24 | uint32_t(o[1]) << 16 | uint32_t(o[2]) << 8 | o[3];
}

uint32_t be16(const uint8_t* o) {
    return uint32_t(o[0]) << 8 | o[1];
}

struct Image {
    std::string type;
    uint32_t largeur = 0, hauteur = 0, profondeur = 0, couleurs = 0;
};

// The header and, for a palette, the PLTE chunk's size, before the first IDAT.
void lirePng(std::span<const uint8_t> o, Image& im) {
    if (o.size() < 33 || std::memcmp(o.data() + 12, "IHDR", 4) != 0)
        return;
    im.largeur = be32(o.data() + 16);
    im.hauteur = be32(o.data() + 20);
    const uint32_t bits = o[24];
    switch (o[25]) {
    case 0: // grey
        im.profondeur = bits;
        break;
    case 2: // RGB
        im.profondeur = bits * 3;
        break;
    case 3: // a palette of 8-bit RGB entries
        im.profondeur = 24;
        for (size_t i = 8; i + 8 <= o.size();) {
            const uint32_t longueur = be32(o.data() + i);
            if (std::memcmp(o.data() + i + 4, "PLTE", 4) == 0) {
                im.couleurs = longueur / 3;
                break;
            }
            if (std::memcmp(o.data() + i + 4, "IDAT", 4) == 0 || longueur > o.size())
                break;
            i += 12 + size_t(longueur);
        }
        break;
    case 4: // grey and alpha
        im.profondeur = bits * 2;
        break;
    case 6: // RGB and alpha
        im.profondeur = bits * 4;
        break;
    }
}

// The first start-of-frame segment, walking the segments before the image data.
void lireJpeg(std::span<const uint8_t> o, Image& im) {
    size_t i = 2;
    while (i + 4 <= o.size() && o[i] == 0xff) {
        const uint8_t marqueur = o[i + 1];
        if (marqueur == 0xff) { // fill byte
            ++i;
            continue;
        }
        if (marqueur == 0x01 || (marqueur >= 0xd0 && marqueur <= 0xd7)) { // no length
            i += 2;
            continue;
        }
        if (marqueur == 0xd9 || marqueur == 0xda) // end, or the image data
            return;
        const uint32_t longueur = be16(o.data() + i + 2);
        const bool debutDImage = marqueur >= 0xc0 && marqueur <= 0xcf && marqueur != 0xc4 &&
                                 marqueur != 0xc8 && marqueur != 0xcc;
        if (debutDImage) {
            if (i + 10 <= o.size()) {
                im.hauteur = be16(o.data() + i + 5);
                im.largeur = be16(o.data() + i + 7);
                im.profondeur = uint32_t(o[i + 4]) * o[i + 9];
            }
            return;
        }
        if (longueur < 2)
            return;
        i += 2 + longueur;
    }
}

Image lireImage(std::span<const uint8_t> o) {
    static const uint8_t signaturePng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Image im;
    if (o.size() >= 3 && o[0] == 0xff && o[1] == 0xd8 && o[2] == 0xff) {
        im.type = "image/jpeg";
        lireJpeg(o, im);
    } else if (o.size() >= 8 && std::memcmp(o.data(), signaturePng, 8) == 0) {
        im.type = "image/png";
        lirePng(o, im);
    }
    return im;
}

std::string aleatoire(size_t n) {
    static const char lettres[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device alea;
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += lettres[alea() % (sizeof lettres - 1)];
    return s;
}

} // namespace

struct EcritureFlac::Etat {
    FLAC__StreamEncoder* encodeur = nullptr;
    std::vector<FLAC__StreamMetadata*> blocs; // kept until the encoder is done with them
    int fd = -1;
    std::string chemin, nom, temporaire;
    uint64_t position = 0; // where the encoder writes next
    int64_t trames = 0, recues = 0;
    int erreurSysteme = 0; // of the first write that failed
    std::vector<FLAC__int32> tampon;

    ~Etat() {
        // The encoder first: deleted unfinished, it writes nothing more.
        if (encodeur)
            FLAC__stream_encoder_delete(encodeur);
        for (FLAC__StreamMetadata* b : blocs)
            FLAC__metadata_object_delete(b);
        if (fd >= 0)
            ::close(fd);
        if (!temporaire.empty())
            ::unlink(temporaire.c_str());
    }

    // Why the encoder stopped: the system's reason for a write that failed, else its own.
    std::string erreurEncodeur() const {
        if (erreurSysteme)
            return systeme("cannot write " + nom, erreurSysteme);
        switch (FLAC__stream_encoder_get_state(encodeur)) {
        case FLAC__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA: {
            FLAC__uint64 echantillon = 0;
            uint32_t trame = 0, canal = 0, rang = 0;
            FLAC__int32 attendu = 0, obtenu = 0;
            FLAC__stream_encoder_get_verify_decoder_error_stats(encodeur, &echantillon, &trame,
                                                                &canal, &rang, &attendu, &obtenu);
            return nom + ": the encoded audio does not decode back to the samples given (frame " +
                   std::to_string(echantillon) + ")";
        }
        case FLAC__STREAM_ENCODER_VERIFY_DECODER_ERROR:
            return nom + ": the encoded audio cannot be decoded back";
        default:
            return nom + ": " + FLAC__stream_encoder_get_resolved_state_string(encodeur);
        }
    }
};

namespace {

using Etat = EcritureFlac::Etat;

FLAC__StreamEncoderWriteStatus ecrire(const FLAC__StreamEncoder*, const FLAC__byte octets[],
                                      size_t n, uint32_t, uint32_t, void* donnees) {
    auto* e = static_cast<Etat*>(donnees);
    while (n > 0) {
        const ssize_t ecrits = ::pwrite(e->fd, octets, n, off_t(e->position));
        if (ecrits < 0 && errno == EINTR)
            continue;
        if (ecrits <= 0) {
            e->erreurSysteme = ecrits < 0 ? errno : ENOSPC;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        octets += ecrits;
        n -= size_t(ecrits);
        e->position += uint64_t(ecrits);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The encoder goes back to fill in STREAMINFO (length, MD5) and the seek table.
FLAC__StreamEncoderSeekStatus chercher(const FLAC__StreamEncoder*, FLAC__uint64 position,
                                       void* donnees) {
    static_cast<Etat*>(donnees)->position = position;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus ou(const FLAC__StreamEncoder*, FLAC__uint64* position,
                                 void* donnees) {
    *position = static_cast<Etat*>(donnees)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

} // namespace

EcritureFlac::EcritureFlac() = default;

EcritureFlac::~EcritureFlac() {
    abandonner();
}

std::string EcritureFlac::typeImage(std::span<const uint8_t> image) {
    return lireImage(image).type;
}

void EcritureFlac::abandonner() {
    etat_.reset();
}

bool EcritureFlac::echec(std::string& raison, const std::string& pourquoi) {
    raison = pourquoi;
    etat_.reset();
    return false;
}

bool EcritureFlac::ouvrir(const std::string& chemin, const EtiquettesFlac& etiquettes,
                          std::span<const uint8_t> pochette, int64_t trames, std::string& raison) {
    if (etat_) {
        raison = "another file is being written";
        return false;
    }
    etat_ = std::make_unique<Etat>();
    Etat& e = *etat_;
    e.chemin = chemin;
    e.nom = nomSeul(chemin);
    e.trames = trames;
    if (e.nom.empty())
        return echec(raison, "no file is named");
    if (trames <= 0 || trames >= (int64_t(1) << 36))
        return echec(raison, e.nom + ": no length a FLAC file can tell");
    // Before anything is encoded: a file there already would only be found at the end.
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) == 0)
        return echec(raison, e.nom + " exists already");
    if (errno != ENOENT)
        return echec(raison, systeme(e.nom, errno));

    auto bloc = [&](FLAC__MetadataType type) {
        FLAC__StreamMetadata* b = FLAC__metadata_object_new(type);
        if (b)
            e.blocs.push_back(b);
        return b;
    };
    FLAC__StreamMetadata* table = bloc(FLAC__METADATA_TYPE_SEEKTABLE);
    if (!table ||
        !FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
            table, EcartDesPoints, FLAC__uint64(trames)) ||
        !FLAC__metadata_object_seektable_template_sort(table, true))
        return echec(raison, "out of memory");

    FLAC__StreamMetadata* commentaires = bloc(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!commentaires)
        return echec(raison, "out of memory");
    for (const auto& [cle, valeur] : etiquettes) {
        FLAC__StreamMetadata_VorbisComment_Entry entree{};
        // A name of printable ASCII without '=', a value in UTF-8 (libFLAC checks both).
        if (cle.empty() || cle.find('\0') != std::string::npos ||
            valeur.find('\0') != std::string::npos ||
            !FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entree, cle.c_str(),
                                                                            valeur.c_str()))
            return echec(raison, "the tag " + cle + " cannot be written in a FLAC file");
        if (!FLAC__metadata_object_vorbiscomment_append_comment(commentaires, entree, false)) {
            std::free(entree.entry);
            return echec(raison, "out of memory");
        }
    }

    if (!pochette.empty()) {
        Image im = lireImage(pochette);
        if (im.type.empty())
            return echec(raison, "the cover is neither a JPEG nor a PNG picture");
        // The block also holds the type, an empty description and eight 32-bit fields.
        if (pochette.size() > TailleMaxBloc - 32 - im.type.size())
            return echec(raison, "the cover is too large for a FLAC file");
        FLAC__StreamMetadata* image = bloc(FLAC__METADATA_TYPE_PICTURE);
        FLAC__byte sansDescription[] = "";
        if (!image || !FLAC__metadata_object_picture_set_mime_type(image, im.type.data(), true) ||
            !FLAC__metadata_object_picture_set_description(image, sansDescription, true) ||
            !FLAC__metadata_object_picture_set_data(image, const_cast<FLAC__byte*>(pochette.data()),
                                                    FLAC__uint32(pochette.size()), true))
            return echec(raison, "out of memory");
        image->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
        image->data.picture.width = im.largeur;
        image->data.picture.height = im.hauteur;
        image->data.picture.depth = im.profondeur;
        image->data.picture.colors = im.couleurs;
    }

    FLAC__StreamMetadata* remplissage = bloc(FLAC__METADATA_TYPE_PADDING);
    if (!remplissage)
        return echec(raison, "out of memory");
    remplissage->length = Remplissage;

    // Hidden, beside the final name (a rename does not cross file systems), and unique.
    const std::string suffixe = ".part-";
    const std::string debut = dossierDe(chemin) + "/." +
                              debutUtf8(e.nom, OctetsMaxNom - 1 - suffixe.size() - 6) + suffixe;
    for (int essai = 0; e.fd < 0; ++essai) {
        const std::string nom = debut + aleatoire(6);
        e.fd = ::open(nom.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (e.fd >= 0)
            e.temporaire = nom;
        else if (errno != EEXIST || essai == 100)
            return echec(raison, systeme("cannot create " + e.nom, errno));
    }

    e.encodeur = FLAC__stream_encoder_new();
    if (!e.encodeur)
        return echec(raison, "out of memory");
    FLAC__StreamEncoder* f = e.encodeur;
    if (!FLAC__stream_encoder_set_verify(f, true) ||
        !FLAC__stream_encoder_set_channels(f, Canaux) ||
        !FLAC__stream_encoder_set_bits_per_sample(f, Bits) ||
        !FLAC__stream_encoder_set_sample_rate(f, Frequence) ||
        !FLAC__stream_encoder_set_compression_level(f, 8) ||
        !FLAC__stream_encoder_set_total_samples_estimate(f, FLAC__uint64(trames)) ||
        !FLAC__stream_encoder_set_metadata(f, e.blocs.data(), uint32_t(e.blocs.size())))
        return echec(raison, e.nom + ": the FLAC encoder refuses its settings");
    // The signature and the metadata are written now.
    const FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_stream(f, ecrire, chercher, ou, nullptr, &e);
    if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR)
        return echec(raison, e.erreurEncodeur());
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return echec(raison, e.nom + ": " + FLAC__StreamEncoderInitStatusString[init]);
    return true;
}

bool EcritureFlac::ajouter(std::span<const int16_t> echantillons, std::string& raison) {
    if (!etat_) {
        raison = "no file is being written";
        return false;
    }
    Etat& e = *etat_;
    if (echantillons.size() % Canaux != 0)
        return echec(raison, e.nom + ": half a frame was given");
    const int64_t trames = int64_t(echantillons.size() / Canaux);
    if (trames > e.trames - e.recues)
        return echec(raison, e.nom + ": more than the " + std::to_string(e.trames) +
                                 " frames announced were given");
    for (size_t i = 0; i < echantillons.size();) {
        const size_t n = std::min(echantillons.size() - i, TramesParEnvoi * Canaux);
        e.tampon.assign(echantillons.begin() + long(i), echantillons.begin() + long(i + n));
        if (!FLAC__stream_encoder_process_interleaved(e.encodeur, e.tampon.data(),
                                                      uint32_t(n / Canaux)))
            return echec(raison, e.erreurEncodeur());
        i += n;
    }
    e.recues += trames;
    return true;
}

bool EcritureFlac::terminer(std::string& raison) {
    if (!etat_) {
        raison = "no file is being written";
        return false;
    }
    Etat& e = *etat_;
    if (e.recues != e.trames)
        return echec(raison, e.nom + ": " + std::to_string(e.recues) + " frames of the " +
                                 std::to_string(e.trames) + " announced were given");
    if (!FLAC__stream_encoder_finish(e.encodeur))
        return echec(raison, e.erreurEncodeur());
    if (::fsync(e.fd) != 0)
        return echec(raison, systeme("cannot write " + e.nom, errno));
    const int fd = e.fd;
    e.fd = -1;
    if (::close(fd) != 0)
        return echec(raison, systeme("cannot write " + e.nom, errno));

    // Never in place of a file: renameat2 refuses one there, as link does where the file
    // system cannot refuse in a rename. A file system without links (some FUSE ones) has only
    // a look before renaming; the folder is the copy's own, so no one else writes there.
    if (::renameat2(AT_FDCWD, e.temporaire.c_str(), AT_FDCWD, e.chemin.c_str(), RENAME_NOREPLACE) !=
        0) {
        if (errno == EEXIST)
            return echec(raison, e.nom + " exists already");
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return echec(raison, systeme("cannot name " + e.nom, errno));
        if (::link(e.temporaire.c_str(), e.chemin.c_str()) == 0)
            ::unlink(e.temporaire.c_str());
        else if (errno == EEXIST)
            return echec(raison, e.nom + " exists already");
        else if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
            return echec(raison, systeme("cannot name " + e.nom, errno));
        else {
            struct stat st {};
            if (::lstat(e.chemin.c_str(), &st) == 0)
                return echec(raison, e.nom + " exists already");
            if (::rename(e.temporaire.c_str(), e.chemin.c_str()) != 0)
                return echec(raison, systeme("cannot name " + e.nom, errno));
        }
    }
    e.temporaire.clear();
    // The name itself on disk; a file system that cannot sync a folder keeps it anyway.
    const int dossier = ::open(dossierDe(e.chemin).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier >= 0) {
        ::fsync(dossier);
        ::close(dossier);
    }
    etat_.reset();
    return true;
}

} // namespace player
