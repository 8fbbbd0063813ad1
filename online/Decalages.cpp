#include "online/Decalages.h"

#include <QStringView>

#include <cstdint>

namespace online {

namespace {

// A record: the offset (16 bits, little-endian, signed), the name padded with NULs, its
// terminator, the count of submissions, then bytes of no use here.
constexpr qsizetype TailleEnregistrement = 69;
constexpr int TailleNom = 32;
constexpr int PositionSoumissions = 2 + TailleNom + 1;

// Drives pad their INQUIRY fields with spaces, some with NULs.
QString cle(QStringView s) {
    auto blanc = [](QChar c) { return c.isSpace() || c.isNull(); };
    qsizetype debut = 0, fin = s.size();
    while (debut < fin && blanc(s[debut]))
        ++debut;
    while (fin > debut && blanc(s[fin - 1]))
        --fin;
    return s.sliced(debut, fin - debut).toString().toCaseFolded();
}

} // namespace

std::optional<int> ListeDecalages::decalage(const QString& vendeur, const QString& modele) const {
    const auto i = entrees_.find({cle(vendeur), cle(modele)});
    if (i == entrees_.end())
        return std::nullopt;
    return i->second.decalage;
}

void ListeDecalages::ajouter(const QString& nom, int decalage, int soumissions) {
    const QString tout = nom.trimmed();
    QString vendeur, modele;
    if (tout.startsWith(QLatin1String("- "))) {
        modele = tout.mid(2);
    } else {
        const qsizetype tiret = tout.indexOf(QLatin1String(" - "));
        if (tiret < 0)
            return;
        vendeur = tout.left(tiret);
        modele = tout.mid(tiret + 3);
    }
    std::pair<QString, QString> c{cle(vendeur), cle(modele)};
    if (c.second.isEmpty())
        return;
    const auto [i, nouvelle] = entrees_.try_emplace(std::move(c), Entree{decalage, soumissions});
    if (!nouvelle && soumissions > i->second.soumissions)
        i->second = {decalage, soumissions};
}

ListeDecalages lireDecalages(const QByteArray& octets) {
    if (octets.isEmpty() || octets.size() > TailleMaxDecalages ||
        octets.size() % TailleEnregistrement != 0)
        return {};
    ListeDecalages liste;
    for (qsizetype n = 0; n < octets.size(); n += TailleEnregistrement) {
        const auto* r = reinterpret_cast<const uint8_t*>(octets.constData() + n);
        const int decalage = int16_t(uint16_t(r[0] | r[1] << 8));
        const uint8_t* nom = r + 2;
        int longueur = 0;
        for (; longueur < TailleNom && nom[longueur] != 0; ++longueur)
            if (nom[longueur] < 0x20 || nom[longueur] == 0x7f)
                return {};
        // NULs to the end of the name and in the terminator.
        for (int k = longueur; k <= TailleNom; ++k)
            if (nom[k] != 0)
                return {};
        liste.ajouter(QString::fromLatin1(reinterpret_cast<const char*>(nom), longueur), decalage,
                      r[PositionSoumissions]);
    }
    return liste;
}

} // namespace online
