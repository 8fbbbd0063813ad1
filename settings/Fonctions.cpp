#include "settings/Fonctions.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "settings/Conversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace settings {

namespace {

struct FermerDossier {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Dossier = std::unique_ptr<DIR, FermerDossier>;

bool estNumerique(const char* name) {
    if (!*name)
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

} // namespace

bool FichierExiste(const QString& path) {
    try {
        if (path.isEmpty() || path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?')))
            return false;
        const QFileInfo fi(path);
        // Hidden: the name begins with "."; system: anything that is not a plain file.
        return fi.exists() && fi.isFile() && !fi.fileName().startsWith(QLatin1Char('.'));
    } catch (...) {
        return false;
    }
}

bool FichierOccupe(const QString& path) {
    bool result = false;
    platform::Gerer(Id::FichierOccupe, [&] {
        struct stat target {};
        if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &target) != 0 ||
            !S_ISREG(target.st_mode))
            return;
        // Nothing is opened: the other processes' open files are compared by device and inode.
        const QByteArray self = QByteArray::number(::getpid());
        const Dossier proc(::opendir("/proc"));
        if (!proc)
            return;
        while (const dirent* p = ::readdir(proc.get())) {
            if (!estNumerique(p->d_name) || self == p->d_name)
                continue;
            const QByteArray fdDir = QByteArrayLiteral("/proc/") + p->d_name + "/fd";
            const Dossier fds(::opendir(fdDir.constData()));
            if (!fds)
                continue; // another user's process, or one that has just ended
            while (const dirent* f = ::readdir(fds.get())) {
                if (f->d_name[0] == '.')
                    continue;
                struct stat st {};
                const QByteArray link = fdDir + '/' + f->d_name;
                if (::stat(link.constData(), &st) == 0 && st.st_dev == target.st_dev &&
                    st.st_ino == target.st_ino) {
                    result = true;
                    return;
                }
            }
        }
    });
    return result;
}

QString LireFichier(const QString& path) {
    QString text;
    platform::Gerer(Id::LireFichier, [&] {
        // Only plain files: a pipe or a device would never end.
        if (!QFileInfo(path).isFile())
            platform::raise(platform::ErrNum::FileNotFound, path);
        QFile file(path); // closed before any report, on every path
        if (!file.open(QIODevice::ReadOnly))
            platform::raise(platform::ErrNum::PermissionDenied, path);
        char block[1024];
        for (;;) {
            const qint64 n = file.read(block, sizeof block);
            if (n < 0)
                platform::raise(platform::ErrNum::DeviceIO, path);
            if (n == 0)
                break;
            text += DepuisAnsi(QByteArray(block, static_cast<qsizetype>(n)));
        }
    });
    return text;
}

QString DossierXdg(const char* variable, const QString& defaut) {
    QString dir = qEnvironmentVariable(variable);
    if (dir.isEmpty() || !dir.startsWith(QLatin1Char('/')))
        dir = QDir::homePath() + QLatin1Char('/') + defaut;
    while (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir + QLatin1Char('/'); // exactly one separator, "/" for the root
}

QString DossierSpecial(int folder) {
    QString result;
    platform::Gerer(Id::DossierSpecial, [&] {
        if (folder == CSIDL_APPDATA)
            result = DossierXdg("XDG_CONFIG_HOME", QStringLiteral(".config"));
    });
    return result;
}

QString FichierEtat(const QString& name) {
    const QString dir =
        DossierXdg("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("vorlak/");
    // Private to the user, as the XDG rule asks; a folder that cannot be made shows when the
    // file is written.
    std::error_code ignored;
    const std::filesystem::path native = QFile::encodeName(dir).toStdString();
    if (std::filesystem::create_directories(native, ignored))
        std::filesystem::permissions(native, std::filesystem::perms::owner_all, ignored);
    return dir + name;
}

namespace {

// Blanks around names and values; line ends are handled apart.
bool blanc(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A;
}

// Reads INI text as the platform reader does: names compared without regard to case, blanks
// around names and values dropped, one pair of enclosing quotes dropped, values cut to 1023
// characters. It is fed the file in blocks and keeps only a bounded part of each line, so
// that a file of any size or content costs little memory.
class LecteurIni {
  public:
    LecteurIni(QString section, QString key) : section_(std::move(section)), key_(std::move(key)) {}

    // Takes the next piece of text; true once the answer is known.
    bool lire(QStringView text) {
        for (QChar c : text) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                if (finDeLigne())
                    return true;
            } else {
                caractere(c);
            }
        }
        return false;
    }
    // The end of the file ends its last line too.
    void fin() { finDeLigne(); }

    QString resultat;

  private:
    enum class Etat { Debut, Entete, Nom, Valeur, Ignorer };

    static constexpr qsizetype MaxNom = 4096;    // longer names match nothing asked for
    static constexpr qsizetype MaxValeur = 1025; // 1023 characters and a pair of quotes

    void caractere(QChar c) {
        switch (etat_) {
        case Etat::Debut:
            if (blanc(c))
                return;
            if (c == QLatin1Char('[')) {
                etat_ = Etat::Entete;
                texte_.clear();
                longueur_ = 0;
                dernier_ = -1;
                crochet_ = -1;
                finNom_ = -1;
                return;
            }
            if (!dansSection_) {
                etat_ = Etat::Ignorer;
                return;
            }
            etat_ = Etat::Nom;
            texte_.clear();
            longueur_ = 0;
            dernier_ = -1;
            caractere(c);
            return;
        case Etat::Entete:
            // The name runs from the first non-blank to the last "]" of the line.
            if (longueur_ == 0 && blanc(c))
                return;
            if (c == QLatin1Char(']')) {
                crochet_ = longueur_;
                finNom_ = dernier_;
            }
            if (!blanc(c))
                dernier_ = longueur_;
            garder(c, MaxNom);
            return;
        case Etat::Nom:
            if (c == QLatin1Char('=')) {
                etat_ = nomVoulu() ? Etat::Valeur : Etat::Ignorer;
                texte_.clear();
                longueur_ = 0;
                dernier_ = -1;
                return;
            }
            if (!blanc(c))
                dernier_ = longueur_;
            garder(c, MaxNom);
            return;
        case Etat::Valeur:
            if (longueur_ == 0 && blanc(c))
                return;
            if (!blanc(c)) {
                dernier_ = longueur_;
                derniereLettre_ = c;
            }
            garder(c, MaxValeur);
            return;
        case Etat::Ignorer:
            return;
        }
    }

    void garder(QChar c, qsizetype max) {
        if (texte_.size() < max)
            texte_ += c;
        ++longueur_;
    }

    // The name kept in texte_, up to the last non-blank, equals the key asked for.
    bool nomVoulu() const {
        return dernier_ >= 0 && dernier_ < texte_.size() &&
               QStringView(texte_).left(dernier_ + 1).compare(key_, Qt::CaseInsensitive) == 0;
    }

    bool finDeLigne() {
        const Etat etat = etat_;
        etat_ = Etat::Debut;
        if (etat == Etat::Entete) {
            if (crochet_ < 0)
                return false; // no "]": a line of no key
            if (dansSection_)
                return true; // the first section of that name has ended without the key
            const QStringView nom = QStringView(texte_).left(finNom_ + 1);
            dansSection_ =
                finNom_ < texte_.size() && nom.compare(section_, Qt::CaseInsensitive) == 0;
            return false;
        }
        if (etat != Etat::Valeur)
            return false;
        // The first key of that name in the section gives the answer.
        const qsizetype longueur = dernier_ + 1; // without the trailing blanks
        QStringView v(texte_);
        const QChar premier = longueur > 0 ? v[0] : QChar();
        if (longueur >= 2 && (premier == QLatin1Char('"') || premier == QLatin1Char('\'')) &&
            derniereLettre_ == premier)
            v = v.mid(1, std::min<qsizetype>(longueur - 2, 1023));
        else
            v = v.left(std::min<qsizetype>(longueur, 1023));
        const qsizetype nul = v.indexOf(QChar(0)); // the platform's texts end at a NUL
        resultat = (nul < 0 ? v : v.left(nul)).toString();
        return true;
    }

    const QString section_;
    const QString key_;
    Etat etat_ = Etat::Debut;
    bool dansSection_ = false;
    QString texte_;          // the kept part of the current header, name or value
    qsizetype longueur_ = 0; // its full length, kept or not
    qsizetype dernier_ = -1; // index of its last non-blank character
    qsizetype crochet_ = -1; // header: index of the last "]"
    qsizetype finNom_ = -1;  // header: index of the last non-blank before that "]"
    QChar derniereLettre_;
};

QString sansBlancs(const QString& s) {
    qsizetype from = 0, to = s.size();
    while (from < to && blanc(s[from]))
        ++from;
    while (to > from && blanc(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

} // namespace

QString LireIni(const QString& file, const QString& section, const QString& key) {
    QString result;
    platform::Gerer(Id::LireIni, [&] {
        const QString wantedSection = sansBlancs(section);
        const QString wantedKey = sansBlancs(key);
        if (wantedSection.isEmpty() || wantedKey.isEmpty() || !QFileInfo(file).isFile())
            return;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return;
        LecteurIni reader(wantedSection, wantedKey);
        QByteArray block(64 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 n = f.read(block.data(), block.size());
            if (n <= 0) {
                reader.fin();
                break;
            }
            if (reader.lire(DepuisAnsi(block.left(static_cast<qsizetype>(n)))))
                break;
        }
        result = reader.resultat;
    });
    return result;
}

} // namespace settings
