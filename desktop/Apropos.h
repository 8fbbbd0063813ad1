#pragma once
#include <QWidget>

namespace app {
class Main;
}

namespace desktop {

// The About box.
class Apropos2 : public QWidget {
    Q_OBJECT
  public:
    Apropos2();
};

// The help menu's About item: shows the one About box (modeless).
void mnuApropos_Click(app::Main& m);
// Opens the help page when it exists (the body of the help menu item).
void Aide();
// The help menu item's click as a whole, as the cover picture runs it.
void mnuAstuce_Click();

} // namespace desktop
