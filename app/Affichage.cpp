#include "app/Affichage.h"
#include "app/Main.h"
#include "online/DisqueOuvert.h"
#include "settings/Langue.h"

namespace app {

namespace {

// The number with the leading blank of a positive number: " 3", " 12".
QString avecBlanc(quint32 n) {
    return QLatin1Char(' ') + QString::number(n);
}

// At least two digits: "04", "59", "100".
QString deuxChiffres(quint32 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString motPiste() {
    return settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Main"), QStringLiteral("Piste"));
}

} // namespace

void test_StatusUpdate(Main& m) {
    // TMSF, from the least significant byte: track, minutes, seconds, frames. The frames byte
    // is dropped as a byte, so that one of 128 or more cannot make the value negative.
    const quint32 p = static_cast<quint32>(m.test->position()) & 0xFFFFFFu;
    const quint32 seconds = p >> 16;
    const quint32 minutes = (p >> 8) & 0xFFu;
    const quint32 track = p & 0xFFu;
    // The word is looked up at each use, so that a new language shows at the next event.
    const QString piste = motPiste() + QLatin1Char(' ') + avecBlanc(track);
    m.Label1->setText(piste);
    m.setWindowTitle(QStringLiteral("Vorlak - ") + piste);
    m.Label2->setText(deuxChiffres(minutes) + QStringLiteral(" : ") + deuxChiffres(seconds));
    Infobulles(m, int(track));
}

void Infobulles(Main& m, int piste) {
    platform::CdEngine* moteur = m.test->engine();
    if (!moteur || !m.disqueOuvert)
        return;
    platform::CdSnapshot s;
    if (piste >= 0) {
        s.table = m.disqueOuvert->table();
        s.track = piste;
    } else {
        s = moteur->snapshot();
    }
    QString titre, verdict;
    if (s.table && s.heard()) {
        const online::Affichage a = m.disqueOuvert->affichage(*s.table, s.track);
        const QString artiste = a.artiste.trimmed(); // the album's when the track has none
        if (!a.titre.trimmed().isEmpty())
            titre = QString::number(a.numero ? a.numero : s.track) + QStringLiteral(". ") +
                    a.titre.trimmed() +
                    (artiste.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + artiste);
        verdict = m.disqueOuvert->verdict(*s.table, s.track);
    }
    // Asked every second: setting a tooltip sends a change event even when it is the same.
    if (m.Label1->toolTip() != titre)
        m.Label1->setToolTip(titre);
    if (m.Label2->toolTip() != verdict)
        m.Label2->setToolTip(verdict);
}

} // namespace app
