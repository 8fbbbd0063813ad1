#pragma once
#include "desktop/CommandesLecteur.h"
#include "platform/CdDevice.h"
#include "platform/Ui.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <memory>

namespace settings {
class Langueform;
}
namespace platform {
class DriveWatcher;
}
namespace desktop {
class Apropos2;
class ChoixAlbum;
class Mpris;
} // namespace desktop
namespace online {
class DisqueOuvert;
class InfosDisques;
} // namespace online

namespace app {

class EnLigne;

// The main window: creating it starts the program, unloading it ends the program.
class Main : public QMainWindow, private desktop::CommandesLecteur {
    Q_OBJECT
  public:
    // Outer heights in twips: the client height plus the caption, menu bar and border.
    static constexpr int NonClientTwips = 780;
    static constexpr int CollapsedHeight = 1845;
    static constexpr int ExpandedHeight = 5850;

    Main();
    ~Main() override;

    // The load event: the start-up stages.
    void Load();
    // Shows the window centred on the screen.
    void showCentred();
    // Shows one of the program's small windows in front, first placed over the main window.
    void showDialog(QWidget* dialog, bool place);

    // Public routines for the other windows.
    void LettreCDROM();
    void langue();

    // Lists drive-list entries (already checked) that are not listed yet and picks the first
    // as the user does, unless told only to list them.
    void ouvrirDisques(const QStringList& entrees, bool choisir = true);
    // DISCs as a drop or another copy gives them (paths, file:// or cdda:// addresses): each is
    // checked as on the command line, a refusal told on standard error, the rest opened.
    void ouvrirArguments(const QStringList& arguments, bool choisir = true);
    // The text a menu or menu item was built with, before any language file.
    static QString texteInitial(const QObject* menuOrItem);

    // Outer height in twips.
    int Height() const;
    void setHeight(int twips);
    // 0 normal, 1 minimised.
    int WindowState() const;
    void setWindowState(int state);

    bool endedAtOnce() const { return endedAtOnce_; }
    void markEndedAtOnce() { endedAtOnce_ = true; }
    bool isUnloaded() const { return unloaded_; }

    // Loaded dialogs, owned by the main window's lifetime.
    QPointer<settings::Langueform> langueform;
    QPointer<desktop::Apropos2> apropos;
    QPointer<desktop::ChoixAlbum> album;
    QPointer<QDialog> copie; // the disc's copy under way
    // The media controls' service on the session bus; null without a bus.
    desktop::Mpris* mpris = nullptr;
    // Drives coming and going and their discs changing; null when the system tells nothing.
    platform::DriveWatcher* lecteurs = nullptr;
    // Titles, covers and AccurateRip's checksums from the Internet, and what is known of the
    // disc open.
    online::InfosDisques* infosDisques = nullptr;
    online::DisqueOuvert* disqueOuvert = nullptr;
    EnLigne* enLigne = nullptr;

    // The controls, named as in the window model.
    platform::CdDevice* test = nullptr;
    platform::MouseDownButton* volp = nullptr;
    platform::MouseDownButton* volm = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* Command6 = nullptr;
    QPushButton* Command7 = nullptr;
    QComboBox* cbchoix = nullptr;
    QLineEdit* txtvolume = nullptr;
    QWidget* Pichook = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    platform::ClickableLabel* Imgcdaud = nullptr;
    QLabel* lblvol = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    QMenu* mnuFichier = nullptr;
    QAction* mnureduire = nullptr;
    QAction* tiret = nullptr;
    QAction* mnuCopier = nullptr;
    QAction* mnuQuitter = nullptr;
    QMenu* mnuOption = nullptr;
    QAction* mnuLangue = nullptr;
    QAction* mnuOptUpd = nullptr;
    QAction* mnuAlbum = nullptr;
    QAction* mnuInternet = nullptr;
    QMenu* mnuAide = nullptr;
    QAction* mnuAstuce = nullptr;
    QAction* tiret3 = nullptr;
    QAction* mnuUpd = nullptr;
    QAction* tiret2 = nullptr;
    QAction* mnuApropos = nullptr;

    // The transport buttons' handlers (Lecture, Stop, <<, >>, ||, Ejecter), each under its
    // error identifier; the media controls run them too.
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();

    // The tray's messages arrive here as the icon window's mouse-down (X in twips).
    void Pichook_MouseDown(int button, int shift, double x, double y);

  signals:
    // The unload has run: the program ends.
    void unloaded();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    // What the media controls ask: the same handlers as the buttons and menu.
    void executer(Commande c) override;
    void allerA(int piste) override;
    void chercher(int piste, qint64 trame) override;
    void appliquerOrdre() override;
    void montrer();
    void ouvrir(const QStringList& disques, bool jouer) override {
        ouvrirArguments(disques, jouer);
    }
    platform::CdSnapshot maintenant() const override;

    void buildControls();
    void buildMenus();
    void connectHandlers();
    void unloadForms();
    void surveillerLecteurs();
    void centre();

    std::unique_ptr<platform::CdDevice> device_;
    QWidget* client_ = nullptr;
    int clientHeightPx_ = 0;
    bool unloading_ = false;
    bool unloaded_ = false;
    bool endedAtOnce_ = false;
};

} // namespace app
