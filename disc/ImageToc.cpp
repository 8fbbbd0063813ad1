// cdrdao's .toc files. Audio is laid sample by sample (a track's pieces need not fill whole
// sectors), so the tracks' data is one stream of pieces cut into 2352-byte sectors. Raw
// audio (FILE, or DATAFILE in an audio track) is big-endian unless SWAP is given; .wav files
// are read as WAVE.
#include "disc/ImageInterne.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace disc::image {

namespace {

// Bytes per disc sector, the size of every sector of the stream built from a .toc.
constexpr int Octets = OctetsParSecteur;

// The disc's stream: each sector of a piece is pas bytes of its source (the rest zeros).
class Flux final : public Source {
  public:
    // A run of the stream. debut and longueur are in stream bytes, position is where the run
    // starts in its source, and pas is how many source bytes each 2352-byte stream sector takes.
    struct Morceau {
        int64_t debut, longueur;
        Source* source; // nullptr: zeros
        int64_t position;
        int pas;
    };
    // Drops the runs before a second reading; the sources they point to stay open, since the image
    // owns them.
    void vider() {
        morceaux_.clear();
        taille_ = 0;
    }
    // Runs are appended end to end, so their debut values rise, which the binary search in lire
    // relies on. A zero or negative length adds no run and leaves the size as it is.
    void ajouter(int64_t longueur, Source* source, int64_t position, int pas) {
        if (longueur > 0)
            morceaux_.push_back({taille_, longueur, source, position, pas});
        taille_ += std::max<int64_t>(longueur, 0);
    }
    // dst is zeroed first, so bytes past the stream's end, runs with no source and the unused tail
    // of short sectors all read as zeros. upper_bound finds the first run starting after position;
    // stepping back gives the run that holds it.
    bool lire(int64_t position, size_t n, uint8_t* dst) override {
        std::memset(dst, 0, n);
        auto it = std::upper_bound(morceaux_.begin(), morceaux_.end(), position,
                                   [](int64_t v, const Morceau& m) { return v < m.debut; });
        if (it != morceaux_.begin())
            --it;
        for (; it != morceaux_.end() && n > 0; ++it) {
            const int64_t fin = it->debut + it->longueur;
            if (position >= fin)
                continue;
            // Bytes that lie before the next run are left as zeros; if they cover all that is left
            // to read, nothing more is read.
            const size_t saut = size_t(std::max<int64_t>(0, it->debut - position));
            if (saut >= n)
                break;
            dst += saut, n -= saut, position += int64_t(saut);
            const size_t ici = size_t(std::min<int64_t>(int64_t(n), fin - position));
            if (it->source && !lireMorceau(*it, position - it->debut, ici, dst))
                return false;
            dst += ici, n -= ici, position += int64_t(ici);
        }
        return true;
    }

