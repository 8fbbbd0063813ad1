/*
 * Opens the files behind a disc image and reads them as 2352-byte sectors. Raw files and decoded
 * audio both stand behind Source, which reads bytes at any offset and pads with zeros past the
 * end. Image owns the sources and lays them as contiguous segments, onto which its lire and
 * lireSuite map sector numbers. Text helpers turn a sheet from UTF-16, UTF-8 or Windows-1252 into
 * UTF-8 before it is parsed. ImageDisque::ouvrir picks the reader by content through sonder, which
 * keeps what it found for each path until the file changes.
 */
#include "disc/ImageDisque.h"
#include "disc/ImageInterne.h"
#include "disc/Windows1252.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace disc {

namespace image {

// The text after the last slash; empty for a path that ends in one.
std::string nomSeul(const std::string& chemin) {
    const size_t barre = chemin.find_last_of('/');
    return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

// "." for a bare name and "/" for a file at the root: "/disc.cue" gives "/", "a/b/c.cue" gives
// "a/b".
std::string dossierDe(const std::string& chemin) {
    const size_t barre = chemin.find_last_of('/');
    if (barre == std::string::npos)
        return ".";
    return barre == 0 ? "/" : chemin.substr(0, barre);
}

// Opens a plain file for reading and sets taille from fstat; otherwise returns -1 with raison set.
// The caller owns the descriptor it returns.
int ouvrirFichier(const std::string& chemin, int64_t& taille, std::string& raison) {
    if (chemin.empty()) {
        raison = "no file is named";
        return -1;
    }
    // A path ending in a slash has no name of its own: the reason shows the whole path.
    const std::string nom = nomSeul(chemin).empty() ? chemin : nomSeul(chemin);
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just after.
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        raison = errno == ENOENT ? "file " + nom + " is missing"
                                 : nom + " cannot be opened: " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // When fstat fails, st stays zeroed, so the reason given is "not a plain file".
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        raison = nom + (S_ISDIR(st.st_mode) ? " is a folder" : " is not a plain file");
        return -1;
    }
    // Reads go back to blocking now that the file is known to be a plain file.
    const int drapeaux = ::fcntl(fd, F_GETFL);
    if (drapeaux != -1)
        ::fcntl(fd, F_SETFL, drapeaux & ~O_NONBLOCK);
    taille = st.st_size;
    return fd;
}

namespace {

// Reads exactly n bytes at an offset; a short read is a failure, never half a buffer.
bool lireTout(int fd, int64_t position, size_t n, uint8_t* dst) {
    // EINTR is retried; the end of the file (0) or any other error fails, with dst holding only
    // what was read so far.
    while (n > 0) {
        const ssize_t lu = ::pread(fd, dst, n, position);
        if (lu < 0 && errno == EINTR)
            continue;
        if (lu <= 0)
            return false;
        dst += lu;
        n -= size_t(lu);
        position += lu;
    }
    return true;
}

// The bytes of one file from debut_ on, taille_ bytes long; it owns fd_ and closes it.
class SourceBrute final : public Source {
  public:
    SourceBrute(int fd, int64_t debut, int64_t taille, bool grosBoutiste)
        : fd_(fd), debut_(debut), grosBoutiste_(grosBoutiste) {
        taille_ = taille;
    }
    ~SourceBrute() override { ::close(fd_); }

    bool lire(int64_t position, size_t n, uint8_t* dst) override {
        if (position < 0)
            return false;
        // The bytes that lie in the source: 0 for a position at or past its end, in which case the
        // whole buffer is zeroed.
        const int64_t dispo = std::clamp<int64_t>(taille_ - position, 0, int64_t(n));
        if (dispo > 0 && !lireTout(fd_, debut_ + position, size_t(dispo), dst))
            return false;
        std::memset(dst + dispo, 0, n - size_t(dispo));
        if (grosBoutiste_) {
            // Samples are pairs of bytes counted from the file's start of audio.
            const size_t premier = size_t(position & 1);
            for (size_t i = premier; i + 1 < n; i += 2)
                std::swap(dst[i], dst[i + 1]);
        }
        return true;
    }

