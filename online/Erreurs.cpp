#include "online/Erreurs.h"
#include "online/Rapport.h"
#include "platform/Services.h"
#include "settings/Langue.h"

namespace online {

void GererErreur(int identifier) {
    platform::ErrorState& err = platform::Err();
    if (err.number != 0) {
        // Each call keeps its own copy: a nested report must not change this one.
        const platform::ErrorState e = err;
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
        const int answer = box ? box->show(prompt, platform::Mb::Critical | platform::Mb::YesNo,
                                           titre + QStringLiteral(" [BUG]"))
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

} // namespace online
