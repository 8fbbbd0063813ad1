#include "settings/Langue.h"
#include "platform/Services.h"
#include "settings/Fonctions.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace settings {

QString FichierLangue;

QString CheminLangue(const QString& name) {
    // The name comes from the settings file: it must not reach outside "Langues".
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")))
        return {};
    return platform::programPath() + QStringLiteral("/Langues/") + name + QStringLiteral(".lng");
}

void ChoisirLangue(const QString& name) {
    FichierLangue = CheminLangue(name);
    SuivreLangueQt();
}

QString CodeLangue(const QString& fichier) {
    const QString code =
        LireIni(fichier, QStringLiteral("Brumo - Vorlak - Langue"), QStringLiteral("Code"))
            .trimmed()
            .toLower();
    if (!code.isEmpty())
        return code;
    static const std::pair<const char*, const char*> livres[] = {
        {"Francais", "fr"}, {"English", "en"}, {"Deutsch", "de"}, {"Espanol", "es"}};
    const QString nom = QFileInfo(fichier).completeBaseName();
    for (const auto& [langue, c] : livres)
        if (nom.compare(QLatin1String(langue), Qt::CaseInsensitive) == 0)
            return QLatin1String(c);
    return QStringLiteral("en");
}

void SuivreLangueQt() {
    static std::unique_ptr<QTranslator> traducteur;
    static QString charge = QStringLiteral("en");
    const QString code = CodeLangue(FichierLangue);
    if (code == charge || !QCoreApplication::instance())
        return;
    if (traducteur) {
        QCoreApplication::removeTranslator(traducteur.get());
        traducteur.reset();
    }
    charge = code;
    // Qt's texts are English in the library itself: a language without a translation, or a
    // code that names none, leaves them English.
    auto t = std::make_unique<QTranslator>();
    if (code != QLatin1String("en") &&
        t->load(QStringLiteral("qtbase_") + code,
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t.get());
        traducteur = std::move(t);
    }
}

QString DevelopperCrlf(QString text) {
    return text.replace(QLatin1String("%CRLF%"), QLatin1String("\r\n"), Qt::CaseSensitive);
}

namespace {

// The texts read from the language file, kept while the file stays as it was: the time label
// asks for its word every second. File times are coarser than the writes they might miss, so
// a file changed within the last two seconds is read anew at every call.
struct TextesLus {
    QString fichier;
    struct stat etat {};
    QHash<QString, QString> textes; // "section" NUL "key"
};

bool memeFichier(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::mutex mTextesLus;
TextesLus textesLus;

} // namespace

QString TexteLangue(const QString& section, const QString& key) {
    struct stat etat {};
    const bool present = ::stat(QFile::encodeName(FichierLangue).constData(), &etat) == 0;
    const time_t avant = ::time(nullptr) - 2;
    const bool stable = present && S_ISREG(etat.st_mode) && etat.st_mtim.tv_sec < avant &&
                        etat.st_ctim.tv_sec < avant;
    const QString cle = section + QChar(0) + key;
    {
        std::lock_guard<std::mutex> g(mTextesLus);
        TextesLus& t = textesLus;
        if (!stable || t.fichier != FichierLangue || !memeFichier(t.etat, etat))
            t = {FichierLangue, etat, {}};
        else if (const auto lu = t.textes.constFind(cle); lu != t.textes.constEnd())
            return *lu;
    }
    const QString texte = DevelopperCrlf(LireIni(FichierLangue, section, key));
    std::lock_guard<std::mutex> g(mTextesLus);
    if (stable && textesLus.fichier == FichierLangue && memeFichier(textesLus.etat, etat))
        textesLus.textes.insert(cle, texte);
    return texte;
}

QString TexteLangue(const QString& section, const QString& key, const QString& defaut) {
    const QString texte = TexteLangue(section, key);
    return texte.isEmpty() ? defaut : texte;
}

} // namespace settings