  private:
    // rel is an offset inside the run in stream layout. Stream sector k maps to pas bytes at
    // position + k × pas, and the rest of each 2352-byte sector stays zero. With pas 2048 and rel
    // 2452, this is sector 1 at offset 100, read from position + 2148. With pas 2448, only the
    // first 2352 bytes of each 2448-byte stride are read.
    static bool lireMorceau(const Morceau& m, int64_t rel, size_t n, uint8_t* dst) {
        if (m.pas == Octets)
            return m.source->lire(m.position + rel, n, dst);
        while (n > 0) {
            const int64_t secteur = rel / Octets, dans = rel % Octets;
            const size_t ici = size_t(std::min<int64_t>(int64_t(n), Octets - dans));
            const int64_t utiles = std::min<int64_t>(m.pas, Octets);
            if (dans < utiles) {
                const size_t lus = size_t(std::min<int64_t>(int64_t(ici), utiles - dans));
                if (!m.source->lire(m.position + secteur * m.pas + dans, lus, dst))
                    return false;
            }
            dst += ici, n -= ici, rel += int64_t(ici);
        }
        return true;
    }
    std::vector<Morceau> morceaux_;
};

// A token of the .toc: its text, whether it was quoted, and the line it starts on.
struct Mot {
    std::string texte;
    bool chaine = false;
    int ligne = 0;
};

// Words, quoted texts (with cdrdao's escapes) and braces; comments dropped.
bool decouper(const std::string& s, std::vector<Mot>& mots, std::string& raison) {
    int ligne = 1;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '\n')
            ++ligne, ++i;
        else if (c == ' ' || c == '\t' || c == '\r')
            ++i;
        else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/')
            while (i < s.size() && s[i] != '\n')
                ++i;
        else if (c == '{' || c == '}')
            mots.push_back({std::string(1, c), false, ligne}), ++i;
        else if (c == '"') {
            std::string t;
            ++i;
            // Quoted text ends at its closing quote or at a line end, which is an error. A
            // backslash followed by up to three octal digits gives one byte (\101 is 'A', \400
            // wraps to 0); a backslash before any other character keeps just that character, so \"
            // gives a quote.
            while (i < s.size() && s[i] != '"' && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    ++i;
                    if (s[i] >= '0' && s[i] <= '7') {
                        int v = 0;
                        for (int k = 0; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k)
                            v = v * 8 + (s[i++] - '0');
                        t += char(v & 0xff);
                        continue;
                    }
                }
                t += s[i++];
            }
            if (i >= s.size() || s[i] != '"') {
                raison = "line " + std::to_string(ligne) + " of the .toc has an open quote";
                return false;
            }
            ++i;
            mots.push_back({t, true, ligne});
        } else {
            const size_t d = i;
            // A bare word runs until a blank, a brace or a quote; // starts a comment only at the
            // start of a word.
            while (i < s.size() && !std::strchr(" \t\r\n{}\"", s[i]))
                ++i;
            mots.push_back({s.substr(d, i - d), false, ligne});
        }
        // The word count is capped at 200000.
        if (mots.size() > 200000) {
            raison = "the .toc is too long";
            return false;
        }
    }
    return true;
}

// Digits only, at most 12 of them, so std::stoll cannot overflow or see a sign.
bool nombre(const std::string& s, int64_t& v) {
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    v = std::stoll(s);
    return true;
}

// A length: mm:ss:ff as bytes of audio, or a count of samples (bytes for data files).
bool duree(const std::string& s, int64_t parUnite, int64_t& octets) {
    int64_t m = 0, sec = 0, f = 0;
    const size_t a = s.find(':');
    if (a == std::string::npos) {
        if (!nombre(s, m))
            return false;
        octets = m * parUnite;
        return true;
    }
    const size_t b = s.find(':', a + 1);
    if (b == std::string::npos || !nombre(s.substr(0, a), m) ||
        !nombre(s.substr(a + 1, b - a - 1), sec) || !nombre(s.substr(b + 1), f) || sec >= 60 ||
        f >= 75 || m > 999)
        return false;
    octets = ((m * 60 + sec) * 75 + f) * Octets;
    return true;
}

// The file bytes per sector of each cdrdao track mode; 0 for an unknown mode, so callers use the
// result both as a test and as a size.
int pasDuMode(const std::string& mode) {
    static const std::pair<const char*, int> modes[] = {
        {"AUDIO", 2352},       {"MODE0", 2336},          {"MODE1", 2048},
        {"MODE1_RAW", 2352},   {"MODE2", 2336},          {"MODE2_FORM1", 2048},
        {"MODE2_FORM2", 2324}, {"MODE2_FORM_MIX", 2332}, {"MODE2_RAW", 2352}};
    for (const auto& [nom, pas] : modes)
        if (mode == nom)
            return pas;
    return 0;
}

// Compares the end of s without regard to case; fin itself must be given in lower case.
bool finitPar(const std::string& s, const char* fin) {
    const size_t n = std::strlen(fin);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(uint8_t(s[s.size() - n + i])) != fin[i])
            return false;
    return true;
}

// Turns the .toc's words into an Image whose whole disc is one Flux stream. It reads them once,
// and a second time when a file of unknown length was met; lire drives the passes.
class LecteurToc {
  public:
    LecteurToc(const std::string& chemin, std::vector<Mot> mots)
        : chemin_(chemin), mots_(std::move(mots)) {}

    std::unique_ptr<ImageDisque> lire(std::string& raison);

