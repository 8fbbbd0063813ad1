#pragma once
#include "platform/Ui.h"

#include <QLabel>
#include <QWidget>

namespace desktop {

// The maker's product page and mail address (the web site is platform::SiteEditeur).
QString AdressePageProduit();
QString AdresseMail();

// The About box: picture, title, version, description and three links.
class Apropos2 : public QWidget {
    Q_OBJECT
  public:
    Apropos2();

    // Fills the caption and the labels (reports under its own identifier).
    void Load();
    // Closed by its close box: unloaded, even before it is deleted.
    bool isUnloaded() const { return unloaded_; }

    QLabel* Image1 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    platform::ClickableLabel* Label4 = nullptr;
    platform::ClickableLabel* Label13 = nullptr;
    platform::ClickableLabel* Label14 = nullptr;

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    bool unloaded_ = false;
};

// Opens the help page when it exists (the body of the help menu item).
void Aide();

// Opens an address (or a local file) with the desktop's handler; when nothing can open it,
// a box in the chosen language gives the address to copy. Errors of that later box go to
// the identifier of the handler that asked.
void Ouvrir(const QString& address, int identifier);

// The help page of the active language: "Aide/" and the language file's name with ".html",
// or "Aide/index.html" for a language with no page of its own.
QString PageAide();
// The help menu item's click as a whole, as the cover picture runs it.
void mnuAstuce_Click();

} // namespace desktop
