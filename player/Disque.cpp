#include "player/Disque.h"
#include "settings/Conversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace player {

namespace {

void silencieux(cdio_log_level_t, const char*) {}

// Lead-out, lead-in and pregap between the audio session of an enhanced disc and its data
// session: the audio ends that many sectors before the data track's start.
constexpr int32_t EcartDeSession = 11400;
// The pregap of a data track that follows audio in the same session.
constexpr int32_t PregapDonnees = 150;

// A disc's CD-Text string as libcdio gives it, in the right character set: text that
// libcdio took as Latin-1 is read as UTF-8 when it is that, else as Windows-1252.
QString texte(const char* s) {
    if (!s)
        return {};
    const QString lu = QString::fromUtf8(s);
    const bool latin1 =
        std::all_of(lu.begin(), lu.end(), [](QChar c) { return c.unicode() < 256; });
    if (!latin1)
        return lu.trimmed(); // a disc's own text, converted by libcdio (MS-JIS, ...)
    const QByteArray octets = lu.toLatin1();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString t = utf8(octets);
    return (utf8.hasError() ? settings::DepuisAnsi(octets) : t).trimmed();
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
        const QString suffixe = QFileInfo(entree).suffix().toLower();
        if (suffixe == QLatin1String("cue") || suffixe == QLatin1String("toc") ||
            suffixe == QLatin1String("nrg")) {
            std::string raison;
            image_ = ImageDisque::ouvrir(chemin, raison);
            chemin_ = chemin;
            lecteur_ = false;
            return image_ != nullptr;
        }
        struct stat st {};
        if (::stat(chemin.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            return false;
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

void Disque::fermer() {
    if (cd_)
        cdio_destroy(cd_);
    cd_ = nullptr;
    image_.reset();
}

std::vector<Piste> Disque::pistes() {
    std::vector<Piste> liste;
    if (image_) {
        const std::vector<PisteImage>& table = image_->table().pistes;
        for (size_t i = 0; i < table.size(); ++i) {
            const PisteImage& t = table[i];
            Piste p;
            p.numero = t.numero;
            p.debut = t.index1;
            p.fin = t.fin;
            // The next track's pregap plays as this one's end, as on a CD: a live album's
            // INDEX 00 audio and the silence of a gap are not left out.
            if (i + 1 < table.size() && t.audio && table[i + 1].audio)
                p.fin = std::max(t.fin, table[i + 1].index1 - 1);
            p.audio = t.audio && t.fin >= t.index1;
            p.preaccentuation = p.audio && t.preaccentuation;
            liste.push_back(p);
        }
        return liste;
    }
    if (!cd_)
        return liste;
    const track_t premiere = cdio_get_first_track_num(cd_);
    const track_t nombre = cdio_get_num_tracks(cd_);
    const lsn_t finDisque = cdio_get_track_lsn(cd_, CDIO_CDROM_LEADOUT_TRACK);
    if (premiere == CDIO_INVALID_TRACK || nombre == CDIO_INVALID_TRACK || nombre == 0 ||
        finDisque == CDIO_INVALID_LSN || finDisque <= 0)
        return liste;
    lsn_t derniereSession = CDIO_INVALID_LSN;
    if (cdio_get_last_session(cd_, &derniereSession) != DRIVER_OP_SUCCESS)
        derniereSession = CDIO_INVALID_LSN;
    for (int i = 0; i < nombre; ++i) {
        const track_t t = track_t(premiere + i);
        Piste p;
        p.numero = t;
        p.debut = cdio_get_track_lsn(cd_, t);
        p.audio = cdio_get_track_format(cd_, t) == TRACK_FORMAT_AUDIO;
        p.preaccentuation = p.audio && cdio_get_track_preemphasis(cd_, t) == CDIO_TRACK_FLAG_TRUE;
        // Tracks out of order, or before the disc's start, make no sense: no disc.
        if (p.debut == CDIO_INVALID_LSN || p.debut < 0 ||
            (!liste.empty() && p.debut <= liste.back().debut))
            return {};
        liste.push_back(p);
    }
    for (size_t i = 0; i < liste.size(); ++i) {
        Piste& p = liste[i];
        int32_t suivante = finDisque;
        if (i + 1 < liste.size()) {
            const Piste& n = liste[i + 1];
            suivante = n.debut;
            if (p.audio && !n.audio) {
                // Audio stops before the gap that leads to data: the gap is not sound.
                const lsn_t pregap = cdio_get_track_pregap_lsn(cd_, track_t(n.numero));
                if (pregap != CDIO_INVALID_LSN && pregap > p.debut && pregap < n.debut)
                    suivante = pregap;
                else if (lecteur_ && derniereSession == n.debut && n.debut > EcartDeSession)
                    suivante = n.debut - EcartDeSession;
                else if (lecteur_)
                    suivante = n.debut - PregapDonnees;
            }
        }
        // A table that claims more than the image holds is cut to what is there.
        p.fin = std::min<int32_t>(suivante, finDisque) - 1;
        if (p.fin < p.debut)
            p.audio = false;
    }
    return liste;
}

int Disque::lire(int32_t lsn, int n, uint8_t* tampon) {
    if (!ouvert() || n <= 0)
        return 0;
    if (lireSecteurs(lsn, n, tampon))
        return n;
    for (int i = 0; i < n; ++i) {
        bool lu = false;
        for (int essai = 0; essai < 3 && !lu; ++essai)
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
    return cdio_read_audio_sectors(cd_, tampon, lsn, uint32_t(n)) == DRIVER_OP_SUCCESS;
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

platform::CdDevice::Disc Disque::texteCd() {
    platform::CdDevice::Disc disc;
    if (image_) {
        const TableImage& table = image_->table();
        disc.title = QString::fromStdString(table.titre).trimmed();
        disc.performer = QString::fromStdString(table.interprete).trimmed();
        for (const PisteImage& p : table.pistes) {
            platform::CdDevice::Track piste;
            piste.number = p.numero;
            piste.title = QString::fromStdString(p.titre).trimmed();
            piste.performer = QString::fromStdString(p.interprete).trimmed();
            if (!piste.title.isEmpty() || !piste.performer.isEmpty())
                disc.tracks.push_back(piste);
        }
        return disc;
    }
    cdtext_t* t = cd_ ? cdio_get_cdtext(cd_) : nullptr;
    if (!t)
        return disc;
    disc.title = texte(cdtext_get_const(t, CDTEXT_FIELD_TITLE, 0));
    disc.performer = texte(cdtext_get_const(t, CDTEXT_FIELD_PERFORMER, 0));
    const track_t premiere = cdio_get_first_track_num(cd_);
    const track_t pistes = cdio_get_num_tracks(cd_);
    if (premiere == CDIO_INVALID_TRACK || pistes == CDIO_INVALID_TRACK)
        return disc;
    for (track_t n = premiere; n < premiere + pistes; ++n) {
        platform::CdDevice::Track piste;
        piste.number = n;
        piste.title = texte(cdtext_get_const(t, CDTEXT_FIELD_TITLE, n));
        piste.performer = texte(cdtext_get_const(t, CDTEXT_FIELD_PERFORMER, n));
        if (!piste.title.isEmpty() || !piste.performer.isEmpty())
            disc.tracks.push_back(piste);
    }
    return disc;
}

bool imageLisible(const QString& path, QString* raison) {
    std::string pourquoi;
    const bool ok =
        ImageDisque::ouvrir(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString(),
                            pourquoi) != nullptr;
    if (raison)
        *raison = QString::fromStdString(pourquoi);
    return ok;
}

} // namespace player
