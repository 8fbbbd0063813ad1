#include "disc/PlanAccurateRip.h"

#include <algorithm>
#include <utility>

namespace disc {

PlanAccurateRip::PlanAccurateRip(const Table& table, int decalage) : decalage_(decalage) {
    const std::vector<const disc::Piste*> audibles = table.audibles();
    if (audibles.empty())
        return;
    constexpr int64_t T = TramesParSecteur;
    // A leading data track and the pause after it are not audio a drive returns.
    lisible_ = {table.pistes.front().audio ? 0 : audibles.front()->index0 * T,
                (table.finEntendue(*audibles.back()) + 1) * T};
    for (size_t i = 0; i < audibles.size(); ++i) {
        const disc::Piste& p = *audibles[i];
        Piste e;
        e.numero = p.numero;
        e.rang = i;
        e.premiere = i == 0;
        e.derniere = i + 1 == audibles.size();
        e.lecture = {p.index1 * T + decalage, (table.finEntendue(p) + 1) * T + decalage};
        const TramesComptees c = tramesComptees(e.premiere, e.derniere, e.trames());
        e.comptees = {e.lecture.debut + c.debut, e.lecture.debut + c.fin};
        const int64_t debut = std::clamp(e.comptees.debut, lisible_.debut, lisible_.fin);
        e.aLire = {debut, std::clamp(e.comptees.fin, debut, lisible_.fin)};
        pistes_.push_back(e);
    }
}

SommateurAccurateRip::SommateurAccurateRip(PlanAccurateRip plan)
    : plan_(std::move(plan)), commencees_(plan_.pistes().size()) {}

void SommateurAccurateRip::ajouter(int64_t position, std::span<const int16_t> echantillons) {
    if (!suit(position)) {
        enCours_ = true;
        debutRun_ = position;
        sommes_.clear();
        commencees_.assign(commencees_.size(), false);
    }
    const int64_t fin = position + int64_t(echantillons.size() / 2);
    suite_ = fin;
    for (const PlanAccurateRip::Piste& p : plan_.pistes()) {
        // Begun where the run reaches the first frame it must read, if it started before.
        if (commencees_[p.rang] || p.aLire.debut < debutRun_ || p.aLire.debut > fin)
            continue;
        commencees_[p.rang] = true;
        Somme s{p.rang, SommeAccurateRip(p.premiere, p.derniere, p.trames()), p.aLire.debut};
        s.somme.sauter(p.aLire.debut - p.lecture.debut);
        sommes_.push_back(std::move(s));
    }
    for (auto s = sommes_.begin(); s != sommes_.end();) {
        const PlanAccurateRip::Piste& p = plan_.pistes()[s->rang];
        const int64_t jusqua = std::min(fin, p.aLire.fin);
        if (jusqua > s->suivante) {
            s->somme.ajouter(echantillons.subspan(size_t(s->suivante - position) * 2,
                                                  size_t(jusqua - s->suivante) * 2));
            s->suivante = jusqua;
        }
        if (s->suivante == p.aLire.fin) {
            // What is left of it is zeros or left out: it adds nothing.
            faites_.push_back({p.numero, s->somme.v1(), s->somme.v2()});
            s = sommes_.erase(s);
        } else {
            ++s;
        }
    }
}

std::vector<SommePisteAccurateRip> SommateurAccurateRip::prendre() {
    return std::exchange(faites_, {});
}

} // namespace disc
