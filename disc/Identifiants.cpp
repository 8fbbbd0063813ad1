#include "disc/Identifiants.h"

#include <discid/discid.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace disc {

namespace {

// Red Book addresses count the two seconds before LSN 0.
constexpr int32_t AvantLsn0 = 150;
constexpr int64_t TramesEcartees = 5 * TramesParSecteur;

const Piste* premiereAudio(const Table& t) {
    for (const Piste& p : t.pistes)
        if (p.audio)
            return &p;
    return nullptr;
}

const Piste* derniereAudio(const Table& t) {
    for (auto p = t.pistes.rbegin(); p != t.pistes.rend(); ++p)
        if (p->audio)
            return &*p;
    return nullptr;
}

int sommeDesChiffres(int32_t n) {
    int s = 0;
    for (; n > 0; n /= 10)
        s += n % 10;
    return s;
}

uint32_t lireLe32(const uint8_t* o) {
    return uint32_t(o[0]) | uint32_t(o[1]) << 8 | uint32_t(o[2]) << 16 | uint32_t(o[3]) << 24;
}

} // namespace

std::optional<IdentifiantMusicBrainz> identifiantMusicBrainz(const Table& t) {
    const Piste* derniere = derniereAudio(t);
    if (!derniere)
        return std::nullopt;
    // A leading data track counts, as libdiscid keeps it: MusicBrainz numbers a release's
    // tracks from the disc's first. Trailing data, in the session after the audio, is left
    // out, the audio then ending where its own session does.
    const Piste* premiere = &t.pistes.front();
    if (premiere->numero < 1 || derniere->numero > 99)
        return std::nullopt;
    int decalages[100] = {};
    decalages[0] = (derniere == &t.pistes.back() ? t.leadOut : t.finAudio()) + AvantLsn0;
    for (int n = premiere->numero; n <= derniere->numero; ++n) {
        const Piste* p = t.piste(n);
        if (!p)
            return std::nullopt;
        decalages[n] = p->index1 + AvantLsn0;
    }
    std::unique_ptr<DiscId, void (*)(DiscId*)> d(discid_new(), discid_free);
    if (!d || !discid_put(d.get(), premiere->numero, derniere->numero, decalages))
        return std::nullopt;
    IdentifiantMusicBrainz id{discid_get_id(d.get()), discid_get_submission_url(d.get()),
                              discid_get_toc_string(d.get())};
    std::replace(id.toc.begin(), id.toc.end(), ' ', '+');
    return id;
}

std::optional<IdentifiantsAccurateRip> identifiantsAccurateRip(const Table& t) {
    if (!premiereAudio(t))
        return std::nullopt;
    IdentifiantsAccurateRip ids;
    int cddb = 0;
    for (const Piste& p : t.pistes) {
        cddb += sommeDesChiffres((p.index1 + AvantLsn0) / SecteursParSeconde);
        if (!p.audio)
            continue;
        ++ids.pistesAudio;
        ids.id1 += uint32_t(p.index1);
        // A first track at 0 would add nothing: it counts as 1.
        ids.id2 += uint32_t(std::max(p.index1, 1)) * uint32_t(p.numero);
    }
    // The disc's own lead-out, after any data track, numbered after the last track.
    ids.id1 += uint32_t(t.leadOut);
    ids.id2 += uint32_t(t.leadOut) * uint32_t(t.pistes.back().numero + 1);
    const int32_t secondes = (t.leadOut + AvantLsn0) / SecteursParSeconde -
                             (t.pistes.front().index1 + AvantLsn0) / SecteursParSeconde;
    ids.cddb = uint32_t(cddb % 255) << 24 | uint32_t(secondes) << 8 | uint32_t(t.pistes.size());
    return ids;
}

IdentifiantsDisque identifier(const Table& t) {
    return {identifiantMusicBrainz(t), identifiantsAccurateRip(t)};
}

std::string cheminAccurateRip(const IdentifiantsAccurateRip& ids) {
    char chemin[96];
    std::snprintf(chemin, sizeof chemin, "/accuraterip/%x/%x/%x/dBAR-%03d-%08x-%08x-%08x.bin",
                  unsigned(ids.id1 & 0xf), unsigned(ids.id1 >> 4 & 0xf),
                  unsigned(ids.id1 >> 8 & 0xf), ids.pistesAudio, unsigned(ids.id1),
                  unsigned(ids.id2), unsigned(ids.cddb));
    return chemin;
}

TramesComptees tramesComptees(bool premiere, bool derniere, int64_t trames) {
    const int64_t debut = premiere ? TramesEcartees - 1 : 0;
    return {debut, std::max(debut, derniere ? trames - TramesEcartees : trames)};
}

SommeAccurateRip::SommeAccurateRip(bool premiere, bool derniere, int64_t trames) {
    // Counted from 1 here, both ends included.
    const TramesComptees c = tramesComptees(premiere, derniere, trames);
    debut_ = c.debut + 1;
    fin_ = c.fin;
}

void SommeAccurateRip::ajouter(std::span<const int16_t> echantillons) {
    for (size_t i = 0; i + 1 < echantillons.size(); i += 2) {
        ++position_;
        if (position_ < debut_ || position_ > fin_)
            continue;
        const uint32_t trame =
            uint32_t(uint16_t(echantillons[i])) | uint32_t(uint16_t(echantillons[i + 1])) << 16;
        const uint64_t produit = uint64_t(trame) * uint64_t(position_);
        v1_ += uint32_t(produit);
        v2_ += uint32_t(produit) + uint32_t(produit >> 32);
    }
}

std::vector<PressageAccurateRip> lireReponseAccurateRip(std::span<const uint8_t> reponse,
                                                        const IdentifiantsAccurateRip& disque) {
    constexpr size_t Entete = 13, ParPiste = 9;
    std::vector<PressageAccurateRip> pressages;
    size_t i = 0;
    while (i < reponse.size()) {
        const size_t reste = reponse.size() - i;
        if (reste < Entete)
            return {};
        const uint8_t* o = reponse.data() + i;
        const size_t pistes = o[0];
        if (pistes == 0 || reste - Entete < pistes * ParPiste)
            return {};
        const bool duDisque = int(pistes) == disque.pistesAudio && lireLe32(o + 1) == disque.id1 &&
                              lireLe32(o + 5) == disque.id2 && lireLe32(o + 9) == disque.cddb;
        if (duDisque) {
            PressageAccurateRip pressage;
            for (size_t p = 0; p < pistes; ++p) {
                const uint8_t* e = o + Entete + p * ParPiste;
                pressage.push_back({e[0], lireLe32(e + 1), lireLe32(e + 5)});
            }
            pressages.push_back(std::move(pressage));
        }
        i += Entete + pistes * ParPiste;
    }
    return pressages;
}

} // namespace disc
