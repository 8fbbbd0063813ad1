// Stand-in for the program's image reader until it lands: one cue sheet naming one BIN of
// little-endian CD audio (and raw data tracks) beside it.
#include "player/ImageDisque.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace player {

namespace {

class ImageBin : public ImageDisque {
  public:
    ImageBin(TableImage t, std::string bin) : bin_(std::move(bin)) { table_ = std::move(t); }

    int lire(int32_t lsn, int n, uint8_t* tampon) override {
        std::ifstream f(bin_, std::ios::binary);
        if (!f || lsn < 0 || !f.seekg(std::streamoff(lsn) * OctetsParSecteur))
            return 0;
        f.read(reinterpret_cast<char*>(tampon), std::streamsize(n) * OctetsParSecteur);
        return int(f.gcount() / OctetsParSecteur);
    }

  private:
    std::string bin_;
};

int32_t secteurs(const std::string& msf) {
    int m = 0, s = 0, f = 0;
    char c1 = 0, c2 = 0;
    std::istringstream(msf) >> m >> c1 >> s >> c2 >> f;
    return (m * 60 + s) * 75 + f;
}

std::string guillemets(std::istream& in) {
    std::string reste;
    std::getline(in >> std::ws, reste);
    while (!reste.empty() && (reste.back() == '\r' || reste.back() == ' '))
        reste.pop_back();
    if (reste.size() >= 2 && reste.front() == '"' && reste.back() == '"')
        reste = reste.substr(1, reste.size() - 2);
    return reste;
}

} // namespace

std::unique_ptr<ImageDisque> ImageDisque::ouvrir(const std::string& chemin, std::string& raison) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) {
        raison = "cannot read the cue sheet";
        return nullptr;
    }
    const std::string dossier = chemin.substr(0, chemin.find_last_of('/') + 1);
    TableImage t;
    std::string bin, ligne;
    PisteImage* p = nullptr;
    while (std::getline(f, ligne)) {
        std::istringstream in(ligne);
        std::string mot;
        in >> mot;
        if (mot == "FILE") {
            const size_t a = ligne.find('"'), b = ligne.rfind('"');
            if (a != std::string::npos && b > a)
                bin = dossier + ligne.substr(a + 1, b - a - 1);
        } else if (mot == "TRACK") {
            PisteImage n;
            std::string type;
            in >> n.numero >> type;
            n.audio = type == "AUDIO";
            t.pistes.push_back(n);
            p = &t.pistes.back();
        } else if (mot == "INDEX" && p) {
            int i = 0;
            std::string msf;
            in >> i >> msf;
            if (i == 0)
                p->index0 = secteurs(msf) + 1; // marked, fixed below
            else if (i == 1)
                p->index1 = secteurs(msf);
        } else if (mot == "FLAGS" && p) {
            std::string drapeau;
            while (in >> drapeau) {
                p->preaccentuation |= drapeau == "PRE";
                p->copiePermise |= drapeau == "DCP";
            }
        } else if (mot == "TITLE" || mot == "PERFORMER" || mot == "SONGWRITER") {
            const std::string texte = guillemets(in);
            std::string& champ = mot == "TITLE"       ? (p ? p->titre : t.titre)
                                 : mot == "PERFORMER" ? (p ? p->interprete : t.interprete)
                                                      : (p ? p->auteur : t.auteur);
            champ = texte;
        } else if (mot == "CATALOG") {
            in >> t.catalogue;
        } else if (mot == "ISRC" && p) {
            in >> p->isrc;
        }
    }
    struct stat st {};
    if (t.pistes.empty() || bin.empty() || ::stat(bin.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        raison = "no track or no BIN";
        return nullptr;
    }
    t.leadOut = int32_t(st.st_size / OctetsParSecteur);
    for (size_t i = 0; i < t.pistes.size(); ++i) {
        PisteImage& q = t.pistes[i];
        q.index0 = q.index0 ? q.index0 - 1 : q.index1;
        q.fin = (i + 1 < t.pistes.size()
                     ? t.pistes[i + 1].index0 ? t.pistes[i + 1].index0 - 1 : t.pistes[i + 1].index1
                     : t.leadOut) -
                1;
    }
    return std::make_unique<ImageBin>(std::move(t), bin);
}

} // namespace player