  private:
    int fd_;
    int64_t debut_;
    bool grosBoutiste_;
};

// Decoded 16-bit stereo as little-endian bytes, 4 per frame, with taille_ counted in bytes.
// suivante_ is the next frame the decoder will give, -1 when unknown, so reads in order need no
// seek.
class SourceAudio final : public Source {
  public:
    // trames < 0: the header does not tell the length.
    SourceAudio(SNDFILE* f, std::string nom, int64_t trames) : f_(f), nom_(std::move(nom)) {
        // entiere_ means the length is final; until then taille_ counts only the frames decoded so
        // far.
        entiere_ = trames >= 0;
        taille_ = entiere_ ? trames * 4 : 0;
    }
    ~SourceAudio() override { sf_close(f_); }

    // Decodes blocks of 4096 frames until the counted length passes jusqua, capped at a full disc,
    // or the end is reached. Called again with a larger bound, it goes on from where it stopped.
    bool mesurer(int64_t jusqua, std::string& raison) override {
        constexpr int64_t disque = SecteursMax * OctetsParSecteur;
        // A known length, or one already counted past the bound, needs no more decoding.
        if (entiere_ || taille_ > std::min(jusqua, disque))
            return true;
        // Counting goes on from where it stopped, where the decoder is unless a read moved it.
        if (suivante_ != taille_ / 4 && sf_seek(f_, taille_ / 4, SEEK_SET) != taille_ / 4)
            return illisible(raison);
        suivante_ = taille_ / 4;
        while (taille_ <= std::min(jusqua, disque)) {
            echantillons_.resize(size_t(Bloc) * 2);
            const sf_count_t lues = sf_readf_short(f_, echantillons_.data(), Bloc);
            if (lues <= 0) {
                // The end: reading starts again from the top, which must be possible.
                entiere_ = true;
                if (sf_seek(f_, 0, SEEK_SET) != 0)
                    return illisible(raison);
                suivante_ = 0;
                return true;
            }
            // Each frame is two 16-bit samples, 4 bytes.
            taille_ += lues * 4;
            suivante_ += lues;
        }
        // Reached only when the loop stopped at the bound: beyond a whole disc it is refused;
        // otherwise the length stays partial.
        if (taille_ > disque) {
            raison = nom_ + " is longer than any disc";
            return false;
        }
        return true;
    }

    bool lire(int64_t position, size_t n, uint8_t* dst) override {
        // Whole frames only: position and n must both be multiples of 4.
        if (position < 0 || position % 4 != 0 || n % 4 != 0)
            return false;
        const int64_t dispo = std::clamp<int64_t>(taille_ - position, 0, int64_t(n));
        const sf_count_t trames = dispo / 4;
        if (trames > 0) {
            // Example: position 23520 (10 sectors) is frame 5880, and a read of 2352 bytes decodes
            // 588 frames.
            const sf_count_t debut = position / 4;
            if (debut != suivante_ && sf_seek(f_, debut, SEEK_SET) != debut) {
                suivante_ = -1;
                return false;
            }
            echantillons_.resize(size_t(trames) * 2);
            const sf_count_t lues = sf_readf_short(f_, echantillons_.data(), trames);
            // A short read leaves the decoder's position unknown, which forces a seek on the next
            // read.
            suivante_ = lues == trames ? debut + trames : -1;
            if (lues != trames)
                return false;
            // Each sample is written low byte first.
            for (size_t i = 0; i < echantillons_.size(); ++i) {
                const uint16_t e = uint16_t(echantillons_[i]);
                dst[2 * i] = uint8_t(e & 0xff);
                dst[2 * i + 1] = uint8_t(e >> 8);
            }
        }
        std::memset(dst + dispo, 0, n - size_t(dispo));
        return true;
    }

