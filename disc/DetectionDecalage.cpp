#include "disc/DetectionDecalage.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace disc {

namespace {

constexpr int64_t T = TramesParSecteur;
constexpr size_t Aucune = std::numeric_limits<size_t>::max();

uint32_t trame(const int16_t* e) {
    return uint32_t(uint16_t(e[0])) | uint32_t(uint16_t(e[1])) << 16;
}

bool parmi(uint32_t somme, const std::vector<uint32_t>& connues) {
    return somme != 0 && std::find(connues.begin(), connues.end(), somme) != connues.end();
}

} // namespace

DetectionDecalage::DetectionDecalage(const Table& table, std::vector<PressageAccurateRip> pressages,
                                     int portee)
    : portee_(std::max(portee, 0)), pressages_(std::move(pressages)),
      voix_(size_t(2 * portee_ + 1)) {
    const PlanAccurateRip plan(table, 0);
    lisible_ = plan.lisible();
    const int64_t R = portee_;
    // Running sums are taken before each position: the readable stretch's end has one too.
    const auto sommes = [&](int64_t centre) {
        const int64_t debut = std::clamp(centre - R, lisible_.debut, lisible_.fin);
        return Plage{debut, std::clamp(centre + R, debut, lisible_.fin) + 1};
    };
    for (const PlanAccurateRip::Piste& p : plan.pistes()) {
        Piste piste{p, {}, {}, Aucune, Aucune, Aucune};
        const int64_t secteur450 = p.lecture.debut + 450 * T;
        const int64_t debut = std::clamp(secteur450 - R, lisible_.debut, lisible_.fin);
        const Plage trames{debut, std::clamp(secteur450 + R + T, debut, lisible_.fin)};
        if (trames.longueur() > 0) {
            piste.trames = zones_.size();
            zones_.push_back({Zone::Type::Trames, p.rang, trames});
        }
        if (p.comptees.longueur() > 0) {
            piste.debuts = zones_.size();
            zones_.push_back({Zone::Type::Debuts, p.rang, sommes(p.comptees.debut)});
            piste.fins = zones_.size();
            zones_.push_back({Zone::Type::Fins, p.rang, sommes(p.comptees.fin)});
        }
        pistes_.push_back(std::move(piste));
    }
    for (const Zone& z : zones_) {
        bornes_.push_back(z.plage.debut);
        bornes_.push_back(z.plage.fin);
    }
    std::sort(bornes_.begin(), bornes_.end());
    bornes_.erase(std::unique(bornes_.begin(), bornes_.end()), bornes_.end());
    // actives_[i]: the zones over [bornes_[i - 1], bornes_[i]).
    actives_.resize(bornes_.size() + 1);
    for (size_t z = 0; z < zones_.size(); ++z) {
        const auto de = std::upper_bound(bornes_.begin(), bornes_.end(), zones_[z].plage.debut);
        const auto a = std::upper_bound(bornes_.begin(), bornes_.end(), zones_[z].plage.fin - 1);
        for (auto i = de; i <= a; ++i)
            actives_[size_t(i - bornes_.begin())].push_back(z);
    }
}

void DetectionDecalage::pressages(std::vector<PressageAccurateRip> pressages) {
    pressages_ = std::move(pressages);
    voter();
    chercherConfirmation();
}

void DetectionDecalage::commencerRun(int64_t position) {
    enCours_ = true;
    ++run_;
    suite_ = position;
    p0_ = p1_ = 0;
}

void DetectionDecalage::ajouter(int64_t position, std::span<const int16_t> echantillons) {
    if (decalage_)
        return;
    if (!enCours_ || position != suite_)
        commencerRun(position);
    suite_ = position + int64_t(echantillons.size() / 2);
    // Outside the readable stretch the frames are zeros: they add nothing to the sums.
    const int64_t de = std::max(position, lisible_.debut);
    const int64_t a = std::min(suite_, lisible_.fin);
    if (de > a)
        return;
    const int16_t* e = echantillons.data() + (de - position) * 2;
    size_t i = size_t(std::upper_bound(bornes_.begin(), bornes_.end(), de) - bornes_.begin());
    uint32_t p0 = p0_, p1 = p1_;
    for (int64_t x = de; x < a;) {
        const int64_t limite = i < bornes_.size() ? std::min(a, bornes_[i]) : a;
        if (actives_[i].empty()) {
            // Most of the disc: the running sums alone.
            for (; x < limite; ++x, e += 2) {
                const uint32_t f = trame(e);
                p0 += f;
                p1 += uint32_t(x) * f;
            }
        } else {
            for (; x < limite; ++x, e += 2) {
                const uint32_t f = trame(e);
                p0_ = p0;
                p1_ = p1;
                for (size_t z : actives_[i])
                    noter(zones_[z], x, f);
                if (decalage_)
                    return;
                p0 += f;
                p1 += uint32_t(x) * f;
            }
        }
        if (i < bornes_.size() && x == bornes_[i])
            ++i;
    }
    p0_ = p0;
    p1_ = p1;
    // The sums before the piece's end position, for a zone that ends there.
    for (size_t z : actives_[i])
        if (zones_[z].type != Zone::Type::Trames)
            noter(zones_[z], a, 0);
}

