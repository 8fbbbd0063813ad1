#include "online/Erreurs.h"
#include "online/Rapport.h"
#include "platform/Services.h"
#include "settings/Langue.h"

namespace online {

QString DescriptionErreur(int number) {
    // Numbers the run-time has no description of share one text.
    const QString standard = platform::standardDescription(number);
    const bool propre = standard != platform::standardDescription(0);
    return settings::TexteLangue(QStringLiteral("Brumo - Zintra - Erreurs"),
                                 propre ? QStringLiteral("Erreur") + QString::number(number)
                                        : QStringLiteral("ErreurAutre"),
                                 standard);
}

void GererErreur(int identifier) {
    platform::ErrorState& err = platform::Err();
    if (err.number != 0) {
        // Each call keeps its own copy: a nested report must not change this one.
        platform::ErrorState e = err;
        // A standard description is told in the user's language, in the box and the report.
        if (e.description == platform::standardDescription(e.number))
            e.description = DescriptionErreur(e.number);
        settings::SuivreLangueQt();
        const QString section = QStringLiteral("Brumo - Zintra - Main");
        auto texte = [&](const char* key) {
            return settings::TexteLangue(section, QLatin1String(key));
        };
        const QString bug1 = texte("Bug1"), bug2 = texte("Bug2"), bug3 = texte("Bug3"),
                      bug4 = texte("Bug4"), bug5 = texte("Bug5"), titre = texte("MsgErreur");
        const QString crlf = QStringLiteral("\r\n");
        const QString prompt = bug1 + QString::number(e.number) + crlf + bug2 + e.description +
                               crlf + bug3 + e.source + crlf + QStringLiteral("ID : ") +
                               QString::number(identifier) + crlf + bug4 + crlf + crlf + bug5;
        platform::MessageBox* box = platform::sys().messageBox;
        // The detail (a path) helps the user but stays on this machine: not in the report.
        const int answer =
            box ? box->showWithDetail(prompt, platform::Mb::Critical | platform::Mb::YesNo,
                                      titre + QStringLiteral(" [BUG]"), e.detail)
                : platform::Mb::No;
        if (answer == platform::Mb::Yes) {
            try {
                EnvoyerRapport(e, identifier);
            } catch (...) {
                // A report that cannot clean up after itself must not end the program.
            }
        }
    }
    platform::Err().clear();
}

void installerGererErreur() {
    platform::installerRapporteur(&GererErreur);
}

} // namespace online
