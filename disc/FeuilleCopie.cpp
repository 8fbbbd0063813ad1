#include "disc/FeuilleCopie.h"

#include <cctype>
#include <cstdio>

namespace disc {

namespace {

std::string temps(int32_t secteurs) {
    char t[32];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", secteurs / (60 * SecteursParSeconde),
                  secteurs / SecteursParSeconde % 60, secteurs % SecteursParSeconde);
    return t;
}

std::string deuxChiffres(int n) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d", n);
    return t;
}

// A text between quotes. A sheet has no escape: a double quote would end the text early, so
// it becomes a typographic one, opening where a word starts and closing one opened or ending
// a word (12" single). A control character, which would make the sheet no longer text,
// becomes a space.
std::string entreGuillemets(const std::string& s) {
    std::string r = "\"";
    bool ouvert = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            const auto avant = i == 0 ? uint8_t(' ') : uint8_t(s[i - 1]);
            const bool finDeMot = avant >= 0x80 || std::isalnum(avant);
            ouvert = !ouvert && !finDeMot;
            r += ouvert ? "\u201c" : "\u201d";
        } else
            r += uint8_t(c) < 0x20 ? ' ' : c;
    }
    return r + "\"";
}

// A name the reader finds beside the sheet as it is written.
bool nomPossible(const std::string& nom) {
    if (nom.empty())
        return false;
    for (const char c : nom)
        if (uint8_t(c) < 0x20 || c == '"' || c == '\\' || c == '/')
            return false;
    return true;
}

} // namespace

std::vector<FichierCopie> fichiersDeCopie(const Table& t, bool cachee) {
    std::vector<FichierCopie> fichiers;
    if (cachee && !t.pistes.empty() && t.pistes.front().audio && t.pistes.front().index1 > 0)
        fichiers.push_back({0, 0, t.pistes.front().index1 - 1, {}});
    for (const Piste& p : t.pistes)
        if (p.audio)
            fichiers.push_back({p.numero, p.index1, t.finEntendue(p), {}});
    return fichiers;
}

std::string feuilleDeCopie(const Table& t, const std::vector<FichierCopie>& fichiers,
                           std::string& raison) {
    raison.clear();
    const bool cachee = !fichiers.empty() && fichiers.front().piste == 0;
    std::vector<FichierCopie> attendus = fichiersDeCopie(t, cachee);
    if (attendus.empty()) {
        raison = "the disc has no audio track to copy";
        return {};
    }
    for (size_t i = 0; i < attendus.size() && i < fichiers.size(); ++i)
        attendus[i].nom = fichiers[i].nom;
    if (attendus != fichiers) {
        raison = "the files are not those of the disc's audio tracks";
        return {};
    }
    for (const FichierCopie& f : fichiers)
        if (!nomPossible(f.nom)) {
            raison = "the file name \"" + f.nom + "\" cannot be written in a cue sheet";
            return {};
        }

    std::string feuille;
    auto ligne = [&](const std::string& s) { feuille += s + "\r\n"; };
    auto textes = [&](const char* retrait, const std::string& titre, const std::string& interprete,
                      const std::string& auteur) {
        if (!titre.empty())
            ligne(retrait + std::string("TITLE ") + entreGuillemets(titre));
        if (!interprete.empty())
            ligne(retrait + std::string("PERFORMER ") + entreGuillemets(interprete));
        if (!auteur.empty())
            ligne(retrait + std::string("SONGWRITER ") + entreGuillemets(auteur));
    };
    auto fichier = [&](const FichierCopie& f) { ligne("FILE \"" + f.nom + "\" WAVE"); };

    if (!t.catalogue.empty())
        ligne("CATALOG " + t.catalogue);
    textes("", t.titre, t.interprete, t.auteur);

    // Walks the disc from its start: `fait` is the first sector not yet given, `ouvert` the
    // file of the last FILE line and `dansOuvert` how many of its sectors are given.
    const FichierCopie* ouvert = nullptr;
    int32_t dansOuvert = 0;
    int32_t fait = 0;
    size_t suivant = cachee ? 1 : 0; // the file of the next audio track
    for (size_t i = 0; i < t.pistes.size(); ++i) {
        const Piste& p = t.pistes[i];
        const bool derniere = i + 1 == t.pistes.size();
        auto piste = [&] {
            ligne("  TRACK " + deuxChiffres(p.numero) + (p.audio ? " AUDIO" : " MODE1/2352"));
            textes("    ", p.titre, p.interprete, p.auteur);
            if (!p.isrc.empty())
                ligne("    ISRC " + p.isrc);
            const bool pre = p.audio && p.preaccentuation;
            if (pre || p.copiePermise)
                ligne(std::string("    FLAGS") + (pre ? " PRE" : "") +
                      (p.copiePermise ? " DCP" : ""));
        };
        auto pregap = [&] {
            if (p.index1 > fait)
                ligne("    PREGAP " + temps(p.index1 - fait));
        };
        if (p.audio) {
            const FichierCopie& f = fichiers[suivant++];
            if (ouvert == &f) {
                // Opened for a data track before it: the track starts where that one was put.
                piste();
                pregap();
            } else if (cachee && i == 0) {
                fichier(fichiers.front());
                piste();
                ligne("    INDEX 00 " + temps(0));
                fichier(f);
            } else if (i > 0 && t.pistes[i - 1].audio) {
                // The file before holds the pregap, up to this track's INDEX 01.
                if (p.index0 < p.index1) {
                    piste();
                    ligne("    INDEX 00 " + temps(p.index0 - ouvert->debut));
                    fichier(f);
                } else {
                    fichier(f);
                    piste();
                }
            } else {
                fichier(f);
                piste();
                pregap();
            }
            ligne("    INDEX 01 " + temps(0));
            ouvert = &f;
            dansOuvert = f.fin - f.debut + 1;
            fait = f.fin + 1;
            if (derniere && t.leadOut > fait)
                ligne("    POSTGAP " + temps(t.leadOut - fait));
        } else {
            // Silence in the sheet, put where the file open ends (or, before any audio, at
            // the start of the next audio track's file): its sectors are in no file.
            if (!ouvert) {
                ouvert = &fichiers[suivant];
                dansOuvert = 0;
                fichier(*ouvert);
            }
            piste();
            pregap();
            ligne("    INDEX 01 " + temps(dansOuvert));
            const int32_t fin = derniere ? t.leadOut - 1 : p.fin;
            ligne("    POSTGAP " + temps(fin - p.index1 + 1));
            fait = fin + 1;
        }
    }
    return feuille;
}

} // namespace disc
