#include "online/Rapport.h"
#include "online/Telecharger.h"
#include "platform/Adresses.h"
#include "platform/Services.h"
#include "settings/Conversions.h"
#include "settings/Fonctions.h"

namespace online {

namespace {
// A query value: its Windows-1252 bytes, percent-encoded, so that no "&", "#" or line
// break in a description can cut or split the report.
QByteArray valeur(const QString& text) {
    return settings::VersAnsi(text).toPercentEncoding();
}
} // namespace

void EnvoyerRapport(const platform::ErrorState& error, int identifier) {
    const platform::ProgramInfo& p = platform::sys().program;
    const QString br = QStringLiteral("<br />");
    const QString bug = QStringLiteral("Erreur n\u00b0") + QString::number(error.number) + br +
                        QStringLiteral("Description : ") + error.description + br +
                        QStringLiteral("Source : ") + error.source + br + QStringLiteral("ID : ") +
                        QString::number(identifier) + br + QStringLiteral("Version : ") +
                        QString::number(p.major) + QLatin1Char('.') + QString::number(p.minor) +
                        QStringLiteral(".0.") + QString::number(p.revision);
    const QByteArray url = settings::VersAnsi(platform::AdresseBug()) +
                           "?acces=" + valeur(platform::CodeAcces()) +
                           "&prog=" + valeur(QStringLiteral("Zintra v2")) + "&bug=" + valeur(bug);
    // The answer is kept for the maker's support and never read; the outcome is not examined.
    TelechargerVia(url, settings::FichierEtat(QStringLiteral("erreur.txt")));
}

} // namespace online
