#include "app/Tray.h"
#include "app/Main.h"
#include "platform/Services.h"
#include "platform/Ui.h"

namespace app {

namespace {

// The tip member holds 64 characters with its closing NUL.
constexpr int LongueurInfobulle = 63;

// Mouse messages of the icon.
constexpr int RelacheGauche = 514;
constexpr int DoubleClicGauche = 515;
constexpr int RelacheDroit = 517;

void Restaurer(Main& m) {
    m.setWindowState(0);
    m.show();
    if (platform::Tray* tray = platform::sys().tray)
        tray->remove();
}

} // namespace

void Masquer(Main& m) {
    // The tip is the caption of this moment: the icon is never updated afterwards.
    const QString tip = m.windowTitle().left(LongueurInfobulle);
    platform::Tray* tray = platform::sys().tray;
    if (!tray || !tray->add(m.windowIcon(), tip)) {
        // Without an icon nothing could bring a hidden window back: it stays reachable
        // from the taskbar instead.
        if (m.WindowState() != 1)
            m.setWindowState(1);
        return;
    }
    m.hide();
}

void Main_Resize(Main& m) {
    if (m.WindowState() == 1)
        Masquer(m);
}

void Pichook_MouseDown(Main& m, int, int, double x, double) {
    const double message = x / platform::TwipsPerPixel;
    if (message == RelacheGauche) {
        if (platform::Desktop* desktop = platform::sys().desktop)
            desktop->raiseWindow(m.windowTitle());
    } else if (message == DoubleClicGauche || message == RelacheDroit) {
        Restaurer(m);
    }
}

} // namespace app