void DetectionDecalage::noter(Zone& z, int64_t position, uint32_t f) {
    if (z.faite)
        return;
    if (z.run != run_) {
        // Begun only where a run reaches its first position.
        if (position != z.plage.debut)
            return;
        z.run = run_;
        z.suite = position;
        z.p0.resize(size_t(z.plage.longueur()));
        if (z.type != Zone::Type::Trames)
            z.p1.resize(z.p0.size());
    }
    if (position != z.suite)
        return;
    const size_t k = size_t(position - z.plage.debut);
    if (z.type == Zone::Type::Trames) {
        z.p0[k] = f;
    } else {
        z.p0[k] = p0_;
        z.p1[k] = p1_;
    }
    if (++z.suite == z.plage.fin)
        finir(z);
}

void DetectionDecalage::finir(Zone& z) {
    Piste& p = pistes_[z.rang];
    const int64_t R = portee_;
    const size_t n = size_t(2 * R + 1);
    z.faite = true;
    if (z.type == Zone::Type::Trames) {
        // S(N) = sum of k F(c + N + k - 1) for k = 1..588, c the sector's first position:
        // sliding by one takes the plain sum of the frames off and the next one in 588 times.
        const int64_t c = p.plan.lecture.debut + 450 * T;
        const auto F = [&](int64_t x) {
            return z.plage.contient(x) ? z.p0[size_t(x - z.plage.debut)] : 0u;
        };
        uint32_t s = 0, w = 0;
        for (int64_t k = 1; k <= T; ++k) {
            s += uint32_t(k) * F(c - R + k - 1);
            w += F(c - R + k - 1);
        }
        p.s450.resize(n);
        for (int64_t j = 0; j < int64_t(n); ++j) {
            p.s450[size_t(j)] = s;
            const uint32_t entre = F(c - R + j + T), sort = F(c - R + j);
            s = s - w + uint32_t(T) * entre;
            w = w - sort + entre;
        }
        z.p0 = {};
        voter();
        chercherConfirmation();
        return;
    }
    Zone& autre = zones_[z.type == Zone::Type::Debuts ? p.fins : p.debuts];
    if (!autre.faite)
        return;
    if (autre.run != z.run) {
        // Seen in another run: its sums do not go with these. It is taken again in the next
        // run that reaches it, and this one after it.
        autre.faite = false;
        autre.run = 0;
        return;
    }
    const Zone& b = z.type == Zone::Type::Debuts ? z : autre;
    const Zone& e = z.type == Zone::Type::Debuts ? autre : z;
    // v1 at offset N over the counted positions [b, e): the sum of (x - (s + N - 1)) F(x).
    const auto clampee = [&](int64_t x) { return std::clamp(x, lisible_.debut, lisible_.fin); };
    p.v1.resize(n);
    for (int64_t N = -R; N <= R; ++N) {
        const size_t ib = size_t(clampee(p.plan.comptees.debut + N) - b.plage.debut);
        const size_t ie = size_t(clampee(p.plan.comptees.fin + N) - e.plage.debut);
        const uint32_t d0 = e.p0[ie] - b.p0[ib], d1 = e.p1[ie] - b.p1[ib];
        p.v1[size_t(N + R)] = d1 - uint32_t(p.plan.lecture.debut + N - 1) * d0;
    }
    zones_[p.debuts].p0 = zones_[p.debuts].p1 = {};
    zones_[p.fins].p0 = zones_[p.fins].p1 = {};
    chercherConfirmation();
}

void DetectionDecalage::voter() {
    std::fill(voix_.begin(), voix_.end(), 0);
    for (const Piste& p : pistes_) {
        if (p.s450.empty())
            continue;
        std::vector<uint32_t> connues;
        for (const PressageAccurateRip& pressage : pressages_)
            if (p.plan.rang < pressage.size())
                connues.push_back(pressage[p.plan.rang].somme450);
        for (size_t j = 0; j < p.s450.size(); ++j)
            if (parmi(p.s450[j], connues))
                ++voix_[j];
    }
}

void DetectionDecalage::chercherConfirmation() {
    if (decalage_)
        return;
    for (const Candidat& c : candidats())
        for (const Piste& p : pistes_) {
            if (p.v1.empty())
                continue;
            std::vector<uint32_t> connues;
            for (const PressageAccurateRip& pressage : pressages_)
                if (p.plan.rang < pressage.size())
                    connues.push_back(pressage[p.plan.rang].somme);
            if (parmi(p.v1[size_t(c.decalage + portee_)], connues)) {
                decalage_ = c.decalage;
                return;
            }
        }
}

std::vector<DetectionDecalage::Candidat> DetectionDecalage::candidats() const {
    std::vector<Candidat> liste;
    for (size_t j = 0; j < voix_.size(); ++j)
        if (voix_[j] > 0)
            liste.push_back({int(j) - portee_, voix_[j]});
    std::stable_sort(liste.begin(), liste.end(), [](const Candidat& a, const Candidat& b) {
        if (a.voix != b.voix)
            return a.voix > b.voix;
        return std::abs(a.decalage) < std::abs(b.decalage);
    });
    return liste;
}

std::vector<bool> DetectionDecalage::fenetresVues() const {
    std::vector<bool> vues;
    for (const Piste& p : pistes_)
        vues.push_back(!p.s450.empty());
    return vues;
}

} // namespace disc
