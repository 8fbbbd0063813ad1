#include "online/InfosDisques.h"

#include <QDir>
#include <QStandardPaths>

namespace online {

// Nothing is looked up yet: every disc is unknown.
class InfosDisques::Prive {
  public:
    bool actif = true;
};

Verdict juger(const InfosAccurateRip&, int, uint32_t, uint32_t) {
    return {};
}

Affichage afficher(const disc::Table&, const InfosDisque*, int piste) {
    Affichage a;
    a.numero = piste;
    return a;
}

InfosDisques::InfosDisques(QObject* parent) : QObject(parent), d(std::make_unique<Prive>()) {}
InfosDisques::~InfosDisques() = default;

bool InfosDisques::actif() const {
    return d->actif;
}
void InfosDisques::setActif(bool on) {
    d->actif = on;
}
std::shared_ptr<const InfosDisque> InfosDisques::demander(const disc::Table&) {
    return nullptr;
}
std::shared_ptr<const InfosAccurateRip> InfosDisques::demanderAccurateRip(const disc::Table&) {
    return nullptr;
}
void InfosDisques::choisir(const QString&, const QString&) {}
void InfosDisques::arreter() {}

QString InfosDisques::dossierCache() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/vorlak");
}

} // namespace online