  private:
    static constexpr sf_count_t Bloc = 4096;

    bool illisible(std::string& raison) {
        suivante_ = -1;
        raison = nom_ + " cannot be read to its end";
        return false;
    }

    SNDFILE* f_;
    std::string nom_;
    sf_count_t suivante_ = 0;
    std::vector<short> echantillons_;
};

// Names a sample format for the reason given when a file is not 16-bit.
std::string bits(int sousFormat) {
    switch (sousFormat) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return "8-bit";
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24:
        return "24-bit";
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
        return "32-bit";
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return "floating-point";
    default:
        return "lossy or compressed";
    }
}

} // namespace

// A source over a file's bytes from debut, at most longueur of them, or up to the end when
// longueur is negative; a debut equal to the file's size gives an empty source.
std::unique_ptr<Source> ouvrirBrut(const std::string& chemin, int64_t debut, int64_t longueur,
                                   bool grosBoutiste, std::string& raison) {
    int64_t taille = 0;
    const int fd = ouvrirFichier(chemin, taille, raison);
    if (fd < 0)
        return nullptr;
    if (debut < 0 || debut > taille) {
        ::close(fd);
        raison = nomSeul(chemin) + " is shorter than the image says";
        return nullptr;
    }
    int64_t reste = taille - debut;
    if (longueur >= 0)
        reste = std::min(reste, longueur);
    return std::make_unique<SourceBrute>(fd, debut, reste, grosBoutiste);
}

std::unique_ptr<Source> ouvrirAudio(const std::string& chemin, std::string& raison) {
    int64_t taille = 0;
    const int fd = ouvrirFichier(chemin, taille, raison);
    if (fd < 0)
        return nullptr;
    const std::string nom = nomSeul(chemin);
    SF_INFO info{};
    // SF_TRUE: the SNDFILE takes the descriptor, and sf_close closes it.
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!f) {
        raison = nom + " is not an audio file that can be read";
        return nullptr;
    }
    // Checks, in order: 44100 Hz, two channels, 16-bit PCM or ALAC, then at most a disc's length
    // at 588 frames per sector. A reason set by any of them, or already present on entry, ends the
    // opening.
    const int sousFormat = info.format & SF_FORMAT_SUBMASK;
    if (info.samplerate != 44100)
        raison = nom + " is " + std::to_string(info.samplerate) + " Hz, not CD audio";
    else if (info.channels != 2)
        raison = nom +
                 (info.channels == 1 ? " is mono"
                                     : " has " + std::to_string(info.channels) + " channels") +
                 ", not CD audio";
    else if (sousFormat != SF_FORMAT_PCM_16 && sousFormat != SF_FORMAT_ALAC_16)
        raison = nom + " is " + bits(sousFormat) + ", not CD audio";
    else if (info.frames != SF_COUNT_MAX && (info.frames < 0 || info.frames > SecteursMax * 588))
        raison = nom + " is longer than any disc";
    if (!raison.empty()) {
        sf_close(f);
        return nullptr;
    }
    // A FLAC may say 0 samples: its length is counted as the image needs it (mesurer()).
    auto source =
        std::make_unique<SourceAudio>(f, nom, info.frames == SF_COUNT_MAX ? -1 : info.frames);
    // A cut file (a download that stopped) tells its whole length in its header: its end
    // must be there.
    uint8_t fin[4 * 16];
    // The last 16 frames, or from 0 for a shorter file; reading them fails when the data stops
    // before the length the header gives.
    const int64_t dernier = std::max<int64_t>(0, source->taille() - int64_t(sizeof fin));
    if (source->taille() > 0 && !source->lire(dernier, sizeof fin, fin)) {
        raison = nom + " is truncated";
        return nullptr;
    }
    return source;
}