  private:
    bool lecture();
    bool fin() const { return i_ >= mots_.size(); }
    const Mot& mot() const { return mots_[i_]; }
    bool est(const char* s) const { return !fin() && !mot().chaine && mot().texte == s; }
    // A fault is told at the line where its statement starts.
    bool erreur(const std::string& quoi) {
        raison_ = quoi + " (line " + std::to_string(ligne_) + " of the .toc)";
        return false;
    }
    bool texteCd(std::string* titre, std::string* interprete, std::string* auteur);
    bool piece(Piste& p, int pas);
    std::string fichier(const std::string& nom) const {
        // A relative name is taken from the .toc's own folder.
        return !nom.empty() && nom[0] == '/' ? nom : dossierDe(chemin_) + "/" + nom;
    }

    std::string chemin_;
    std::vector<Mot> mots_;
    size_t i_ = 0;
    int ligne_ = 1;
    std::string raison_;
    // The last piece of an audio track when it ends inside a stereo frame: nothing may
    // follow it, as every later sample would be read across the frame.
    std::string bancal_;
    int ligneBancale_ = 0;
    Image* image_ = nullptr;
    Flux* flux_ = nullptr;
    int pasPiste_ = Octets;
    // The key joins the name, the offset and the byte order, so the same file read with another
    // offset or byte order gets a source of its own.
    std::map<std::string, Source*> ouverts_; // raw files, by name, offset and byte order
    // The first reading decodes nothing: a fault of the .toc itself is found before any audio
    // is. Past a piece that runs to the end of a file of unknown length, the lengths it checks
    // are not known (incertain_); a second reading, which decodes, checks them.
    bool decoder_ = false;
    bool inconnue_ = false; // a file of unknown length was met
    bool incertain_ = false;
};

// CD_TEXT { LANGUAGE_MAP { ... } LANGUAGE n { TITLE "..." ... } }: the first language only.
bool LecteurToc::texteCd(std::string* titre, std::string* interprete, std::string* auteur) {
    // Depth 1 is inside CD_TEXT's braces. A LANGUAGE word there opens the blocks to read, fields
    // being read at depth 2; the LANGUAGE_MAP block comes before any LANGUAGE and so is ignored.
    // Closing the first language's block clears premiere, which skips later languages. Only a bare
    // TITLE, PERFORMER or SONGWRITER followed by quoted text is kept. The loop ends just past the
    // brace that brings the depth back to 0.
    ++i_;
    if (!est("{"))
        return erreur("CD_TEXT without '{'");
    int profondeur = 0, langue = -1;
    bool premiere = true;
    do {
        if (fin())
            return erreur("CD_TEXT block not closed");
        const Mot& m = mot();
        if (!m.chaine && m.texte == "{")
            ++profondeur;
        else if (!m.chaine && m.texte == "}") {
            if (profondeur == 2 && langue >= 0)
                premiere = false;
            --profondeur;
        } else if (!m.chaine && m.texte == "LANGUAGE" && profondeur == 1)
            langue = 0;
        else if (profondeur == 2 && langue >= 0 && premiere && !m.chaine && i_ + 1 < mots_.size() &&
                 mots_[i_ + 1].chaine) {
            std::string* cible = m.texte == "TITLE"        ? titre
                                 : m.texte == "PERFORMER"  ? interprete
                                 : m.texte == "SONGWRITER" ? auteur
                                                           : nullptr;
            if (cible)
                *cible = versUtf8(mots_[i_ + 1].texte);
        }
        ++i_;
    } while (profondeur > 0);
    return true;
}

