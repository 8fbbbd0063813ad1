#include "desktop/Volume.h"
#include "app/Main.h"
#include "platform/Services.h"
#include "settings/Conversions.h"
#include "settings/Reglages.h"

#include <cmath>
#include <pulse/volume.h>

namespace desktop {

bool ReglerVolume(qint32 level) {
    if (level < 0 || level > 100)
        return false;
    platform::Mixer* mixer = platform::sys().mixer;
    if (!mixer)
        return false;
    // Nearest whole value, a tie going to the even one (the default rounding mode).
    const double value = std::nearbyint(double(level) * double(PA_VOLUME_NORM) / 100.0);
    return mixer->setVolume(static_cast<quint32>(value));
}

void EtapeVolume(app::Main& m) {
    // A changed text runs the change handler first, which bounds and applies it.
    m.txtvolume->setText(settings::Texte(settings::Reglages.Volume));
    ReglerVolume(settings::EntierLong(m.txtvolume->text()));
}

void txtvolume_Change(app::Main& m) {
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

void BoutonVolume(app::Main& m, int direction, int shift) {
    const int step = shift == 1 ? 1 : 5; // Shift alone steps by one
    m.txtvolume->setText(
        settings::Texte(settings::NombreEnTete(m.txtvolume->text()) + direction * step));
}

} // namespace desktop