// Reads the whole file into texte when it is at most maximum bytes long.
bool lireTexte(const std::string& chemin, size_t maximum, std::string& texte, std::string& raison) {
    int64_t taille = 0;
    const int fd = ouvrirFichier(chemin, taille, raison);
    if (fd < 0)
        return false;
    bool ok = taille >= 0 && uint64_t(taille) <= maximum;
    if (!ok)
        raison = nomSeul(chemin) + " is too large for a disc sheet";
    else {
        texte.resize(size_t(taille));
        ok = lireTout(fd, 0, texte.size(), reinterpret_cast<uint8_t*>(texte.data()));
        if (!ok)
            raison = nomSeul(chemin) + " cannot be read";
    }
    ::close(fd);
    return ok;
}

namespace {

// Strict UTF-8: overlong forms, surrogates and values above U+10FFFF are refused; C0 80 decodes to
// 0, below its minimum of 0x80, and is refused.
bool utf8Valide(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = uint8_t(s[i]);
        int suite = 0;
        uint32_t min = 0;
        if (c < 0x80)
            suite = 0;
        else if ((c & 0xe0) == 0xc0)
            suite = 1, min = 0x80;
        else if ((c & 0xf0) == 0xe0)
            suite = 2, min = 0x800;
        else if ((c & 0xf8) == 0xf0)
            suite = 3, min = 0x10000;
        else
            return false;
        // A lead byte needs all of its continuation bytes before the string ends.
        if (i + size_t(suite) >= s.size())
            return false;
        // Keeps the value bits of the lead byte: a mask of 0x1f, 0x0f or 0x07 for 1, 2 or 3
        // continuation bytes.
        uint32_t v = suite == 0 ? c : c & (0x3f >> suite);
        for (int k = 1; k <= suite; ++k) {
            const auto d = uint8_t(s[i + size_t(k)]);
            if ((d & 0xc0) != 0x80)
                return false;
            v = (v << 6) | (d & 0x3f);
        }
        if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff))
            return false;
        i += size_t(suite) + 1;
    }
    return true;
}

// Appends v as 1 to 4 UTF-8 bytes: 0xE9 gives C3 A9.
void ajouterUtf8(std::string& s, uint32_t v) {
    if (v < 0x80)
        s += char(v);
    else if (v < 0x800) {
        s += char(0xc0 | (v >> 6));
        s += char(0x80 | (v & 0x3f));
    } else if (v < 0x10000) {
        s += char(0xe0 | (v >> 12));
        s += char(0x80 | ((v >> 6) & 0x3f));
        s += char(0x80 | (v & 0x3f));
    } else {
        s += char(0xf0 | (v >> 18));
        s += char(0x80 | ((v >> 12) & 0x3f));
        s += char(0x80 | ((v >> 6) & 0x3f));
        s += char(0x80 | (v & 0x3f));
    }
}

} // namespace

// Text that starts with a UTF-16 byte-order mark, little- or big-endian, becomes UTF-8 without the
// mark; any other text is returned unchanged.
std::string sansUtf16(const std::string& texte) {
    const bool petit = texte.compare(0, 2, "\xff\xfe") == 0;
    if (!petit && texte.compare(0, 2, "\xfe\xff") != 0)
        return texte;
    auto unite = [&](size_t i) {
        const auto a = uint8_t(texte[i]), b = uint8_t(texte[i + 1]);
        return uint32_t(petit ? a | b << 8 : a << 8 | b);
    };
    std::string s;
    s.reserve(texte.size());
    // A lone surrogate becomes U+FFFD; an odd last byte is dropped.
    for (size_t i = 2; i + 1 < texte.size(); i += 2) {
        uint32_t v = unite(i);
        if (v >= 0xd800 && v < 0xdc00 && i + 3 < texte.size() && unite(i + 2) >= 0xdc00 &&
            unite(i + 2) < 0xe000) {
            // The pair D800 DC00 gives 0x10000, and DBFF DFFF gives 0x10FFFF.
            v = 0x10000 + ((v - 0xd800) << 10) + (unite(i + 2) - 0xdc00);
            i += 2;
        } else if (v >= 0xd800 && v < 0xe000)
            v = 0xfffd;
        ajouterUtf8(s, v);
    }
    return s;
}

