#pragma once
// AccurateRip's list of drive read offsets (its DriveOffsets.bin), and a drive looked up in
// it by the vendor and model the drive reports.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <utility>

namespace online {

// A longer list is refused: the real one holds a few thousand drives of 69 bytes each.
constexpr qint64 TailleMaxDecalages = 2 * 1024 * 1024;

class ListeDecalages {
  public:
    // The drive's read offset in samples, by the vendor and model its INQUIRY gives
    // (space-padded), case aside; none when the list does not know the drive.
    std::optional<int> decalage(const QString& vendeur, const QString& modele) const;

    // A drive under its name in the list's form, "VENDOR - MODEL" or "- MODEL" without a
    // vendor; a name of another form names no drive and is left out. Of a drive listed
    // twice, the entry with the more submissions is kept, else the first.
    void ajouter(const QString& nom, int decalage, int soumissions = 0);

    bool empty() const { return entrees_.empty(); }
    std::size_t size() const { return entrees_.size(); }

  private:
    struct Entree {
        int decalage = 0;
        int soumissions = 0;
    };
    std::map<std::pair<QString, QString>, Entree> entrees_; // by vendor and model, folded
};

// The list read from the file's bytes; empty when they are not a whole list (no records, a
// length that is not a number of records, a name that is not text padded with NULs) or
// longer than TailleMaxDecalages.
ListeDecalages lireDecalages(const QByteArray& octets);

} // namespace online
