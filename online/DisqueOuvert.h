#pragma once
// What the online databases know of the disc open, kept for the window, the media controls
// and the album chooser: its titles and cover, AccurateRip's answer and the verdicts of the
// tracks heard whole. Everything arrives in the background; nothing here waits. Lives on the
// window's thread.
#include "online/InfosDisques.h"
#include "platform/CdEngine.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace online {

// The read offset that applies to a drive, most trusted first: the user's own for it, the
// user's for every drive, one found from a disc on it, AccurateRip's list's (when it names
// the drive); unknown otherwise.
platform::ReadOffset decalageLecteur(const platform::DriveIdentity& lecteur,
                                     std::optional<int> deLaListe);

class DisqueOuvert : public QObject {
    Q_OBJECT
  public:
    // Follows the engine's disc and its tracks heard whole; `moteur` may be null.
    DisqueOuvert(InfosDisques& service, platform::CdEngine* moteur, QObject* parent = nullptr);

    InfosDisques& service() { return service_; }
    // The switch: off, nothing is asked and nothing known is kept.
    void basculer(bool on);
    // The disc the engine tells: asked about when it is another one (true then).
    bool suivre(const platform::CdSnapshot& s);
    // Asks about the disc open (once the switch is set).
    void demander();

    // What to show of a track of that disc (CD-Text first, then MusicBrainz).
    Affichage affichage(const disc::Table& t, int piste) const;
    // AccurateRip's verdict on a track of that disc heard whole, in the chosen language;
    // empty when there is none (not heard whole, or no answer).
    QString verdict(const disc::Table& t, int piste) const;
    // The disc open, the drive or image it is in, and what is known of it (null: nothing).
    std::shared_ptr<const disc::Table> table() const { return table_; }
    QString entree() const { return entree_; }
    std::shared_ptr<const InfosDisque> infos() const { return infos_; }
    // MusicBrainz's disc ID of the disc open and its page to add it; empty without audio.
    QString discId() const { return discId_; }
    QString soumission() const;
    // The cached front cover of the disc open; empty when there is none.
    QString pochette() const;
    // The window showed that online cover: it is not offered again.
    void pochetteMontree(const QString& fichier) { pochetteMontree_ = fichier; }

  signals:
    // Titles, cover or a verdict of the disc open changed.
    void change();
    // The disc open is another: what was told of the drive it was in no longer holds.
    void quitte(const QString& entree);
    // A front cover arrived after "Play".
    void pochetteArrivee(const QString& fichier);

  private:
    bool memeDisque(const disc::Table& t) const;
    void nouvelles(const std::shared_ptr<const InfosDisque>& infos);
    void reponseAccurateRip(const disc::IdentifiantsAccurateRip& disque,
                            const std::shared_ptr<const InfosAccurateRip>& reponse);
    void pisteVerifiee(int piste, quint32 v1, quint32 v2, platform::ReadOffset decalage);
    void decalageTrouve(const platform::DriveIdentity& lecteur, int n);
    // Tells the engine the offset of the drive open, once known.
    void regler(const platform::CdSnapshot& s);

    InfosDisques& service_;
    platform::CdEngine* moteur_;
    std::shared_ptr<const disc::Table> table_;
    QString entree_;
    bool image_ = false;
    QString discId_;
    QString soumission_;
    std::shared_ptr<const disc::IdentifiantsDisque> ids_ =
        std::make_shared<const disc::IdentifiantsDisque>();
    std::shared_ptr<const InfosDisque> infos_;
    std::shared_ptr<const InfosAccurateRip> accurateRip_;
    struct Sommes {
        quint32 v1, v2;
        platform::ReadOffset decalage;
    };
    std::map<int, Sommes> sommes_; // by track number
    QString pochetteMontree_;      // the online cover last shown
};

} // namespace online
