#pragma once
#include <QWidget>

namespace app {
class Main;
}

namespace settings {

// The language chooser: lists the language files and applies the one clicked.
class Langueform : public QWidget {
    Q_OBJECT
  public:
    explicit Langueform(app::Main& main);

  private:
    app::Main& main_;
};

// The Options menu's "Langue": shows the chooser (one instance, modeless).
void mnuLangue_Click(app::Main& m);

} // namespace settings
