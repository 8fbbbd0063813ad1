#include "online/MiseAJour.h"
#include "online/Telecharger.h"
#include "platform/Adresses.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "platform/Services.h"
#include "settings/Conversions.h"
#include "settings/Fonctions.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <chrono>

using platform::raise;
using platform::ErrNum::FileNotFound;

namespace online {

namespace {

QString dansProgramme(const QString& name) {
    return platform::programPath() + QLatin1Char('/') + name;
}

QString texte(const char* key) {
    return settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Main"), QLatin1String(key));
}

// The text after a prefix of the given length; a shorter text is an invalid argument.
QString apres(const QString& text, qsizetype prefix) {
    if (text.size() < prefix)
        raise(platform::ErrNum::InvalidArgument, text);
    return text.mid(prefix);
}

// Reads a text file line by line, as the program's text files are written: a line ends at
// a carriage return and line feed (a lone one of either is taken as an end as well), and an
// end at the very end of the file starts no further line.
class Lignes {
  public:
    explicit Lignes(const QString& path) : file_(path) {
        if (!QFileInfo(path).isFile())
            raise(FileNotFound, path);
        if (!file_.open(QIODevice::ReadOnly))
            raise(platform::ErrNum::PermissionDenied, path);
    }

    // False at the end of the file.
    bool suivante(QString& ligne) {
        QByteArray octets;
        int c = prochain();
        if (c < 0)
            return false;
        while (c >= 0 && c != '\r' && c != '\n') {
            octets += static_cast<char>(c);
            c = prochain();
        }
        if (c == '\r' && regarder() == '\n')
            prochain();
        ligne = settings::DepuisAnsi(octets);
        return true;
    }

  private:
    int regarder() {
        if (pos_ == tampon_.size()) {
            tampon_ = file_.read(65536);
            pos_ = 0;
            if (file_.error() != QFileDevice::NoError)
                raise(platform::ErrNum::DeviceIO, file_.fileName());
        }
        return pos_ < tampon_.size() ? static_cast<unsigned char>(tampon_[pos_]) : -1;
    }
    int prochain() {
        const int c = regarder();
        if (c >= 0)
            ++pos_;
        return c;
    }

    QFile file_;
    QByteArray tampon_;
    qsizetype pos_ = 0;
};

void lancerUpdater(const QString& path) {
    if (!platform::sys().desktop || !platform::sys().desktop->startProgram(path))
        raise(FileNotFound, path);
}

} // namespace

QList<qint32> Version(const QString& text) {
    QList<qint32> parts;
    for (const QString& p : text.trimmed().split(QLatin1Char('.')))
        parts << settings::EntierLong(p);
    return parts;
}

bool PlusAncienne(const QList<qint32>& a, const QList<qint32>& b) {
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint32 x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y;
    }
    return false;
}

ConfigMaj LireConfigMaj() {
    const QString cfg = dansProgramme(QStringLiteral("Update.cfg"));
    QString ligne1, ligne2;
    {
        Lignes f(cfg);
        if (!f.suivante(ligne1) || !f.suivante(ligne2))
            raise(platform::ErrNum::InputPastEnd, cfg);
    }
    const QString local = settings::LireFichier(dansProgramme(apres(ligne2, 5)));
    return {platform::SurSiteEditeur(apres(ligne1, 4)), apres(local, 4)};
}

std::optional<QString> VersionPubliee(const QString& path) {
    QString derniere;
    bool uneLigne = false;
    Lignes f(path);
    for (QString l; f.suivante(l);) {
        derniere = l;
        uneLigne = true;
    }
    if (!uneLigne)
        return std::nullopt;
    return apres(derniere.section(QLatin1Char(';'), 0, 0), 4);
}

bool VerifierMaj(QDeadlineTimer echeance) {
    bool result = false;
    platform::Gerer(Id::VerifierMaj, [&] {
        if (settings::FichierOccupe(dansProgramme(QStringLiteral("Update.cfg"))))
            return;
        const ConfigMaj cfg = LireConfigMaj();
        const QList<qint32> installee = Version(cfg.installee);

        const QString tmp = settings::FichierEtat(QStringLiteral("ver.tmp"));
        {
            Echeance limite(echeance);
            if (!TelechargerVia(settings::VersAnsi(cfg.adresse), tmp))
                return;
        }
        if (settings::FichierOccupe(tmp))
            return;
        QList<qint32> publiee;
        try {
            const std::optional<QString> texte = VersionPubliee(tmp);
            publiee = texte ? Version(*texte) : installee;
        } catch (...) {
            // A published file that cannot be read does not stay behind either.
            if (!settings::FichierOccupe(tmp))
                QFile::remove(tmp);
            throw;
        }
        if (settings::FichierOccupe(tmp))
            return;
        if (!QFile::remove(tmp))
            raise(platform::ErrNum::PathFileAccess, tmp);
        result = PlusAncienne(installee, publiee);
    });
    return result;
}

EtapeMaj EtapeMiseAJour() {
    if (settings::Reglages.UpdateAtStart == 0)
        return EtapeMaj::Inactive;
    // The window waits on the check: the whole of it is over within this limit.
    if (!VerifierMaj(QDeadlineTimer(std::chrono::seconds(5))))
        return EtapeMaj::AJour;
    platform::MessageBox* box = platform::sys().messageBox;
    const QString prompt = texte("UpdateMess1") + QStringLiteral("\r\n\r\n") + texte("UpdateMess2");
    if (!box || box->show(prompt, platform::Mb::Information | platform::Mb::YesNo,
                          texte("UpdateTitre")) != platform::Mb::Yes)
        return EtapeMaj::Refusee;
    lancerUpdater(dansProgramme(QStringLiteral("Update.exe")));
    return EtapeMaj::Acceptee;
}

bool mnuUpd_Click() {
    const QString updater = dansProgramme(QStringLiteral("Update.exe"));
    if (!settings::FichierExiste(updater))
        return false;
    lancerUpdater(updater);
    return true;
}

bool mnuOptUpd_Click() {
    platform::MessageBox* box = platform::sys().messageBox;
    const bool oui = box && box->show(texte("OptUpd"), platform::Mb::YesNo,
                                      texte("OptionsTitre")) == platform::Mb::Yes;
    settings::Reglages.UpdateAtStart = oui ? -1 : 0;
    return oui;
}

} // namespace online
