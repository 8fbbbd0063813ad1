#pragma once
// Keeping a disc: what the databases know of it and the drive's offset gathered, the album's
// folder named, the copy engine run, then its cue sheet, cover and log written beside the
// files. The window's menu and `vorlak --copy` both run it; it lives on the thread that
// made it and tells what it does by signals.
#include "disc/Identifiants.h"
#include "disc/Table.h"
#include "platform/CdEngine.h"
#include "player/Copie.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <thread>

namespace online {
class InfosDisques;
struct InfosDisque;
struct InfosAccurateRip;
class ListeDecalages;
} // namespace online

namespace app {

// The folder copies go to when none is named: the user's music folder.
QString dossierDesCopies();

class CopieDisque : public QObject {
    Q_OBJECT
  public:
    // `entree`: an image's path or a drive's device; `racine`: the folder the album's
    // folder is made in.
    CopieDisque(online::InfosDisques& infos, QString entree, QString racine,
                QObject* parent = nullptr);
    ~CopieDisque() override;

    // Opens the disc and asks the databases (waiting a few seconds at most), then copies.
    void demarrer();
    // Stops the copy: the track being copied is removed, those done are kept.
    void annuler();

    bool finie() const { return finie_; }
    // Once finished: 0 every track accurate or read the same twice, 1 a track differs from
    // AccurateRip's copies, 2 a sector never read the same twice, the disc cannot be read or
    // the files cannot be written (erreur() tells why).
    int statut() const { return statut_; }
    QString erreur() const { return erreur_; }
    // The album's name as the files name it; known once the copy has started.
    QString album() const { return album_; }
    QString dossier() const { return dossier_; }
    // The log's text, and its table of tracks.
    QString journal() const { return journal_; }
    QString tableau() const { return tableau_; }

  signals:
    void progres(player::ProgresCopie etat);
    void finished();

  private:
    void ouvert(bool ok, const disc::Table& table, const platform::DriveIdentity& lecteur);
    void attendreReponses();
    void lancer();
    void terminer();
    void echouer(const QString& raison);
    bool reponsesVenues() const;

    online::InfosDisques& infos_;
    QString entree_, racine_;
    std::unique_ptr<player::Disque> disque_;
    std::thread ouverture_; // opens the disc
    disc::Table table_;
    disc::IdentifiantsDisque ids_;
    platform::DriveIdentity lecteur_;
    std::shared_ptr<const online::InfosDisque> disqueInfos_;
    std::shared_ptr<const online::InfosAccurateRip> accurateRip_;
    std::shared_ptr<const online::ListeDecalages> decalages_;
    bool mbConclu_ = false;
    platform::ReadOffset decalage_;
    player::ParametresCopie parametres_;
    std::unique_ptr<player::Copie> copie_;
    QTimer tic_;
    qint64 limite_ = 0;
    bool annulee_ = false;
    bool finie_ = false;
    int statut_ = 2;
    QString erreur_, album_, dossier_, journal_, tableau_, nomJournal_;
};

class Main;

// The copy's small window: the album, the track being read, how far, the re-reads so far, and
// Cancel (Close once done). Not modal: the main window and the player go on meanwhile.
class DialogueCopie : public QDialog {
    Q_OBJECT
  public:
    DialogueCopie(online::InfosDisques& infos, const QString& entree, const QString& racine,
                  QWidget* parent = nullptr);
    CopieDisque& copie() { return copie_; }

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    CopieDisque copie_;
    QLabel* album_;
    QLabel* piste_;
    QProgressBar* barre_;
    QLabel* relectures_;
    QPushButton* bouton_;
};

// Fichier > Copier le disque…: copies the disc open in the player, one copy at a time; a disc
// playing in the drive it copies stops first.
void mnuCopier_Click(Main& m);

// vorlak --copy: copies the disc under `dossier` (the music folder when empty), a progress
// bar on `progres` when given, the log's table on `sortie`. Returns the exit status.
int copierDisque(const QString& entree, const QString& dossier, std::FILE* sortie,
                 std::FILE* progres);

} // namespace app