// One FILE, AUDIOFILE, DATAFILE, SILENCE or ZERO of a track.
bool LecteurToc::piece(Piste& p, int pas) {
    const std::string cle = mot().texte;
    ++i_;
    if (cle == "SILENCE" || cle == "ZERO") {
        // ZERO may carry a track mode and RW or RW_RAW words before its length; they are skipped.
        // The length counts samples of 4 bytes, or mm:ss:ff.
        while (cle == "ZERO" && !fin() && !mot().chaine &&
               (pasDuMode(mot().texte) || mot().texte == "RW" || mot().texte == "RW_RAW"))
            ++i_;
        int64_t octets = 0;
        if (fin() || !duree(mot().texte, 4, octets))
            return erreur(cle + " without a length");
        ++i_;
        // Silence takes stream bytes but reads no file.
        flux_->ajouter(octets, nullptr, 0, Octets);
        return true;
    }
    const bool donnees = cle == "DATAFILE";
    if (fin() || !mot().chaine)
        return erreur(cle + " without a file name");
    if (mot().texte.empty())
        return erreur(cle + " names no file");
    const std::string chemin = fichier(mot().texte);
    ++i_;
    bool inverse = false;
    int64_t decalage = 0, debut = 0, longueur = -1;
    // SWAP and #offset, in either order.
    for (int k = 0; k < 2 && !fin() && !mot().chaine; ++k) {
        if (mot().texte == "SWAP")
            inverse = true, ++i_;
        else if (!mot().texte.empty() && mot().texte[0] == '#') {
            if (!nombre(mot().texte.substr(1), decalage))
                return erreur("bad byte offset");
            ++i_;
        }
    }
    const bool wave = !donnees && finitPar(chemin, ".wav");
    if (!donnees) {
        // Audio pieces need a start; a DATAFILE has none and is read from the file's start (after
        // any offset).
        if (fin() || !duree(mot().texte, 4, debut))
            return erreur(cle + " without a start");
        ++i_;
    }
    if (!fin() && !mot().chaine) {
        int64_t l = 0;
        // The length is optional, and a word that is not a length is left for the next statement.
        // Without a length, or with an audio length of 0, the piece runs to the file's end (-1); a
        // DATAFILE of length 0 adds nothing.
        if (duree(mot().texte, donnees ? 1 : 4, l)) {
            // Data lengths in mm:ss:ff count the track's own sectors.
            if (donnees && mot().texte.find(':') != std::string::npos)
                l = l / Octets * pas;
            longueur = l == 0 && !donnees ? -1 : l;
            ++i_;
        }
    }
    // A file named again and again (one piece per track) is opened once. The offset is a raw
    // file's own: a WAVE is read from its first sample whatever it says.
    const bool grosBoutiste = !inverse && p.audio;
    Source* source = nullptr;
    if (wave)
        source = image_->audio(chemin, raison_);
    else {
        Source*& brut =
            ouverts_[chemin + '\n' + std::to_string(decalage) + (grosBoutiste ? "b" : "l")];
        if (!brut) {
            std::unique_ptr<Source> s = ouvrirBrut(chemin, decalage, -1, grosBoutiste, raison_);
            brut = s ? image_->garder(std::move(s)) : nullptr;
        }
        source = brut;
    }
    if (!source)
        return false;
    // The stream bytes left before the image would pass SecteursMax sectors.
    const int64_t place = SecteursMax * Octets - flux_->taille();
    if (longueur > place) {
        raison_ = "the image is longer than any disc";
        return false;
    }
    // On the first reading a file of unknown length is not decoded. Its place is held by zeros of
    // the given length, or of none when it runs to its end; in that case incertain_ turns off the
    // sector-boundary checks that follow.
    if (!source->entiere() && !decoder_) {
        inconnue_ = true;
        incertain_ = incertain_ || longueur < 0;
        flux_->ajouter(std::max<int64_t>(longueur, 0), nullptr, 0, Octets);
        return true;
    }
    // Of a file of unknown length, only what the piece needs is decoded.
    if (!source->mesurer(debut + (longueur < 0 ? place : longueur), raison_))
        return false;
    // A start equal to the file's size is allowed and leaves an empty rest.
    if (debut > source->taille())
        return erreur(cle + " starts past the end of " + nomSeul(chemin));
    const int64_t reste = source->taille() - debut;
    if (longueur < 0)
        longueur = reste;
    if (longueur > reste)
        return erreur(cle + " runs past the end of " + nomSeul(chemin));
    if (donnees && pas != Octets) {
        // Sectors of the data file are shorter than a drive's: each becomes one 2352 sector.
        const int64_t secteurs = (longueur + pas - 1) / pas;
        flux_->ajouter(secteurs * Octets, source, debut, pas);
    } else
        flux_->ajouter(longueur, source, debut, Octets);
    // An audio piece that is not whole 4-byte stereo frames is remembered with its line, so a
    // later piece can be refused with this piece's name.
    if (p.audio && longueur % 4 != 0)
        bancal_ = nomSeul(chemin), ligneBancale_ = ligne_;
    return true;
}

