#pragma once
// The disc information kept on disk: MusicBrainz's answer by disc ID, the user's choice of
// release, the front covers, AccurateRip's answers and its list of drive offsets. An entry's
// age is its file's; every file is written whole or not at all, and one that cannot be read
// is taken as missing.
#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <optional>

namespace online {

using Jours = std::chrono::duration<int, std::ratio<86400>>;
// A found entry is asked again after this; "not found" after a day.
constexpr Jours AgeMax{30};
constexpr Jours AgeMaxAbsent{1};
// The cache stays under this, the oldest entries going first.
constexpr qint64 TailleMaxCache = 50 * 1024 * 1024;

// Whether the file was written longer ago than that.
bool plusVieux(const QFileInfo& f, Jours age);

class CacheDisques {
  public:
    explicit CacheDisques(QString dossier) : dossier_(std::move(dossier)) {}

    struct Entree {
        QByteArray corps;     // empty for "not found"
        bool absent = false;  // the database does not know the disc
        bool floue = false;   // MusicBrainz's answer came from the `toc=` lookup
        bool vieille = false; // older than its kind keeps
    };

    // MusicBrainz's answer for a disc ID.
    std::optional<Entree> reponse(const QString& discId) const;
    void ecrireReponse(const QString& discId, const Entree& e);

    // The release the user chose for a disc ID; never grows old.
    QString choix(const QString& discId) const;
    void ecrireChoix(const QString& discId, const QString& mbid);

    // The front cover of a release, when one that decodes is kept.
    QString pochette(const QString& mbid) const;
    // Whether the archive lately said it has no front cover for the release.
    bool pochetteAbsente(const QString& mbid) const;
    // The picture's bytes as received, under the extension of their format.
    QString ecrirePochette(const QString& mbid, const QByteArray& octets, const QByteArray& format);
    void ecrirePochetteAbsente(const QString& mbid);

    // AccurateRip's answer, or its drive list, by the name of the database's file.
    std::optional<Entree> accurateRip(const QString& nom) const;
    void ecrireAccurateRip(const QString& nom, const Entree& e);

    QString dossier() const { return dossier_; }

  private:
    bool ecrire(const QString& chemin, const QByteArray& octets);
    // Removes the oldest entries while the cache is over its size.
    void elaguer();

    QString dossier_;
};

} // namespace online
