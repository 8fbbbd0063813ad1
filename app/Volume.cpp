#include "app/Volume.h"
#include "app/Main.h"
#include "desktop/Volume.h"
#include "settings/Conversions.h"
#include "settings/Reglages.h"

namespace app {

using desktop::ReglerVolume;

void EtapeVolume(Main& m) {
    // A changed text runs the change handler first, which bounds and applies it.
    m.txtvolume->setText(settings::Texte(settings::Reglages.Volume));
    ReglerVolume(settings::EntierLong(m.txtvolume->text()));
}

void txtvolume_Change(Main& m) {
    // Each setText below runs this handler again, nested, for the new text; the box is read
    // afresh after it.
    if (settings::NombreEnTete(m.txtvolume->text()) > 100)
        m.txtvolume->setText(QStringLiteral("100"));
    if (settings::NombreEnTete(m.txtvolume->text()) < 0)
        m.txtvolume->setText(QStringLiteral("0"));
    if (m.txtvolume->text().isEmpty())
        m.txtvolume->setText(QStringLiteral("0"));
    ReglerVolume(settings::EntierLong(m.txtvolume->text()));
}

void BoutonVolume(Main& m, int direction, int shift) {
    const int step = shift == 1 ? 1 : 5; // Shift alone steps by one
    m.txtvolume->setText(
        settings::Texte(settings::NombreEnTete(m.txtvolume->text()) + direction * step));
}

} // namespace app
