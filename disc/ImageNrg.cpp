// Nero images: the sectors first, then chunks (big-endian) found through the file's footer.
// Every size, count and offset is checked against the file before it is used.
#include "disc/ImageInterne.h"

#include <map>
#include <unistd.h>

namespace disc::image {

namespace {

// Reads four bytes as one big-endian number, as every field of a Nero chunk table is stored; bytes
// 00 00 01 02 give 258.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Big-endian 64-bit value: the high word comes first, so the eight bytes read as two be32 halves.
uint64_t be64(const uint8_t* p) {
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

// Packs a four-letter tag into the same number be32 gives for those four bytes in the file, so
// chunk ids compare as plain integers; the closing null of the literal is ignored.
constexpr uint32_t id(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// One chunk of the table: its tag, a pointer to its payload just after the 8-byte header, and the
// payload's size. The pointer points into the `table` vector of ouvrirNrg and is only valid while
// that vector lives.
struct Morceau {
    uint32_t id;
    const uint8_t* donnees;
    size_t taille;
};

// The only sector sizes a disc-at-once entry may give; any other size makes ouvrirNrg refuse the
// track as lying outside the image's data.
bool pasValide(int pas) {
    return pas == 2048 || pas == 2324 || pas == 2332 || pas == 2336 || pas == 2352 || pas == 2448;
}

// A track-at-once track's mode: its sector size and whether it is audio; 0 when unknown.
int pasTao(uint32_t mode, bool& audio) {
    // audio is set before the switch, so it is set even for a mode that returns 0, which the
    // caller then refuses.
    audio = mode == 7 || mode == 0x10;
    switch (mode) {
    case 0:
    case 2:
        return 2048;
    case 3:
        return 2336;
    case 5:
    case 6:
    case 7:
        return 2352;
    case 0x0f:
    case 0x10:
    case 0x11:
        return 2448;
    default:
        return 0;
    }
}

// Two decimal digits packed in one byte; -1 when either nibble is above 9, so 0x12 gives 12 and
// 0x1A gives -1.
int bcd(uint8_t b) {
    return (b >> 4) < 10 && (b & 15) < 10 ? (b >> 4) * 10 + (b & 15) : -1;
}

// The 12 bytes at p taken as an ISRC, or empty when they are not a valid one, so a blank or
// garbage field leaves the track with no ISRC.
std::string isrc(const uint8_t* p) {
    std::string s(reinterpret_cast<const char*>(p), 12);
    return isrcValide(s) ? s : std::string();
}

} // namespace

// A NER5 footer is 12 bytes (tag, then a 64-bit offset) and a NERO footer is 8 (tag, then a 32-bit
// offset), so each tag is looked for where its own footer would put it.
bool estNrg(const uint8_t* pied, size_t n) {
    return (n >= 12 && be32(pied + n - 12) == id("NER5")) ||
           (n >= 8 && be32(pied + n - 8) == id("NERO"));
}

std::unique_ptr<ImageDisque> ouvrirNrg(const std::string& chemin, std::string& raison) {
    int64_t taille = 0;
    const int fd = ouvrirFichier(chemin, taille, raison);
    if (fd < 0)
        return nullptr;
    std::vector<uint8_t> table;
    int64_t debutTable = -1;
    {
        uint8_t pied[12];
        // The last 12 bytes are read once for both footer kinds; for the 8-byte NERO footer its
        // tag is therefore at pied + 4 and its offset at pied + 8.
        bool lu = taille >= 12 && ::pread(fd, pied, 12, taille - 12) == 12;
        int64_t finTable = 0;
        if (lu && be32(pied) == id("NER5")) {
            const uint64_t o = be64(pied + 4);
            // An offset past the file's end becomes -1, which the range check just below refuses.
            debutTable = o <= uint64_t(taille) ? int64_t(o) : -1;
            finTable = taille - 12;
        } else if (lu && be32(pied + 4) == id("NERO")) {
            debutTable = be32(pied + 8);
            finTable = taille - 8;
        } else {
            ::close(fd);
            raison = "not a Nero image (no footer)";
            return nullptr;
        }
        // The chunk table must sit between its offset and the footer, and must be no larger than
        // 16 MiB, which also caps the allocation made from it.
        if (debutTable < 0 || debutTable > finTable || finTable - debutTable > (16 << 20)) {
            ::close(fd);
            raison = "the Nero image's chunks lie outside the file";
            return nullptr;
        }
        table.resize(size_t(finTable - debutTable));
        // An empty table skips the read. The descriptor is closed on both paths; the sectors are
        // opened again below through ouvrirBrut.
        lu = table.empty() ||
             ::pread(fd, table.data(), table.size(), debutTable) == ssize_t(table.size());
        ::close(fd);
        if (!lu) {
            raison = "the Nero image cannot be read";
            return nullptr;
        }
    }

    std::vector<Morceau> morceaux;
    // Each chunk is a 4-byte tag, a 4-byte payload size and the payload. The walk stops at END!,
    // at the table's end or after 4096 chunks. The size is checked before the tag, so even an END!
    // with a bad size is refused; p + 8 <= size keeps the subtraction from wrapping.
    for (size_t p = 0; p + 8 <= table.size() && morceaux.size() < 4096;) {
        const uint32_t i = be32(&table[p]);
        const uint32_t n = be32(&table[p + 4]);
        if (n > table.size() - p - 8) {
            raison = "a chunk of the Nero image runs past its end";
            return nullptr;
        }
        if (i == id("END!"))
            break;
        morceaux.push_back({i, &table[p + 8], n});
        p += 8 + size_t(n);
    }
    const Morceau* dao = nullptr;
    const Morceau* tao = nullptr;
    std::map<int, uint8_t> controles; // track -> control bits of its INDEX 01
    // Only the first DAOI/DAOX and the first ETNF/ETN2 chunk count. CUES/CUEX entries are 8 bytes:
    // control bits in the high nibble of byte 0, the track at byte 1 and the index at byte 2, both
    // BCD. Only index 01 of tracks 1 to 99 is kept, and a later entry for the same track
    // overwrites an earlier one.
    for (const Morceau& m : morceaux) {
        if (m.id == id("DAOI") || m.id == id("DAOX"))
            dao = dao ? dao : &m;
        else if (m.id == id("ETNF") || m.id == id("ETN2"))
            tao = tao ? tao : &m;
        else if (m.id == id("CUES") || m.id == id("CUEX"))
            for (size_t k = 0; k + 8 <= m.taille; k += 8) {
                const uint8_t* e = m.donnees + k;
                const int piste = bcd(e[1]);
                if (piste >= 1 && piste <= 99 && bcd(e[2]) == 1)
                    controles[piste] = e[0] >> 4;
            }
    }

    auto image = std::make_unique<Image>();
    Table& t = image->tableAEcrire();
    // The disc's sector data is the file from byte 0 up to the chunk table, with audio taken as
    // little-endian.
    auto source = ouvrirBrut(chemin, 0, debutTable, false, raison);
    if (!source)
        return nullptr;
    Source* donnees = image->garder(std::move(source));
    // Control bits from the cue chunk override what the track entry gave: bit 4 set means data,
    // bit 1 means pre-emphasis (audio only), bit 2 means copying is allowed. A track with no cue
    // entry keeps its entry's values.
    auto appliquer = [&](Piste& p) {
        const auto c = controles.find(p.numero);
        if (c == controles.end())
            return;
        p.audio = !(c->second & 4);
        p.preaccentuation = p.audio && (c->second & 1);
        p.copiePermise = c->second & 2;
    };

    if (dao) {
        const bool x = dao->id == id("DAOX");
        // DAOX entries hold 64-bit offsets and DAOI entries 32-bit ones. Each entry is 18 bytes
        // followed by three offsets, so it is 30 bytes for DAOI and 42 for DAOX.
        const size_t l = x ? 8 : 4, entree = 18 + 3 * l;
        const uint8_t* d = dao->donnees;
        // The 22-byte header holds the catalogue at bytes 4 to 16 and the first and last track
        // numbers at bytes 20 and 21.
        if (dao->taille < 22) {
            raison = "the Nero image's track list is cut short";
            return nullptr;
        }
        const int premiere = d[20], derniere = d[21];
        if (premiere < 1 || derniere > 99 || premiere > derniere) {
            raison = "track numbers do not rise from 1 to 99";
            return nullptr;
        }
        const size_t nombre = size_t(derniere - premiere + 1);
        // Every entry must fit in the chunk: three DAOI tracks need 22 + 3 × 30 = 112 bytes.
        if (22 + nombre * entree > dao->taille) {
            raison = "the Nero image's track list is cut short";
            return nullptr;
        }
        std::string upc(reinterpret_cast<const char*>(d + 4), 13);
        // A catalogue of thirteen zeros is taken as no catalogue at all.
        if (catalogueValide(upc) && upc != std::string(13, '0'))
            t.catalogue = upc;
        uint64_t finPrecedente = 0;
        for (size_t k = 0; k < nombre; ++k) {
            // Each entry holds the ISRC at bytes 0 to 11, the sector size at bytes 12 and 13, the
            // mode at byte 14, and from byte 18 the offsets of index 0, index 1 and the track's
            // end.
            const uint8_t* e = d + 22 + k * entree;
            const int pas = int(e[12]) << 8 | e[13];
            const uint64_t i0 = x ? be64(e + 18) : be32(e + 18);
            const uint64_t i1 = x ? be64(e + 18 + l) : be32(e + 18 + l);
            const uint64_t fin = x ? be64(e + 18 + 2 * l) : be32(e + 18 + 2 * l);
            Piste p;
            p.numero = premiere + int(k);
            // The three offsets must rise, the end must lie inside the sector data, and a track
            // may not start before the previous one ended, so tracks never overlap.
            if (!pasValide(pas) || i0 > i1 || i1 > fin || fin > uint64_t(debutTable) ||
                i0 < finPrecedente) {
                raison = "track " + std::to_string(p.numero) + " lies outside the image's data";
                return nullptr;
            }
            finPrecedente = fin;
            p.audio = e[14] == 7 || e[14] == 0x10;
            p.isrc = isrc(e);
            appliquer(p);
            // The first track's pregap comes before the disc's sector 0.
            p.index0 =
                image->ajouter(k == 0 ? 0 : int64_t((i1 - i0) / pas), donnees, int64_t(i0), pas);
            p.index1 = image->ajouter(int64_t((fin - i1) / pas), donnees, int64_t(i1), pas);
            p.fin = image->taille() - 1;
            t.pistes.push_back(p);
        }
    } else if (tao) {
        const bool x = tao->id == id("ETN2");
        // ETNF entries are 20 bytes (32-bit start and length at 0 and 4, mode at 8, sector at 12);
        // ETN2 entries are 32 bytes (64-bit start and length at 0 and 8, mode at 16, sector at
        // 20).
        const size_t entree = x ? 32 : 20;
        const size_t nombre = tao->taille / entree;
        // The chunk must hold whole entries: a 60-byte ETNF chunk gives 3 tracks, while 61 bytes
        // is refused.
        if (tao->taille % entree != 0 || nombre < 1 || nombre > 99) {
            raison = "the Nero image's track list is not whole";
            return nullptr;
        }
        for (size_t k = 0; k < nombre; ++k) {
            const uint8_t* e = tao->donnees + k * entree;
            const uint64_t debut = x ? be64(e) : be32(e);
            const uint64_t longueur = x ? be64(e + 8) : be32(e + 4);
            const uint32_t mode = be32(e + (x ? 16 : 8));
            const uint32_t lsn = be32(e + (x ? 20 : 12));
            Piste p;
            p.numero = int(k) + 1;
            const int pas = pasTao(mode, p.audio);
            // debut is checked against debutTable first, so the following subtraction cannot wrap,
            // and the length test is written that way so adding debut cannot overflow. The entry's
            // sector number is bounded here and not used otherwise.
            if (pas == 0 || debut > uint64_t(debutTable) ||
                longueur > uint64_t(debutTable) - debut || lsn > uint32_t(SecteursMax)) {
                raison = "track " + std::to_string(p.numero) + " lies outside the image's data";
                return nullptr;
            }
            appliquer(p);
            // Every track after the first follows a 2-second gap that is not in the file:
            // silence. (The entry's sector number counts the file's sectors only, gaps left
            // out, as libcdio and libmirage read it.)
            p.index0 = image->ajouter(k == 0 ? 0 : 150);
            p.index1 =
                image->ajouter(int64_t(longueur / uint64_t(pas)), donnees, int64_t(debut), pas);
            p.fin = image->taille() - 1;
            t.pistes.push_back(p);
        }
    } else {
        raison = "the Nero image has no track list";
        return nullptr;
    }
    // terminer sets the lead-out and checks the table against the map; on failure it has already
    // filled raison.
    if (!image->terminer(raison))
        return nullptr;
    return image;
}

} // namespace disc::image
