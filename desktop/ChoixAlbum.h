#pragma once
// The album chooser of the Options menu: the releases that hold the disc open, as MusicBrainz
// knows them, the one shown selected. The one chosen is remembered for the disc. For a disc
// MusicBrainz does not know, a button opens its page that adds the disc.
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace app {
class Main;
}

namespace desktop {

class ChoixAlbum : public QWidget {
    Q_OBJECT
  public:
    explicit ChoixAlbum(app::Main& main);
    ~ChoixAlbum() override;

    // Caption, texts and the releases of the disc open (errors under their identifier); again
    // whenever what is known of the disc changes.
    void Load();

    QLabel* Label1 = nullptr;
    QTreeWidget* List1 = nullptr;
    QPushButton* Command1 = nullptr; // choose the selected release
    QPushButton* Command2 = nullptr; // MusicBrainz's page to add the disc

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void Command1_Click();
    void Command2_Click();
    void oublier();

    QPointer<app::Main> main_;
    QString discId_; // of the releases listed
};

// The Options menu's "Album…": shows the chooser, loading it when it is not open.
void mnuAlbum_Click(app::Main& m);

} // namespace desktop
