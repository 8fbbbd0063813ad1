#pragma once
// The lookups of one database, whatever the database. What is known of a key is read from
// the cache at each ask and given at once; the server is asked when nothing is known
// or it is old, one lookup at a time per key, through the process's queue of that server
// (which waits its turn, waits out a 503 and gives up after its deadline). Switched off,
// nothing is asked nor given; stopped, nothing is asked nor told.
//
// The database's own part is its adapter's, one small struct:
//   using Cle = ...;    // names what is looked up, in the cache too
//   using Sujet = ...;  // what the request is made from, kept with the entry
//   using Valeur = ...; // what is known; Valeur{} when nothing
//   std::optional<Connu<Valeur>> lire(const Cle&, const Sujet&);      // from the cache
//   Demande demande(const Cle&, const Sujet&);                         // the first request
//   Issue<Valeur> recu(const Cle&, const Sujet&, const Demande&, const Resultat&);
//   void annoncer(const Cle&, const Sujet&, const Valeur&);            // something new
//   void sansReponse(const Cle&, const Sujet&, const Valeur& connu);   // none to be had now
// `recu` writes the cache when the answer tells something.
#include "online/Requetes.h"

#include <QUrl>

#include <map>
#include <optional>
#include <variant>

namespace online {

// The Options menu's switch, and the stop that no switch undoes.
struct Interrupteur {
    bool actif = true;
    bool arrete = false;
    bool peutDemander() const { return actif && !arrete; }
};

struct Demande {
    QUrl url;
    qint64 plafond = 0;
    int etape = 0; // which of its lookup's requests, for a lookup that may take several
};

template <class Valeur> struct Connu {
    Valeur valeur;
    bool vieux = false; // to be asked again
};

// What an answer comes to: nothing to be had now (what was known stays), another request
// of the same lookup, or what is known from now on.
template <class Valeur> using Issue = std::variant<std::monostate, Demande, Valeur>;

// Background work: a failure leaves things as they were, and nothing is shown.
template <class F> void sansErreur(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

template <class Adaptateur> class Recherche {
  public:
    using Cle = typename Adaptateur::Cle;
    using Sujet = typename Adaptateur::Sujet;
    using Valeur = typename Adaptateur::Valeur;

    struct Entree {
        Sujet sujet;
        Valeur valeur{};
        bool vieux = true;    // what is known is to be asked again
        bool enCours = false; // a lookup is under way
    };

    Recherche(Adaptateur adaptateur, const Interrupteur& interrupteur)
        : adaptateur_(std::move(adaptateur)), interrupteur_(interrupteur) {}

    // What is known of the key (nothing when switched off), and a lookup in the background
    // when nothing is known or it is old and none runs.
    Valeur demander(const Cle& cle, Sujet sujet) {
        if (!interrupteur_.actif)
            return {};
        Entree& e = entrees_[cle];
        e.sujet = std::move(sujet);
        // Read again at each ask while no lookup runs: what the cache holds grows old while
        // the program runs too (a "no cover" note after a day).
        if (!e.enCours) {
            if (auto connu = adaptateur_.lire(cle, e.sujet)) {
                e.valeur = std::move(connu->valeur);
                e.vieux = connu->vieux;
            }
        }
        if (interrupteur_.peutDemander() && e.vieux && !e.enCours)
            envoyer(cle, e, adaptateur_.demande(cle, e.sujet));
        return e.valeur;
    }

    Entree* trouver(const Cle& cle) {
        const auto i = entrees_.find(cle);
        return i == entrees_.end() ? nullptr : &i->second;
    }
    std::map<Cle, Entree>& entrees() { return entrees_; }

    // Drops the lookups under way: their answers will not come.
    void abandonner() {
        requetes_.arreter();
        for (auto& [cle, e] : entrees_)
            e.enCours = false;
    }

  private:
    void envoyer(const Cle& cle, Entree& e, const Demande& d) {
        e.enCours = true;
        requetes_.envoyer(d.url, d.plafond, [this, cle, d](const Resultat& r) {
            sansErreur([&] { recu(cle, d, r); });
        });
    }

    void recu(const Cle& cle, const Demande& d, const Resultat& r) {
        Entree& e = entrees_[cle];
        e.enCours = false;
        auto issue = adaptateur_.recu(cle, e.sujet, d, r);
        if (const Demande* suite = std::get_if<Demande>(&issue))
            return envoyer(cle, e, *suite);
        const bool nouveau = !std::holds_alternative<std::monostate>(issue);
        if (nouveau) {
            e.valeur = std::get<Valeur>(std::move(issue));
            e.vieux = false;
        }
        if (!interrupteur_.peutDemander())
            return;
        if (nouveau)
            adaptateur_.annoncer(cle, e.sujet, e.valeur);
        else
            adaptateur_.sansReponse(cle, e.sujet, e.valeur);
    }

    Adaptateur adaptateur_;
    const Interrupteur& interrupteur_;
    Requetes requetes_;
    std::map<Cle, Entree> entrees_;
};

} // namespace online
