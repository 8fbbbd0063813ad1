#pragma once
// The album chooser of the Options menu: the releases that hold the disc open, as MusicBrainz
// knows them, the one shown selected. The one chosen is remembered for the disc. For a disc
// MusicBrainz does not know, a button opens its page that adds the disc.
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace online {
class DisqueOuvert;
}

namespace desktop {

class ChoixAlbum : public QWidget {
    Q_OBJECT
  public:
    explicit ChoixAlbum(online::DisqueOuvert& disque);
    ~ChoixAlbum() override;

    // Caption, texts and the releases of the disc open (errors under their identifier); again
    // whenever what is known of the disc changes.
    void Load();

    QLabel* Label1 = nullptr;
    QTreeWidget* List1 = nullptr;
    QPushButton* Command1 = nullptr; // choose the selected release
    QPushButton* Command2 = nullptr; // MusicBrainz's page to add the disc

  signals:
    // Unloaded: shown again, the chooser is a new one.
    void dechargee();

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void Command1_Click();
    void Command2_Click();
    void oublier();

    QPointer<online::DisqueOuvert> disque_;
    bool oublie_ = false;
    QString discId_; // of the releases listed
};

} // namespace desktop