// Only control bytes below 0x20 are refused, apart from tab, CR and LF, and 0x1A when finDos
// allows the DOS end-of-file mark; bytes 0x80 and up pass.
bool estTexte(const std::string& texte, bool finDos) {
    for (const char c : texte)
        if (uint8_t(c) < 0x20 && c != '\t' && c != '\r' && c != '\n' && (c != '\x1a' || !finDos))
            return false;
    return true;
}

// Exactly 13 ASCII digits.
bool catalogueValide(const std::string& s) {
    return s.size() == 13 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Exactly 12 letters or digits; isalnum gets an unsigned byte, so the locale decides for bytes
// above 0x7F.
bool isrcValide(const std::string& s) {
    return s.size() == 12 &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(uint8_t(c)); });
}

// After a UTF-8 mark the rest is returned unchecked; text that is valid UTF-8 is kept; any other
// text is read byte by byte as Windows-1252.
std::string versUtf8(const std::string& texte) {
    if (texte.compare(0, 3, "\xef\xbb\xbf") == 0)
        return texte.substr(3);
    if (utf8Valide(texte))
        return texte;
    std::string s;
    s.reserve(texte.size() * 2);
    for (const char c : texte) {
        const auto o = uint8_t(c);
        ajouterUtf8(s, depuisWindows1252(o));
    }
    return s;
}

// The Image keeps ownership, so the pointer lives as long as the Image.
Source* Image::garder(std::unique_ptr<Source> s) {
    sources_.push_back(std::move(s));
    return sources_.back().get();
}

// A decoded source is opened once per file identity (device and inode), so several FILE lines
// naming one file share a decoder; a file that stat cannot see is opened anew each time.
Source* Image::audio(const std::string& chemin, std::string& raison) {
    struct stat st {};
    const bool vu = ::stat(chemin.c_str(), &st) == 0;
    const std::pair<uint64_t, uint64_t> cle{st.st_dev, st.st_ino};
    if (vu)
        if (const auto deja = audios_.find(cle); deja != audios_.end())
            return deja->second;
    std::unique_ptr<Source> s = ouvrirAudio(chemin, raison);
    if (!s)
        return nullptr;
    Source* source = garder(std::move(s));
    if (vu)
        audios_[cle] = source;
    return source;
}

// Clears the layout and the table; the sources already kept stay owned.
void Image::effacer() {
    table_ = {};
    segments_.clear();
    fin_ = 0;
    trop_ = false;
}

// Appends a segment at the image's end and returns its first sector. Each segment starts where the
// last one ended, so segments_ stays sorted by debut with no gaps. An overflow sets trop_ and adds
// nothing, leaving the failure to terminer.
int32_t Image::ajouter(int64_t longueur, Source* source, int64_t position, int pas) {
    const int32_t debut = fin_;
    if (longueur <= 0)
        return debut;
    // Example: with fin_ at SecteursMax - 10, a length of 11 is refused and a length of 10 fits.
    if (fin_ + longueur > SecteursMax) {
        trop_ = true;
        return debut;
    }
    segments_.push_back({fin_, int32_t(longueur), source, position, pas});
    fin_ += int32_t(longueur);
    return debut;
}

