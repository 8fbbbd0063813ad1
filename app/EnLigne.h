#pragma once
// What the online databases know of the disc open, kept for the window and the media
// controls: its titles and cover, AccurateRip's answer and the verdicts of the tracks heard
// whole. Everything arrives in the background; nothing here waits.
#include "online/InfosDisques.h"
#include "platform/CdEngine.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace app {

class Main;

class EnLigne : public QObject {
    Q_OBJECT
  public:
    EnLigne(Main& m, online::InfosDisques& service);

    // Once the settings are read: the switch as they say, and the disc open asked about.
    void demarrer();
    // The Options menu's switch: off, nothing is asked and nothing known is shown.
    void basculer(bool on);

    // The disc the engine tells: asked about when it is another one (true then).
    bool suivre(const platform::CdSnapshot& s);

    // What to show of a track of that disc (CD-Text first, then MusicBrainz).
    online::Affichage affichage(const disc::Table& t, int piste) const;
    // AccurateRip's verdict on a track of that disc heard whole, in the chosen language;
    // empty when there is none (not heard whole, or no answer).
    QString verdict(const disc::Table& t, int piste) const;

    // The disc open, and what is known of it (null: nothing).
    std::shared_ptr<const disc::Table> table() const { return table_; }
    std::shared_ptr<const online::InfosDisque> infos() const { return infos_; }
    // MusicBrainz's disc ID of the disc open and its page to add it; empty without audio.
    QString discId() const { return discId_; }
    QString soumission() const;
    // The cached front cover of the disc open; empty when there is none.
    QString pochette() const;

  signals:
    // Titles, cover or a verdict of the disc open changed.
    void change();

  private:
    bool memeDisque(const disc::Table& t) const;
    void demander();
    void nouvelles(const std::shared_ptr<const online::InfosDisque>& infos);
    void reponseAccurateRip(const disc::IdentifiantsAccurateRip& disque,
                            const std::shared_ptr<const online::InfosAccurateRip>& reponse);
    void pisteVerifiee(int piste, quint32 v1, quint32 v2);
    // The drive list's text of the disc's entry, the labels' tooltips, the listeners.
    void rafraichir();
    void decrireEntree(const QString& entree, bool connu);

    Main& main_;
    online::InfosDisques& service_;
    std::shared_ptr<const disc::Table> table_;
    QString entree_; // the drive or image it is in
    bool image_ = false;
    QString discId_;
    QString soumission_;
    std::optional<disc::IdentifiantsAccurateRip> ids_;
    std::shared_ptr<const online::InfosDisque> infos_;
    std::shared_ptr<const online::InfosAccurateRip> accurateRip_;
    std::map<int, std::pair<quint32, quint32>> sommes_; // by track number: v1, v2
    QString pochetteMontree_;                           // the online cover last shown
    QSet<QString> decrites_;                            // entries whose disc the drive list tells
};

} // namespace app