std::unique_ptr<ImageDisque> LecteurToc::lire(std::string& raison) {
    // The Flux is owned by the image like any other source. When a file of unknown length was met,
    // a second reading runs with decoding on. effacer keeps every source open and ouverts_ is
    // kept, so that reading reuses the files and flux_ already opened.
    auto image = std::make_unique<Image>();
    image_ = image.get();
    flux_ = static_cast<Flux*>(image->garder(std::make_unique<Flux>()));
    bool ok = lecture();
    if (ok && inconnue_) {
        image->effacer();
        flux_->vider();
        i_ = 0, ligne_ = 1, pasPiste_ = Octets;
        bancal_.clear();
        decoder_ = true;
        incertain_ = false;
        ok = lecture();
    }
    if (!ok) {
        raison = raison_;
        return nullptr;
    }
    return image;
}

// Positions are stream bytes until clore turns them into sectors. Stream sector k is disc sector
// k, since the whole stream is mapped from sector 0 at the end.
bool LecteurToc::lecture() {
    Table& t = image_->tableAEcrire();
    int64_t debutPiste = 0, debutIndex1 = -1;
    // Closes the current track: index 0 at its start, index 1 after PREGAP or at START (else at
    // its start), and its end at the last sector, a partial one included. A PREGAP of 0:2:0 at the
    // stream's start gives index 1 = 150.
    auto clore = [&]() {
        if (t.pistes.empty())
            return;
        Piste& p = t.pistes.back();
        const int64_t i1 = debutIndex1 >= 0 ? debutIndex1 : debutPiste;
        p.index0 = int32_t(debutPiste / Octets);
        p.index1 = int32_t(i1 / Octets);
        p.fin = int32_t((flux_->taille() + Octets - 1) / Octets) - 1;
    };
    while (!fin()) {
        const Mot& m = mot();
        ligne_ = m.ligne;
        if (m.chaine)
            return erreur("unexpected text \"" + m.texte + "\"");
        const std::string& c = m.texte;
        Piste* p = t.pistes.empty() ? nullptr : &t.pistes.back();
        bool ok = true;
        // The disc-type words are accepted and carry nothing.
        if (c == "CD_DA" || c == "CD_ROM" || c == "CD_ROM_XA" || c == "CD_I")
            ++i_;
        else if (c == "CATALOG") {
            ++i_;
            if (fin() || !mot().chaine)
                ok = erreur("CATALOG without a number");
            else {
                // An invalid catalogue is skipped without an error, but its word is still
                // consumed.
                if (catalogueValide(mot().texte))
                    t.catalogue = mot().texte;
                ++i_;
            }
        } else if (c == "CD_TEXT") {
            // CD_TEXT before any TRACK belongs to the disc, and after one to the current track.
            ok = p ? texteCd(&p->titre, &p->interprete, &p->auteur)
                   : texteCd(&t.titre, &t.interprete, &t.auteur);
        } else if (c == "TRACK") {
            ++i_;
            const int pas = fin() ? 0 : pasDuMode(mot().texte);
            if (pas == 0)
                ok = erreur("unknown track mode");
            else if (t.pistes.size() >= 99)
                ok = erreur("more than 99 tracks");
            else {
                const bool audio = mot().texte == "AUDIO";
                ++i_;
                if (est("RW") || est("RW_RAW"))
                    ++i_;
                clore();
                // Tracks start on a sector; only the last one is padded with silence.
                if (!incertain_ && flux_->taille() % Octets != 0)
                    ok = erreur("a track does not end on a sector boundary");
                Piste n;
                n.numero = int(t.pistes.size()) + 1;
                n.audio = audio;
                t.pistes.push_back(n);
                pasPiste_ = pas;
                debutPiste = flux_->taille();
                debutIndex1 = -1;
            }
        } else if (!p) {
            ok = erreur("unknown word '" + c + "'");
        } else if (c == "NO") {
            ++i_;
            if (est("COPY") || est("PRE_EMPHASIS"))
                ++i_;
            else
                ok = erreur("NO without COPY or PRE_EMPHASIS");
        } else if (c == "COPY")
            p->copiePermise = true, ++i_;
        else if (c == "PRE_EMPHASIS")
            p->preaccentuation = p->audio, ++i_;
        else if (c == "TWO_CHANNEL_AUDIO")
            ++i_;
        else if (c == "FOUR_CHANNEL_AUDIO")
            ok = erreur("four-channel audio is not CD audio");
        else if (c == "ISRC") {
            ++i_;
            if (fin() || !mot().chaine)
                ok = erreur("ISRC without a code");
            else {
                if (isrcValide(mot().texte))
                    p->isrc = mot().texte;
                ++i_;
            }
        } else if (c == "SILENCE" || c == "ZERO" || c == "FILE" || c == "AUDIOFILE" ||
                   c == "DATAFILE") {
            // An audio stream that is not whole stereo frames here means the remembered piece
            // ended mid-frame and another piece would follow it.
            if (p->audio && flux_->taille() % 4 != 0) {
                ligne_ = ligneBancale_;
                ok = erreur(bancal_ + " is not whole stereo frames, and another piece follows it");
            } else
                ok = piece(*p, pasPiste_);
        } else if (c == "FIFO")
            ok = erreur("a FIFO cannot be played");
        else if (c == "START" || c == "PREGAP") {
            // PREGAP adds that much silence and puts index 1 after it. START puts index 1 that far
            // from the track's start, or at the current position when no length is given: START
            // 0:2:0 gives debutPiste + 352800.
            ++i_;
            int64_t l = 0;
            const bool avecDuree = !fin() && !mot().chaine && duree(mot().texte, 4, l);
            if (avecDuree)
                ++i_;
            if (c == "PREGAP") {
                if (!avecDuree)
                    ok = erreur("PREGAP without a length");
                flux_->ajouter(l, nullptr, 0, Octets);
                debutIndex1 = flux_->taille();
            } else
                debutIndex1 = avecDuree ? debutPiste + l : flux_->taille();
            if (ok && !incertain_ && debutIndex1 % Octets != 0)
                ok = erreur("START is not on a sector boundary");
        } else if (c == "INDEX") {
            // An INDEX time is checked and dropped; only index 0 and index 1 reach the table.
            ++i_;
            int64_t l = 0;
            if (fin() || !duree(mot().texte, 4, l))
                ok = erreur("INDEX without a time");
            else
                ++i_;
        } else
            ok = erreur("unknown word '" + c + "'");
        if (!ok)
            return false;
        // Checked after every statement, so the stream cannot pass the longest disc.
        if (flux_->taille() > SecteursMax * Octets) {
            raison_ = "the image is longer than any disc";
            return false;
        }
    }
    clore();
    if (!t.pistes.empty()) {
        // The whole stream becomes one run of sectors, with its last partial sector padded by
        // zeros.
        image_->ajouter((flux_->taille() + Octets - 1) / Octets, flux_, 0, Octets);
    }
    // A first reading with uncertain lengths skips terminer; the second reading, which always
    // follows it, runs the checks.
    return incertain_ || image_->terminer(raison_);
}

} // namespace

