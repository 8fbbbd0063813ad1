// Cue sheets, read line by line: every number checked for its range before it is used, and
// the files laid end to end as a drive would see the disc.
#include "disc/ImageInterne.h"

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace disc::image {

namespace {

// One FILE line of the sheet. chemin and source are filled in only by ouvrirCue, and pas becomes 0
// there for a raw file so that each track's own sector size applies instead.
struct FichierCue {
    std::string nom;
    std::string type; // BINARY, MOTOROLA, WAVE...
    std::string chemin;
    Source* source = nullptr;
    int pas = OctetsParSecteur;
};

struct TexteCd {
    std::string titre, interprete, auteur;
};

// One TRACK line, with what the lines after it set. avecIndex0 and avecIndex1 record which of
// INDEX 00 and 01 were seen, so lireFeuille can demand an INDEX 01 and refuse a repeated or late
// INDEX 00.
struct PisteCue {
    int numero = 0;
    int pas = OctetsParSecteur; // bytes of a sector in a raw file
    bool audio = true;
    int32_t pregap = 0, postgap = 0;
    bool avecIndex0 = false, avecIndex1 = false;
    bool pre = false, dcp = false;
    std::string isrc;
    TexteCd texte;
};

// An INDEX 00 or 01, in the order of the sheet.
struct Point {
    // Index into Feuille::pistes, not the track number.
    int piste;
    int index;
    // Index into Feuille::fichiers of the last FILE line before the INDEX line.
    int fichier;
    int32_t position; // sectors from the file's start
};

// The whole sheet as parsed; points keep the order of the sheet, which ouvrirCue relies on to lay
// out the files.
struct Feuille {
    std::string catalogue;
    TexteCd texte;
    std::vector<FichierCue> fichiers;
    std::vector<PisteCue> pistes;
    std::vector<Point> points;
};

// ASCII only: bytes outside a–z, including those of multi-byte UTF-8 characters, are left as they
// are.
std::string majuscules(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// True when s has between min and max characters and all are ASCII digits. Bounding the length
// here also keeps the std::stoi calls made on checked words within int.
bool chiffres(const std::string& s, size_t min, size_t max) {
    if (s.size() < min || s.size() > max)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "mm:ss:ff" in range; -1 otherwise.
int32_t temps(const std::string& s) {
    // b is searched for after the first colon; when there is none, a is npos and find from npos
    // gives npos too, so the check below catches both cases.
    const size_t a = s.find(':'), b = s.find(':', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos)
        return -1;
    const std::string m = s.substr(0, a), sec = s.substr(a + 1, b - a - 1), f = s.substr(b + 1);
    if (!chiffres(m, 1, 3) || !chiffres(sec, 1, 2) || !chiffres(f, 1, 2))
        return -1;
    const int vs = std::stoi(sec), vf = std::stoi(f);
    // Seconds stop at 59 and frames at 74; minutes may go up to 999.
    if (vs >= 60 || vf >= 75)
        return -1;
    // 75 frames (sectors) per second: "01:02:03" gives (1 × 60 + 2) × 75 + 3 = 4653 sectors.
    return (std::stoi(m) * 60 + vs) * 75 + vf;
}

// Bytes per sector stored in the file for a track mode already in upper case; 0 for a mode not in
// the table, which lireFeuille refuses.
int pasDuMode(const std::string& mode) {
    static const std::pair<const char*, int> modes[] = {
        {"AUDIO", 2352},      {"MODE1/2048", 2048}, {"MODE1/2352", 2352}, {"MODE2/2336", 2336},
        {"MODE2/2048", 2048}, {"MODE2/2342", 2342}, {"MODE2/2332", 2332}, {"MODE2/2352", 2352}};
    for (const auto& [nom, pas] : modes)
        if (mode == nom)
            return pas;
    return 0;
}

// Splits a line into words, a quoted text being one word. False on an open quote.
bool mots(const std::string& ligne, std::vector<std::string>& sortie) {
    // Spaces and tabs separate words; the output is cleared first, so a blank line leaves it
    // empty.
    sortie.clear();
    size_t i = 0;
    while (i < ligne.size()) {
        if (ligne[i] == ' ' || ligne[i] == '\t') {
            ++i;
            continue;
        }
        // A quote opens a word only at a word's start; inside an unquoted word it is kept as a
        // plain character, and "" gives an empty word.
        if (ligne[i] == '"') {
            const size_t fin = ligne.find('"', i + 1);
            if (fin == std::string::npos)
                return false;
            sortie.push_back(ligne.substr(i + 1, fin - i - 1));
            i = fin + 1;
        } else {
            size_t fin = i;
            while (fin < ligne.size() && ligne[fin] != ' ' && ligne[fin] != '\t')
                ++fin;
            sortie.push_back(ligne.substr(i, fin - i));
            i = fin;
        }
    }
    return true;
}

// Parses the sheet into f, line by line, and on the first error returns false with raison naming
// the line or track. Keywords are matched in any case; unknown ones are ignored.
bool lireFeuille(const std::string& texte, Feuille& f, std::string& raison) {
    if (!estTexte(texte, true)) {
        raison = "not a cue sheet (not text)";
        return false;
    }
    std::vector<std::string> m;
    size_t debut = 0;
    int numeroLigne = 0;
    while (debut < texte.size()) {
        size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos)
            fin = texte.size();
        std::string ligne = texte.substr(debut, fin - debut);
        debut = fin + 1;
        ++numeroLigne;
        // A trailing CR from DOS lines and the DOS end-of-file mark 0x1A are dropped before
        // splitting.
        while (!ligne.empty() && (ligne.back() == '\r' || ligne.back() == '\x1a'))
            ligne.pop_back();
        const std::string ici = "line " + std::to_string(numeroLigne) + " of the sheet";
        if (!mots(ligne, m)) {
            raison = ici + " has an open quote";
            return false;
        }
        if (m.empty())
            continue;
        const std::string cle = majuscules(m[0]);
        // The track this line belongs to, null before the first TRACK line; taken anew on each
        // line, since the push_back in the TRACK branch may move the vector.
        PisteCue* piste = f.pistes.empty() ? nullptr : &f.pistes.back();
        const bool texteCd = cle == "TITLE" || cle == "PERFORMER" || cle == "SONGWRITER";
        if (cle == "CATALOG") {
            // An invalid catalog number is ignored rather than refused.
            if (m.size() >= 2 && catalogueValide(m[1]))
                f.catalogue = m[1];
        } else if (cle == "FILE") {
            if (m.size() < 3) {
                raison = ici + " names no file type";
                return false;
            }
            const std::string type = majuscules(m[2]);
            if (type != "BINARY" && type != "MOTOROLA" && type != "WAVE" && type != "AIFF" &&
                type != "MP3" && type != "FLAC") {
                raison = ici + ": unknown file type " + m[2];
                return false;
            }
            if (m[1].empty()) {
                raison = ici + " names no file";
                return false;
            }
            // Each FILE line after the first needs an INDEX point in the file before it; the same
            // check for the last file runs after the loop.
            if (!f.fichiers.empty() &&
                (f.points.empty() || f.points.back().fichier != int(f.fichiers.size()) - 1)) {
                raison = "file " + f.fichiers.back().nom + " holds no track";
                return false;
            }
            f.fichiers.push_back({m[1], type, {}, nullptr, OctetsParSecteur});
        } else if (cle == "TRACK") {
            // Up to three digits, so "007" is taken. Numbers must rise strictly, so a repeated
            // number or "TRACK 00" is refused.
            const int numero = m.size() >= 3 && chiffres(m[1], 1, 3) ? std::stoi(m[1]) : -1;
            const int derniere = piste ? piste->numero : 0;
            if (numero < 1 || numero > 99 || numero <= derniere) {
                raison = "track numbers do not rise from 1 to 99 (" + ici + ")";
                return false;
            }
            const std::string mode = majuscules(m[2]);
            const int pas = pasDuMode(mode);
            if (pas == 0) {
                raison = ici + ": unknown track mode " + m[2];
                return false;
            }
            if (f.fichiers.empty()) {
                raison = "a track comes before any FILE line";
                return false;
            }
            // A new track closes the previous one, which must have had its INDEX 01 by now.
            if (piste && !piste->avecIndex1) {
                raison = "track " + std::to_string(piste->numero) + " has no INDEX 01";
                return false;
            }
            PisteCue nouvelle;
            nouvelle.numero = numero;
            nouvelle.pas = pas;
            nouvelle.audio = mode == "AUDIO";
            f.pistes.push_back(nouvelle);
        } else if (!piste && !texteCd && cle != "REM") {
            continue; // before the first track only the disc's text and files matter
        } else if (cle == "INDEX" || cle == "PREGAP" || cle == "POSTGAP") {
            const bool index = cle == "INDEX";
            const int numero = index && m.size() >= 3 && chiffres(m[1], 1, 2) ? std::stoi(m[1]) : 0;
            // INDEX takes its time from the third word, PREGAP and POSTGAP from the second; -1
            // when that word is missing or not a valid time.
            const int32_t t = m.size() >= (index ? 3u : 2u) ? temps(m[index ? 2 : 1]) : -1;
            if (t < 0 || (index && m.size() >= 3 && !chiffres(m[1], 1, 2))) {
                raison = ici + " has no valid time (mm:ss:ff)";
                return false;
            }
            if (!index) {
                (cle == "PREGAP" ? piste->pregap : piste->postgap) = t;
                continue;
            }
            // Only INDEX 00 and 01 make points; INDEX 02 and higher are accepted and ignored.
            if (numero > 1)
                continue;
            bool& deja = numero == 0 ? piste->avecIndex0 : piste->avecIndex1;
            // Refuses a second INDEX 00 or 01 in a track, and an INDEX 00 after its INDEX 01.
            if (deja || (numero == 0 && piste->avecIndex1)) {
                raison =
                    "track " + std::to_string(piste->numero) + " has its INDEX lines out of order";
                return false;
            }
            deja = true;
            // The point's position is relative to the start of the current file, the last one
            // named.
            f.points.push_back({int(f.pistes.size()) - 1, numero, int(f.fichiers.size()) - 1, t});
        } else if (cle == "FLAGS") {
            for (size_t i = 1; i < m.size(); ++i) {
                const std::string d = majuscules(m[i]);
                // Flags add up over several FLAGS lines; any other flag word is ignored.
                piste->pre = piste->pre || d == "PRE";
                piste->dcp = piste->dcp || d == "DCP";
            }
        } else if (cle == "ISRC") {
            if (m.size() >= 2 && isrcValide(m[1]))
                piste->isrc = m[1];
        } else if (texteCd && m.size() >= 2) {
            // The words after the keyword are joined with single spaces, so an unquoted title
            // keeps all its words; a title before any track goes to the disc.
            std::string t = m[1];
            for (size_t i = 2; i < m.size(); ++i)
                t += " " + m[i];
            TexteCd& cible = piste ? piste->texte : f.texte;
            (cle == "TITLE"       ? cible.titre
             : cle == "PERFORMER" ? cible.interprete
                                  : cible.auteur) = t;
        }
    }
    if (f.pistes.empty()) {
        raison = "no audio track";
        return false;
    }
    if (!f.pistes.back().avecIndex1) {
        raison = "track " + std::to_string(f.pistes.back().numero) + " has no INDEX 01";
        return false;
    }
    // f.points is not empty here: the last track has an INDEX 01, and so a point.
    if (f.points.back().fichier != int(f.fichiers.size()) - 1) {
        raison = "file " + f.fichiers.back().nom + " holds no track";
        return false;
    }
    // Positions are compared only within one file, since each file starts again at 0.
    for (size_t i = 1; i < f.points.size(); ++i)
        if (f.points[i].fichier == f.points[i - 1].fichier &&
            f.points[i].position < f.points[i - 1].position) {
            raison = "the INDEX times of track " +
                     std::to_string(f.pistes[size_t(f.points[i].piste)].numero) + " go backwards";
            return false;
        }
    return true;
}

// lstat: a symbolic link counts as existing even when what it points to does not.
bool existe(const std::string& chemin) {
    struct stat st {};
    return ::lstat(chemin.c_str(), &st) == 0;
}

// A name in a folder whatever its case.
std::string sansCasse(const std::string& dossier, const std::string& nom) {
    // Empty when the folder cannot be read or nothing matches; the first entry whose upper-case
    // name matches wins.
    DIR* d = ::opendir(dossier.c_str());
    if (!d)
        return {};
    const std::string cherche = majuscules(nom);
    std::string trouve;
    while (const dirent* e = ::readdir(d))
        if (majuscules(e->d_name) == cherche) {
            trouve = dossier + "/" + e->d_name;
            break;
        }
    ::closedir(d);
    return trouve;
}

// Where the file a sheet names is: beside the sheet, or the same name in another case, or,
// for a sheet of one file that is not there, the sheet's own name with the file's extension.
std::string trouver(const std::string& feuille, std::string nom, bool seul) {
    // Backslashes become slashes first, so "sub\disc.bin" is looked for in the subfolder sub.
    for (char& c : nom)
        if (c == '\\')
            c = '/';
    // A path written on Windows ("C:/rips/disc.bin"): the file is looked for beside the sheet.
    if (nom.size() > 2 && nom[1] == ':' && nom[2] == '/')
        nom = nomSeul(nom);
    const std::string dossier = dossierDe(feuille);
    // An absolute path is kept; any other is taken relative to the sheet's folder.
    const std::string chemin = nom[0] == '/' ? nom : dossier + "/" + nom;
    if (existe(chemin))
        return chemin;
    // The case-blind search runs in the folder the path itself names, which may be a subfolder of
    // the sheet's.
    std::string autre = sansCasse(dossierDe(chemin), nomSeul(chemin));
    if (!autre.empty())
        return autre;
    // Example: a sheet "Album.cue" naming a missing "cd1.wav" tries "Album.wav" beside the sheet,
    // first exactly, then in any case.
    if (seul) {
        std::string base = nomSeul(feuille);
        base = base.substr(0, base.find_last_of('.'));
        const std::string n = nomSeul(chemin);
        const size_t point = n.find_last_of('.');
        const std::string renomme = base + (point == std::string::npos ? "" : n.substr(point));
        if (existe(dossier + "/" + renomme))
            return dossier + "/" + renomme;
        autre = sansCasse(dossier, renomme);
        if (!autre.empty())
            return autre;
    }
    // When nothing is found the first path is returned, and opening it later reports the file as
    // missing.
    return chemin;
}

// The first four bytes of a file, without blocking on anything but a plain file.
std::string entete(const std::string& chemin) {
    // ouvrirFichier refuses anything but a plain file, and its reason is dropped here; an empty
    // result means no header could be read.
    int64_t taille = 0;
    std::string raison;
    const int fd = ouvrirFichier(chemin, taille, raison);
    if (fd < 0)
        return {};
    char octets[4] = {};
    const bool lu = ::pread(fd, octets, 4, 0) == 4;
    ::close(fd);
    return lu ? std::string(octets, 4) : std::string();
}

// The name is upper-cased so ".bin" matches too, and it must have more than the four characters of
// its ending.
bool finitParBin(const std::string& chemin) {
    const std::string nom = majuscules(nomSeul(chemin));
    for (const char* fin : {".BIN", ".RAW", ".IMG"})
        if (nom.size() > 4 && nom.compare(nom.size() - 4, 4, fin) == 0)
            return true;
    return false;
}

} // namespace

// What lireFeuille needs before it can take a sheet: a FILE line and a numbered TRACK line.
bool estCue(const std::string& texte) {
    // Looks only for the two keywords and stops scanning once both are seen; a line with an open
    // quote is skipped rather than refused.
    if (!estTexte(texte, true))
        return false;
    bool fichier = false, piste = false;
    std::vector<std::string> m;
    for (size_t debut = 0; debut < texte.size() && !(fichier && piste);) {
        size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos)
            fin = texte.size();
        std::string ligne = texte.substr(debut, fin - debut);
        while (!ligne.empty() && (ligne.back() == '\r' || ligne.back() == '\x1a'))
            ligne.pop_back();
        if (mots(ligne, m) && !m.empty()) {
            const std::string cle = majuscules(m[0]);
            fichier = fichier || cle == "FILE";
            piste = piste || (cle == "TRACK" && m.size() >= 2 && chiffres(m[1], 1, 3));
        }
        debut = fin + 1;
    }
    return fichier && piste;
}

std::unique_ptr<ImageDisque> ouvrirCue(const std::string& chemin, std::string& raison) {
    std::string brut;
    if (!lireTexte(chemin, TailleMaxFeuille, brut, raison))
        return nullptr;
    Feuille f;
    // A UTF-16 sheet becomes UTF-8 first; then a UTF-8 byte-order mark is stripped, or bytes that
    // are not UTF-8 are taken as Windows-1252.
    if (!lireFeuille(versUtf8(sansUtf16(brut)), f, raison))
        return nullptr;

    auto image = std::make_unique<Image>();
    // Tracks go into the table in sheet order, one per PisteCue; the layout below indexes both
    // table.pistes and f.pistes by Point::piste.
    Table& table = image->tableAEcrire();
    table.catalogue = f.catalogue;
    table.titre = f.texte.titre;
    table.interprete = f.texte.interprete;
    table.auteur = f.texte.auteur;
    for (const PisteCue& pc : f.pistes) {
        Piste p;
        p.numero = pc.numero;
        p.audio = pc.audio;
        // Pre-emphasis is kept only for an audio track; the copy permission follows DCP for any
        // track.
        p.preaccentuation = p.audio && pc.pre;
        p.copiePermise = pc.dcp;
        p.isrc = pc.isrc;
        p.titre = pc.texte.titre;
        p.interprete = pc.texte.interprete;
        p.auteur = pc.texte.auteur;
        table.pistes.push_back(p);
    }

    // The sheet's own identity, for the check that no FILE line names the sheet itself.
    struct stat feuille {};
    ::stat(chemin.c_str(), &feuille);
    for (FichierCue& fc : f.fichiers) {
        // The fallback to the sheet's own name in trouver applies only when the sheet has a single
        // FILE line.
        fc.chemin = trouver(chemin, fc.nom, f.fichiers.size() == 1);
        struct stat st {};
        if (::stat(fc.chemin.c_str(), &st) == 0 && st.st_dev == feuille.st_dev &&
            st.st_ino == feuille.st_ino) {
            raison = "the sheet names itself as its data file";
            return nullptr;
        }
        // Sheets often misname the type: what the file is decides, lest a header play as
        // noise or a raw file be refused.
        const std::string debut = entete(fc.chemin);
        const bool conteneur = debut == "RIFF" || debut == "RF64" || debut == "FORM" ||
                               debut == "fLaC" || debut == "OggS";
        // The file is read raw for BINARY and MOTOROLA, and for WAVE only when its name ends in
        // .bin, .raw or .img; a file that starts with a container signature is always decoded,
        // whatever its line says.
        const bool brut = !conteneur && (fc.type == "BINARY" || fc.type == "MOTOROLA" ||
                                         (fc.type == "WAVE" && finitParBin(fc.chemin)));
        if (brut) {
            // MOTOROLA means big-endian samples, swapped on reading; the source covers the whole
            // file.
            std::unique_ptr<Source> s = ouvrirBrut(fc.chemin, 0, -1, fc.type == "MOTOROLA", raison);
            if (!s)
                return nullptr;
            if (s->taille() % 2 != 0) {
                raison = nomSeul(fc.chemin) + " has an odd length: not whole samples";
                return nullptr;
            }
            // Decoded audio goes through image->audio, which shares one source among FILE lines
            // that name the same file.
            fc.source = image->garder(std::move(s));
        } else if (!(fc.source = image->audio(fc.chemin, raison)))
            return nullptr;
        fc.pas = brut ? 0 : OctetsParSecteur;
    }

    // Lays the files end to end, with the generated gaps between.
    int fichier = -1;
    // fichier is the file being laid, and secteur and octet are the sector and byte reached in it;
    // ouverte is the track whose data is being laid, and it sets the sector size until the next
    // point.
    int64_t secteur = 0, octet = 0;
    int ouverte = f.points.front().piste;
    auto pasDe = [&](int piste) {
        const FichierCue& fc = f.fichiers[size_t(fichier)];
        return fc.pas ? fc.pas : f.pistes[size_t(piste)].pas;
    };
    // Lays the rest of the current file from octet to its end, rounded up to whole sectors: 5000
    // bytes left at 2352 give (5000 + 2351) / 2352 = 3 sectors, the last one read partly past the
    // end.
    auto reste = [&]() {
        if (fichier < 0)
            return;
        const FichierCue& fc = f.fichiers[size_t(fichier)];
        const int pas = pasDe(ouverte);
        const int64_t octets = fc.source->taille() - octet;
        image->ajouter((octets + pas - 1) / pas, fc.source, octet, pas);
    };
    for (const Point& pt : f.points) {
        const FichierCue& fc = f.fichiers[size_t(pt.fichier)];
        if (pt.fichier != fichier) {
            reste();
            fichier = pt.fichier;
            secteur = octet = 0;
            // A file of unknown length is decoded once, and only as far as the disc has room.
            const int64_t place = (SecteursMax - image->taille()) * OctetsParSecteur;
            // place is the room left on the disc in bytes, and mesurer counts an unknown length
            // only up to that bound.
            if (!fc.source->mesurer(place, raison))
                return nullptr;
            if (fc.source->taille() > place) {
                raison = "the image is longer than any disc";
                return nullptr;
            }
        }
        const int pas = pasDe(ouverte);
        // The point's byte offset in its file: the sectors since the last point times the open
        // track's sector size.
        const int64_t jusqua = octet + (pt.position - secteur) * int64_t(pas);
        if (jusqua > fc.source->taille()) {
            raison = "track " + std::to_string(f.pistes[size_t(pt.piste)].numero) +
                     " starts past the end of " + nomSeul(fc.chemin);
            return nullptr;
        }
        // The data from the last point to this one belongs to the track that was open before this
        // point.
        image->ajouter(pt.position - secteur, fc.source, octet, pas);
        octet = jusqua;
        secteur = pt.position;
        Piste& p = table.pistes[size_t(pt.piste)];
        const PisteCue& pc = f.pistes[size_t(pt.piste)];
        // A track starts at its INDEX 00, or at its INDEX 01 when it has none. The previous
        // track's POSTGAP is laid and that track ends there; then this track's PREGAP is laid, and
        // its first sector is this track's index 0.
        if (pt.index == 0 || !pc.avecIndex0) {
            if (pt.piste > 0) {
                image->ajouter(f.pistes[size_t(pt.piste) - 1].postgap);
                table.pistes[size_t(pt.piste) - 1].fin = image->taille() - 1;
            }
            p.index0 = image->ajouter(pc.pregap);
        }
        // With no INDEX 00 and no PREGAP, index0 and index1 are the same sector.
        if (pt.index == 1)
            p.index1 = image->taille();
        ouverte = pt.piste;
    }
    // After the last point, the last file's remainder and the last track's POSTGAP close the
    // layout.
    reste();
    image->ajouter(f.pistes.back().postgap);
    table.pistes.back().fin = image->taille() - 1;
    if (!image->terminer(raison))
        return nullptr;
    return image;
}

} // namespace disc::image
