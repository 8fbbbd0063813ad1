#pragma once
// The window's side of what the online databases know of the disc open: the drive list's
// text of the disc's entry, the labels' tooltips, the cover that arrives after "Play" and the
// Options menu's switch.
#include "online/DisqueOuvert.h"

#include <QObject>
#include <QSet>
#include <QString>

namespace app {

class Main;

class EnLigne : public QObject {
    Q_OBJECT
  public:
    EnLigne(Main& m, online::DisqueOuvert& disque);

    // Once the settings are read: the switch as they say, and the disc open asked about.
    void demarrer();
    // The Options menu's switch: off, nothing is asked and nothing known is shown.
    void basculer(bool on);

  private:
    void rafraichir();
    void decrireEntree(const QString& entree, bool connu);

    Main& main_;
    online::DisqueOuvert& disque_;
    QSet<QString> decrites_; // entries whose disc the drive list tells
};

} // namespace app
