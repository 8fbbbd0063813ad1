#include "disc/Table.h"

#include <algorithm>

namespace disc {

bool Table::audible(const Piste& p) const {
    return p.audio && finEntendue(p) >= p.index1;
}

bool Table::aDeLAudio() const {
    return std::any_of(pistes.begin(), pistes.end(), [&](const Piste& p) { return audible(p); });
}

int32_t Table::finEntendue(const Piste& p) const {
    const auto i = size_t(&p - pistes.data());
    if (!p.audio || i + 1 >= pistes.size() || !pistes[i + 1].audio)
        return p.fin;
    // A live album's INDEX 00 audio and the silence of a gap are heard, as on a CD.
    return std::max(p.fin, pistes[i + 1].index1 - 1);
}

const Piste* Table::pisteEntendue(int32_t lsn) const {
    const Piste* trouvee = nullptr;
    for (const Piste& p : pistes) {
        if (!audible(p))
            continue;
        if (!trouvee || p.index1 <= lsn)
            trouvee = &p;
        if (p.index1 <= lsn && lsn <= finEntendue(p))
            break;
    }
    return trouvee;
}

const Piste* Table::pisteDesDrapeaux(int32_t lsn) const {
    const Piste* trouvee = pistes.empty() ? nullptr : &pistes.front();
    for (const Piste& p : pistes)
        if (p.index0 <= lsn)
            trouvee = &p;
    return trouvee;
}

int32_t Table::finDeZone(int32_t lsn) const {
    const Piste* entendue = pisteEntendue(lsn);
    if (!entendue)
        return lsn;
    int32_t fin = finEntendue(*entendue);
    for (const Piste& p : pistes)
        if (p.index0 > lsn)
            fin = std::min(fin, p.index0 - 1);
    return std::max(fin, lsn);
}

int32_t Table::premierAudio(int32_t lsn) const {
    for (const Piste& p : pistes)
        if (audible(p) && lsn <= finEntendue(p))
            return std::max(lsn, p.index1);
    return -1;
}

const Piste* Table::piste(int numero) const {
    for (const Piste& p : pistes)
        if (p.numero == numero)
            return &p;
    return nullptr;
}

const Piste* Table::precedente(const Piste& p) const {
    const Piste* trouvee = nullptr;
    for (const Piste& q : pistes)
        if (audible(q) && q.index1 < p.index1)
            trouvee = &q;
    return trouvee;
}

const Piste* Table::suivante(const Piste& p) const {
    for (const Piste& q : pistes)
        if (audible(q) && q.index1 > p.index1)
            return &q;
    return nullptr;
}

int32_t Table::finAudio() const {
    // The first session after the audio ends it, however many follow.
    for (const int32_t session : sessions)
        for (const Piste& p : pistes)
            if (!p.audio && p.index1 == session && p.index1 > EcartDeSession)
                return p.index1 - EcartDeSession;
    return leadOut;
}

std::vector<const Piste*> Table::audibles() const {
    std::vector<const Piste*> liste;
    for (const Piste& p : pistes)
        if (audible(p))
            liste.push_back(&p);
    return liste;
}

} // namespace disc