// What the reader needs before it can take a .toc: a first statement it knows outside a
// track, and a track of a known mode.
bool estToc(const std::string& texte) {
    // The whole text is tokenized, the first word must be a statement allowed before any track,
    // and some TRACK must be followed by a known mode.
    std::vector<Mot> mots;
    std::string raison;
    if (!estTexte(texte, false) || !decouper(texte, mots, raison) || mots.empty() || mots[0].chaine)
        return false;
    const std::string& premier = mots[0].texte;
    if (premier != "CD_DA" && premier != "CD_ROM" && premier != "CD_ROM_XA" && premier != "CD_I" &&
        premier != "CATALOG" && premier != "CD_TEXT" && premier != "TRACK")
        return false;
    for (size_t i = 0; i + 1 < mots.size(); ++i)
        if (!mots[i].chaine && mots[i].texte == "TRACK" && pasDuMode(mots[i + 1].texte))
            return true;
    return false;
}

// The sheet is read up to TailleMaxFeuille bytes. UTF-16 is turned into UTF-8 before the text
// check, and that check, unlike a cue sheet's, allows no DOS end-of-file mark.
std::unique_ptr<ImageDisque> ouvrirToc(const std::string& chemin, std::string& raison) {
    std::string texte;
    if (!lireTexte(chemin, TailleMaxFeuille, texte, raison))
        return nullptr;
    texte = sansUtf16(texte);
    if (!estTexte(texte, false)) {
        raison = "not a .toc file (not text)";
        return nullptr;
    }
    std::vector<Mot> mots;
    if (!decouper(texte, mots, raison))
        return nullptr;
    return LecteurToc(chemin, std::move(mots)).lire(raison);
}

} // namespace disc::image
