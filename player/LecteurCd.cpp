#include "player/LecteurCd.h"
#include "player/Disque.h"

namespace player {

LecteurCd::LecteurCd(std::unique_ptr<SortieAudio> sortie, std::unique_ptr<Disque> disque)
    : moteur_(std::move(sortie), std::move(disque)) {}

void LecteurCd::execute(const QString& command) {
    if (command == QLatin1String("Open")) {
        const QString entree = entry();
        // An image checked when it was given is played from that reading.
        moteur_.open({entree, imageVerifiee(entree)});
        return;
    }
    using Commande = void (MoteurCd::*)();
    static const std::pair<QLatin1String, Commande> commandes[] = {
        {QLatin1String("Close"), &MoteurCd::close},   {QLatin1String("Play"), &MoteurCd::play},
        {QLatin1String("Stop"), &MoteurCd::stop},     {QLatin1String("Pause"), &MoteurCd::pause},
        {QLatin1String("Prev"), &MoteurCd::previous}, {QLatin1String("Next"), &MoteurCd::next},
        {QLatin1String("Eject"), &MoteurCd::eject}};
    for (const auto& [nom, commande] : commandes)
        if (command == nom)
            (moteur_.*commande)();
}

void LecteurCd::discMayHaveChanged() {
    moteur_.discMayHaveChanged();
}

qint32 LecteurCd::position() const {
    const platform::CdSnapshot s = moteur_.snapshot();
    if (!s.track)
        return 0;
    const qint64 ecart = s.frame / TramesParSecteur;
    const int minutes = int(ecart / (60 * SecteursParSeconde));
    const int secondes = int(ecart / SecteursParSeconde % 60);
    const int images = int(ecart % SecteursParSeconde);
    return qint32((s.track & 0xff) | (minutes & 0xff) << 8 | secondes << 16 | images << 24);
}

} // namespace player
