#include "online/Telecharger.h"

namespace online {

bool Telecharger(const QByteArray&, const QString&) { return false; }

} // namespace online