// The last step of building: it refuses an overflowed image, checks that the tracks rise and lie
// inside the data, and sets the lead-out just after the last sector.
bool Image::terminer(std::string& raison) {
    if (trop_) {
        raison = "the image is longer than any disc";
        return false;
    }
    auto& pistes = table_.pistes;
    if (pistes.empty()) {
        raison = "no audio track";
        return false;
    }
    int precedente = 0;
    int32_t finPrecedente = -1;
    bool audio = false;
    for (Piste& p : pistes) {
        if (p.numero <= precedente || p.numero > 99) {
            raison = "track numbers do not rise from 1 to 99";
            return false;
        }
        // A track whose end was never set runs to the image's last sector.
        if (p.fin < 0)
            p.fin = fin_ - 1;
        // Each track must start after the previous one ends, with index0 ≤ index1 ≤ fin < fin_.
        if (p.index0 > p.index1 || p.index0 <= finPrecedente || p.index1 > p.fin || p.fin >= fin_) {
            raison = "track " + std::to_string(p.numero) + " lies outside the image's data";
            return false;
        }
        precedente = p.numero;
        finPrecedente = p.fin;
        audio = audio || p.audio;
    }
    if (!audio) {
        raison = "no audio track";
        return false;
    }
    table_.leadOut = fin_;
    return true;
}

// Reads n sectors from lsn on, across segments, and returns how many were read; the rest of the
// buffer is zeroed.
int Image::lire(int32_t lsn, int n, uint8_t* tampon) {
    int lus = 0;
    while (lus < n) {
        const int suite = lireSuite(lsn + lus, n - lus, tampon + size_t(lus) * OctetsParSecteur);
        if (suite <= 0)
            break;
        lus += suite;
    }
    // What could not be read is silence, never what the buffer held before.
    if (lus < n)
        std::memset(tampon + size_t(lus) * OctetsParSecteur, 0, size_t(n - lus) * OctetsParSecteur);
    return lus;
}

// The sectors from s that lie in one segment, at most n; 0 when s cannot be read.
int Image::lireSuite(int32_t s, int n, uint8_t* dst) {
    if (s < 0 || s >= fin_)
        return 0;
    // upper_bound finds the first segment starting after s, so the one before it is the last that
    // starts at or before s.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), s,
                               [](int32_t v, const Segment& g) { return v < g.debut; });
    if (it == segments_.begin())
        return 0;
    const Segment& g = *--it;
    const int32_t dans = s - g.debut;
    const int suite = int(std::min<int64_t>(n, g.longueur - dans));
    // A segment with no source is generated silence, such as a pregap or postgap.
    if (!g.source) {
        std::memset(dst, 0, size_t(suite) * OctetsParSecteur);
        return suite;
    }
    // A track mode shorter than 2352 reads pas bytes per sector and zeroes the rest: for 2048,
    // 2048 bytes are read and 304 are zeroed.
    const size_t utiles = size_t(std::min(g.pas, OctetsParSecteur));
    // Sectors are read in one call only when the file holds 2352-byte sectors; if that call fails,
    // the loop below retries sector by sector.
    if (g.pas == OctetsParSecteur &&
        g.source->lire(g.position + int64_t(dans) * g.pas, size_t(suite) * OctetsParSecteur, dst))
        return suite;
    // One by one, to tell exactly where the failure is.
    for (int k = 0; k < suite; ++k) {
        uint8_t* secteur = dst + size_t(k) * OctetsParSecteur;
        std::memset(secteur + utiles, 0, OctetsParSecteur - utiles);
        if (!g.source->lire(g.position + int64_t(dans + k) * g.pas, utiles, secteur))
            return k;
    }
    return suite;
}

namespace {

// The reason for a file that did not probe as an image: by its suffix, in any case, the matching
// reader is run to get its own reason.
std::string pourquoiPasUneImage(const std::string& chemin) {
    std::string suffixe;
    const std::string nom = nomSeul(chemin);
    const size_t point = nom.find_last_of('.');
    if (point != std::string::npos)
        for (char c : nom.substr(point + 1))
            suffixe += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string raison;
    if (suffixe == "cue")
        ouvrirCue(chemin, raison);
    else if (suffixe == "toc")
        ouvrirToc(chemin, raison);
    else if (suffixe == "nrg")
        ouvrirNrg(chemin, raison);
    return raison.empty() ? "not a disc image (.cue, .toc or .nrg)" : raison;
}

} // namespace

} // namespace image

