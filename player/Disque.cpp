#include "player/Disque.h"
#include "settings/Conversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/mmc_ll_cmds.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace player {

namespace {

void silencieux(cdio_log_level_t, const char*) {}

// The pregap of a data track that follows audio in the same session.
constexpr int32_t PregapDonnees = 150;

// A disc's CD-Text string as libcdio gives it, in the right character set: text that
// libcdio took as Latin-1 is read as UTF-8 when it is that, else as Windows-1252.
std::string texte(const char* s) {
    if (!s)
        return {};
    const QString lu = QString::fromUtf8(s);
    const bool latin1 =
        std::all_of(lu.begin(), lu.end(), [](QChar c) { return c.unicode() < 256; });
    if (!latin1)
        return lu.trimmed().toStdString(); // a disc's own text, converted by libcdio (MS-JIS...)
    const QByteArray octets = lu.toLatin1();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString t = utf8(octets);
    return (utf8.hasError() ? settings::DepuisAnsi(octets) : t).trimmed().toStdString();
}

} // namespace

Disque::~Disque() {
    fermer();
}

bool Disque::ouvrir(const QString& entree) {
    fermer();
    cdio_log_set_handler(silencieux);
    std::string chemin;
    if (entree.isEmpty()) {
        // The default drive only: never an image that happens to lie in the current folder.
        driver_id_t pilote = DRIVER_DEVICE;
        if (char* defaut = cdio_get_default_device_driver(&pilote)) {
            chemin = defaut;
            std::free(defaut);
        }
    } else {
        chemin = QFile::encodeName(entree).toStdString();
        // Anything but a drive is read as an image, which tells its layout by its content.
        struct stat st {};
        if (::stat(chemin.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
            std::string raison;
            image_ = disc::ImageDisque::ouvrir(chemin, raison);
            chemin_ = chemin;
            lecteur_ = false;
            return image_ != nullptr;
        }
    }
    if (chemin.empty())
        return false;
    cd_ = cdio_open(chemin.c_str(), DRIVER_DEVICE);
    if (!cd_)
        return false;
    chemin_ = chemin;
    lecteur_ = true;
    return true;
}

bool Disque::ouvrir(std::shared_ptr<disc::ImageDisque> image) {
    fermer();
    image_ = std::move(image);
    lecteur_ = false;
    chemin_.clear();
    return image_ != nullptr;
}

void Disque::fermer() {
    if (cd_)
        cdio_destroy(cd_);
    cd_ = nullptr;
    image_.reset();
}

disc::Table Disque::table() {
    if (image_)
        return image_->table();
    disc::Table table;
    if (!cd_)
        return table;
    const track_t premiere = cdio_get_first_track_num(cd_);
    const track_t nombre = cdio_get_num_tracks(cd_);
    const lsn_t finDisque = cdio_get_track_lsn(cd_, CDIO_CDROM_LEADOUT_TRACK);
    if (premiere == CDIO_INVALID_TRACK || nombre == CDIO_INVALID_TRACK || nombre == 0 ||
        finDisque == CDIO_INVALID_LSN || finDisque <= 0)
        return table;
    lsn_t derniereSession = CDIO_INVALID_LSN;
    if (cdio_get_last_session(cd_, &derniereSession) != DRIVER_OP_SUCCESS)
        derniereSession = CDIO_INVALID_LSN;
    std::vector<disc::Piste>& liste = table.pistes;
    for (int i = 0; i < nombre; ++i) {
        const track_t t = track_t(premiere + i);
        disc::Piste p;
        p.numero = t;
        p.index1 = p.index0 = cdio_get_track_lsn(cd_, t);
        p.audio = cdio_get_track_format(cd_, t) == TRACK_FORMAT_AUDIO;
        p.preaccentuation = p.audio && cdio_get_track_preemphasis(cd_, t) == CDIO_TRACK_FLAG_TRUE;
        p.copiePermise = cdio_get_track_copy_permit(cd_, t) == CDIO_TRACK_FLAG_TRUE;
        // Tracks out of order, or before the disc's start, make no sense: no disc.
        if (p.index1 == CDIO_INVALID_LSN || p.index1 < 0 ||
            (!liste.empty() && p.index1 <= liste.back().index1))
            return {};
        liste.push_back(p);
    }
    for (size_t i = 0; i < liste.size(); ++i) {
        disc::Piste& p = liste[i];
        int32_t suivante = finDisque;
        if (i + 1 < liste.size()) {
            disc::Piste& n = liste[i + 1];
            suivante = n.index1;
            if (p.audio && !n.audio) {
                // Audio stops before the gap that leads to data: the gap is not sound.
                const lsn_t pregap = cdio_get_track_pregap_lsn(cd_, track_t(n.numero));
                if (pregap != CDIO_INVALID_LSN && pregap > p.index1 && pregap < n.index1)
                    suivante = n.index0 = pregap;
                else if (lecteur_ && derniereSession != CDIO_INVALID_LSN &&
                         derniereSession >= n.index1 && n.index1 > disc::EcartDeSession) {
                    // Data after audio on a disc of several sessions opens the second: the
                    // audio session's lead-out lies between (however many sessions follow).
                    suivante = n.index1 - disc::EcartDeSession;
                    table.sessions.push_back(n.index1);
                } else if (lecteur_)
                    suivante = n.index1 - PregapDonnees;
            }
        }
        // A table that claims more than the disc holds is cut to what is there.
        p.fin = std::min<int32_t>(suivante, finDisque) - 1;
        if (p.fin < p.index1)
            p.audio = false;
    }
    table.leadOut = finDisque;
    if (derniereSession != CDIO_INVALID_LSN && derniereSession > 0 &&
        (table.sessions.empty() || table.sessions.back() != derniereSession))
        table.sessions.push_back(derniereSession);
    if (char* mcn = cdio_get_mcn(cd_)) {
        if (std::strlen(mcn) == 13 && std::all_of(mcn, mcn + 13, ::isdigit))
            table.catalogue = mcn;
        cdio_free(mcn);
    }
    for (disc::Piste& p : liste) {
        if (!p.audio)
            continue;
        if (char* isrc = cdio_get_track_isrc(cd_, track_t(p.numero))) {
            if (std::strlen(isrc) == 12 && std::all_of(isrc, isrc + 12, ::isalnum))
                p.isrc = isrc;
            cdio_free(isrc);
        }
    }
    texteCd(table);
    return table;
}

platform::DriveIdentity Disque::identite() {
    platform::DriveIdentity id;
    cdio_hwinfo_t hw{};
    if (!cd_ || !lecteur_ || !cdio_get_hwinfo(cd_, &hw))
        return id;
    id.vendor = QString::fromLatin1(hw.psz_vendor).trimmed();
    id.model = QString::fromLatin1(hw.psz_model).trimmed();
    id.revision = QString::fromLatin1(hw.psz_revision).trimmed();
    return id;
}

platform::DriveIdentity identiteLecteur(const QString& device) {
    struct stat st {};
    if (device.isEmpty() || ::stat(QFile::encodeName(device).constData(), &st) != 0 ||
        !S_ISBLK(st.st_mode))
        return {};
    Disque d;
    return d.ouvrir(device) ? d.identite() : platform::DriveIdentity{};
}

int Disque::lire(int32_t lsn, int n, uint8_t* tampon) {
    if (!ouvert() || n <= 0)
        return 0;
    if (lireSecteurs(lsn, n, tampon))
        return n;
    for (int i = 0; i < n; ++i) {
        bool lu = false;
        for (int essai = 0; essai < EchecsLecture::EssaisParSecteur && !lu; ++essai)
            lu = lireSecteurs(lsn + i, 1, tampon + size_t(i) * OctetsParSecteur);
        if (!lu)
            return i;
    }
    return n;
}

bool Disque::lireSecteurs(int32_t lsn, int n, uint8_t* tampon) {
    if (image_)
        return image_->lire(lsn, n, tampon) == n;
    if (!cd_)
        return false;
    // READ CD itself, as libcdio's audio read sends it, without the check of the disc's end
    // that makes a fresh handle read the table of contents first: the table is known.
    return mmc_read_cd(cd_, tampon, lsn, CDIO_MMC_READ_TYPE_CDDA, false, false, 0, true, false, 0,
                       0, uint16_t(OctetsParSecteur), uint32_t(n)) == DRIVER_OP_SUCCESS;
}

void Disque::vitesse(int fois) {
    if (cd_ && lecteur_)
        cdio_set_speed(cd_, fois);
}

void Disque::ejecter() {
    fermer();
    if (!lecteur_ || chemin_.empty())
        return;
    // The kernel refuses while someone else (a mounted data session) holds the drive.
    const int fd = ::open(chemin_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    ::ioctl(fd, CDROMEJECT);
    ::close(fd);
}

void Disque::texteCd(disc::Table& table) {
    cdtext_t* t = cdio_get_cdtext(cd_);
    if (!t)
        return;
    table.titre = texte(cdtext_get_const(t, CDTEXT_FIELD_TITLE, 0));
    table.interprete = texte(cdtext_get_const(t, CDTEXT_FIELD_PERFORMER, 0));
    table.auteur = texte(cdtext_get_const(t, CDTEXT_FIELD_SONGWRITER, 0));
    for (disc::Piste& p : table.pistes) {
        const auto n = track_t(p.numero);
        p.titre = texte(cdtext_get_const(t, CDTEXT_FIELD_TITLE, n));
        p.interprete = texte(cdtext_get_const(t, CDTEXT_FIELD_PERFORMER, n));
        p.auteur = texte(cdtext_get_const(t, CDTEXT_FIELD_SONGWRITER, n));
    }
}

namespace {

// A sheet as it was when checked: the same file, unchanged since.
struct Verifiee {
    std::shared_ptr<disc::ImageDisque> image;
    struct stat feuille {};
};

std::mutex mVerifiees;
std::map<QString, Verifiee> verifiees;

} // namespace

bool imageLisible(const QString& path, QString* raison) {
    const QString absolu = QFileInfo(path).absoluteFilePath();
    const std::string chemin = QFile::encodeName(absolu).toStdString();
    Verifiee v;
    const bool vu = ::stat(chemin.c_str(), &v.feuille) == 0;
    std::string pourquoi;
    v.image = disc::ImageDisque::ouvrir(chemin, pourquoi);
    if (raison)
        *raison = QString::fromStdString(pourquoi);
    const bool lisible = v.image != nullptr;
    std::lock_guard<std::mutex> l(mVerifiees);
    if (lisible && vu)
        verifiees[absolu] = std::move(v);
    else
        verifiees.erase(absolu);
    return lisible;
}

std::shared_ptr<disc::ImageDisque> imageVerifiee(const QString& path) {
    if (path.isEmpty())
        return nullptr;
    const QString absolu = QFileInfo(path).absoluteFilePath();
    Verifiee v;
    {
        std::lock_guard<std::mutex> l(mVerifiees);
        const auto it = verifiees.find(absolu);
        if (it == verifiees.end())
            return nullptr;
        v = std::move(it->second);
        verifiees.erase(it);
    }
    struct stat maintenant {};
    if (::stat(QFile::encodeName(absolu).constData(), &maintenant) != 0 ||
        !disc::memeEtat(v.feuille, maintenant))
        return nullptr;
    return v.image;
}

} // namespace player
