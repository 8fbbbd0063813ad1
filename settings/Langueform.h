#pragma once
#include <QListWidget>
#include <QWidget>

#include <functional>

class QLabel;

namespace settings {

// The list of the chooser: a selection made with the keys starts from the first entry, as
// nothing is current when the dialog opens.
class ListeLangues : public QListWidget {
    Q_OBJECT
  public:
    using QListWidget::QListWidget;

  protected:
    void focusInEvent(QFocusEvent* e) override;
};

// The language chooser: lists the language files and applies the one clicked. Deleted when
// closed (by a choice or the close box) and with the main window.
class Langueform : public QWidget {
    Q_OBJECT
  public:
    // `appliquer` sets the chosen language's texts on the window.
    explicit Langueform(std::function<void()> appliquer);
    ~Langueform() override;

    // The load: caption, label and the list of language files (errors under 28).
    void Load();

    QLabel* Label1 = nullptr;
    ListeLangues* List1 = nullptr;

  signals:
    // Unloaded: shown again, the chooser is a new one.
    void dechargee();

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    // The selected entry changed: applies that language (errors under 29).
    void List1_Click();
    void unload();
    void oublier(); // no longer the main window's open chooser

    std::function<void()> appliquer_;
    bool oublie_ = false;
};

} // namespace settings