namespace {

// What the content of a file was found to be, with the file's identity then: one opening of
// a disc asks from the command line, the drive list, the drive watcher and the engine, and
// the file is read once as long as it stays the same.
struct Sonde {
    // The file's identity when it was probed, compared later with memeEtat.
    struct stat etat;
    Disposition disposition;
};
std::mutex mSondes;
std::map<std::string, Sonde> sondes;
// When this many paths are kept, the whole cache is emptied before the next one is added.
constexpr size_t SondesGardees = 64;

// Tries NRG by the file's last 12 bytes first; then, for a file small enough to be a sheet, TOC
// and then cue sheet by content.
Disposition lireDisposition(int fd, int64_t taille) {
    uint8_t pied[12];
    // A file shorter than 12 bytes gives all the bytes it has.
    const size_t n = size_t(std::min<int64_t>(taille, sizeof pied));
    if (image::lireTout(fd, taille - int64_t(n), n, pied) && image::estNrg(pied, n))
        return Disposition::Nrg;
    if (uint64_t(taille) > image::TailleMaxFeuille)
        return Disposition::Aucune;
    std::string texte(size_t(taille), '\0');
    if (!image::lireTout(fd, 0, texte.size(), reinterpret_cast<uint8_t*>(texte.data())))
        return Disposition::Aucune;
    texte = image::sansUtf16(texte);
    if (image::estToc(texte))
        return Disposition::Toc;
    if (image::estCue(image::versUtf8(texte)))
        return Disposition::Cue;
    return Disposition::Aucune;
}

} // namespace

// The same file, with the same size and the same modification time to the nanosecond.
bool memeEtat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Checks the cache under the lock but reads the file outside it; a file that cannot be opened
// gives Aucune, and one that fstat fails on is probed but not cached.
Disposition sonder(const std::string& chemin) {
    int64_t taille = 0;
    std::string raison;
    const int fd = image::ouvrirFichier(chemin, taille, raison);
    if (fd < 0)
        return Disposition::Aucune;
    struct stat st {};
    const bool identifie = ::fstat(fd, &st) == 0;
    if (identifie) {
        std::lock_guard<std::mutex> l(mSondes);
        const auto connue = sondes.find(chemin);
        // A cached answer is used only while the file's identity, size and time are unchanged.
        if (connue != sondes.end() && memeEtat(connue->second.etat, st)) {
            ::close(fd);
            return connue->second.disposition;
        }
    }
    const Disposition d = lireDisposition(fd, taille);
    ::close(fd);
    if (identifie) {
        std::lock_guard<std::mutex> l(mSondes);
        if (sondes.size() >= SondesGardees)
            sondes.clear();
        sondes[chemin] = {st, d};
    }
    return d;
}

// Opens a file by its content; raison is cleared first and stays empty on success. Memory and
// other standard exceptions become a reason instead of leaving this function.
std::unique_ptr<ImageDisque> ImageDisque::ouvrir(const std::string& chemin, std::string& raison) {
    raison.clear();
    try {
        std::unique_ptr<ImageDisque> disque;
        switch (sonder(chemin)) {
        case Disposition::Cue:
            disque = image::ouvrirCue(chemin, raison);
            break;
        case Disposition::Toc:
            disque = image::ouvrirToc(chemin, raison);
            break;
        case Disposition::Nrg:
            disque = image::ouvrirNrg(chemin, raison);
            break;
        case Disposition::Aucune:
            // Not an image by its content. A name that says which one it meant to be gets
            // that reader's own reason (a missing file, not text, no track...).
            raison = image::pourquoiPasUneImage(chemin);
            break;
        }
        if (!disque && raison.empty())
            raison = "not a readable disc image";
        return disque;
    } catch (const std::bad_alloc&) {
        raison = "the image is too large to read";
    } catch (const std::exception& e) {
        raison = e.what();
    }
    return nullptr;
}

} // namespace disc
