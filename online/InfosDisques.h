#pragma once
// What the online databases know of a disc: its titles and front cover (MusicBrainz and the
// Cover Art Archive) and AccurateRip's checksums of its pressings; and AccurateRip's list of
// the drives' read offsets. Looked up in the background on the window's thread, never
// blocking it, and cached on disk so that a known disc shows at once, also offline.
#include "disc/Identifiants.h"
#include "disc/Table.h"
#include "online/Decalages.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace online {

// One release that holds the disc, as the choice window lists it.
struct Parution {
    QString mbid;
    QString titre;
    QString artiste; // the release's artist credit, joined with its join phrases
    QString date;    // as MusicBrainz gives it: "1998-05-11", "1998" or empty
    QString pays;
    QString format; // the medium's ("CD", "Enhanced CD")
    QString codeBarres;
    int disque = 1;        // the medium's position in the release
    int disques = 1;       // media in the release
    bool pochette = false; // the Cover Art Archive has a front image
    // By the disc's track number: each track's own title and artist credit.
    std::map<int, QString> titres;
    std::map<int, QString> artistes;
    // The IDs a copy's tags give: the release group's, the release's artists', and by track
    // number each track's, its recording's and its artists'.
    QString groupe;
    QStringList artistesIds;
    std::map<int, QString> pistesIds;
    std::map<int, QString> enregistrements;
    std::map<int, QStringList> artistesPistesIds;

    QString annee() const { return date.left(4); }
};

// What is known of one disc. Never changes once made: news come as a new value.
struct InfosDisque {
    QString discId;                  // MusicBrainz's disc ID
    QString soumission;              // the page that adds the disc to MusicBrainz
    std::vector<Parution> parutions; // empty: unknown, or not known yet
    int choisie = -1;                // into parutions: the user's choice, else the rule's
    QString pochette;                // the cached front cover's file; empty when none

    const Parution* parution() const {
        return choisie >= 0 && choisie < int(parutions.size()) ? &parutions[choisie] : nullptr;
    }
};

// AccurateRip's answer for a disc.
struct InfosAccurateRip {
    // Attendu: no answer yet, or none to be had (switched off, no network).
    enum class Etat { Attendu, Absent, Present };
    Etat etat = Etat::Attendu;
    std::vector<disc::PressageAccurateRip> pressages; // when present, one per chunk
};

// The verdict on one audio track's checksums (v1 and v2 both compared with every chunk).
struct Verdict {
    enum class Etat { Inconnu, Absent, Identique, Differente };
    Etat etat = Etat::Inconnu; // Inconnu while the answer is awaited
    int confiance = 0;         // copies found identical, when Identique
};
// `audio` counts the disc's audio tracks from 0.
Verdict juger(const InfosAccurateRip& reponse, int audio, uint32_t v1, uint32_t v2);

// What to show of a track: the disc's CD-Text for the fields it holds, MusicBrainz for the
// rest (its chosen release). Empty fields are unknown.
struct Affichage {
    QString titre;
    QString artiste;
    QString album;
    QString artisteAlbum;
    QString annee;
    int numero = 0;   // the track's number on the disc
    int disque = 0;   // the medium's position, 0 when the release has one medium
    QString pochette; // the cached online front cover, empty when none
};
Affichage afficher(const disc::Table& disque, const InfosDisque* infos, int piste);

class InfosDisques : public QObject {
    Q_OBJECT
  public:
    explicit InfosDisques(QObject* parent = nullptr);
    ~InfosDisques() override;

    // The switch of the Options menu. Off: no request at all, and nothing from the cache
    // is given either (the cache is kept).
    bool actif() const;
    void setActif(bool on);

    // What the cache holds for the disc now (null when nothing, or switched off), and a
    // lookup in the background when it holds nothing or is old. Asking again for the same
    // disc while a lookup runs starts none. `infos` tells of what arrives later. A disc
    // MusicBrainz does not know comes without releases; a lookup that fails (no network,
    // a refused or malformed answer) tells nothing.
    std::shared_ptr<const InfosDisque> demander(const disc::Table& disque,
                                                const disc::IdentifiantsDisque& ids);
    std::shared_ptr<const InfosDisque> demander(const disc::Table& disque) {
        return demander(disque, disc::identifier(disque));
    }
    // The same for AccurateRip; `accurateRip` tells of what arrives later: Present, Absent
    // (a 404, a malformed or over-long answer), or Attendu when no answer is to be had now
    // (no network, no answer within the deadline) and nothing was known before.
    std::shared_ptr<const InfosAccurateRip>
    demanderAccurateRip(const disc::IdentifiantsAccurateRip& ids);
    std::shared_ptr<const InfosAccurateRip> demanderAccurateRip(const disc::Table& disque);

    // AccurateRip's list of drive offsets as the cache holds it now (an old one too), and a
    // lookup in the background when it holds none or an old one; null while the first is
    // asked. Asking again while a lookup runs starts none. `decalages` tells of what arrives
    // later. Switched off, an empty list (none to be had), and nothing is asked.
    std::shared_ptr<const ListeDecalages> demanderDecalages();

    // The user's choice of release for a disc, remembered in the cache; `infos` follows.
    void choisir(const QString& discId, const QString& mbid);

    // Drops every request under way at once, with no signal after (the unload). The cache
    // is still given, but nothing is asked any more.
    void arreter();

    // $XDG_CACHE_HOME/vorlak, or ~/.cache/vorlak.
    static QString dossierCache();

  signals:
    // Titles, the choice or the cover of a disc arrived or changed.
    void infos(std::shared_ptr<const online::InfosDisque> infos);
    // AccurateRip's answer for the disc of those identifiers arrived.
    void accurateRip(disc::IdentifiantsAccurateRip disque,
                     std::shared_ptr<const online::InfosAccurateRip> reponse);
    // The drive list arrived; or, when nothing was known of it, an empty list once none is to
    // be had (no network, a refused or malformed answer, the switch turned off meanwhile).
    void decalages(std::shared_ptr<const online::ListeDecalages> liste);

  private:
    class Prive;
    std::unique_ptr<Prive> d;
};

} // namespace online
