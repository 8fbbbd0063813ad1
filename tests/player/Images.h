#pragma once
// Disc images for the tests, written by make-test-disc's library in any of its layouts, and
// the helpers that read back what they hold and watch the device.
#include "platform/CdDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <vector>

class ImageTest {
  public:
    // A track of the disc as it was laid out, in sectors from LSN 0.
    struct Piste {
        int numero = 0;
        bool audio = true;
        int64_t debutGaps = 0; // where its pregap begins
        int64_t index1 = 0;
        int64_t fin = 0; // excluded
        bool preaccentuee = false;
    };

    // One make-test-disc --track text per track; the layout is one of make-test-disc's.
    explicit ImageTest(const QStringList& pistes, int premiere = 1,
                       const QString& disposition = QStringLiteral("bin"));

    bool ok() const { return ok_; }
    // The image's sheet (.cue, .toc or .nrg).
    QString chemin() const { return chemin_; }
    // The single BIN of the bin layout.
    QString bin() const { return dir_.path() + QStringLiteral("/disque.bin"); }
    QString dossier() const { return dir_.path(); }
    // The device file name that opens it.
    QString fichier() const { return chemin() + QStringLiteral("\\Track01.cda"); }
    const std::vector<Piste>& pistes() const { return pistes_; }

    // The samples of the disc's sectors [de, a), as interleaved stereo, as a drive reads them.
    std::vector<int16_t> secteursDe(int64_t de, int64_t a) const;
    // The samples of a track (its index in the list) from its INDEX 01 to its end.
    std::vector<int16_t> echantillons(int piste) const;
    // The samples of several tracks one after the other.
    std::vector<int16_t> suite(const std::vector<int>& pistes) const;
    int64_t debut(int piste) const { return pistes_[size_t(piste)].index1; }
    int64_t secteurs(int piste) const {
        return pistes_[size_t(piste)].fin - pistes_[size_t(piste)].index1;
    }

  private:
    QTemporaryDir dir_;
    QString chemin_;
    bool ok_ = false;
    std::vector<Piste> pistes_;
    std::vector<int16_t> disque_; // every sector from LSN 0 to the lead-out
};

// Writes a cue sheet and its BIN at `chemin`, one make-test-disc --track text per track (the
// three tones of a chord without any); true when it succeeded.
bool fabriquerImage(const QString& chemin, const QStringList& pistes = {});

// Waits, handling events, until the condition holds; false on time-out.
template <class F> bool attendre(F condition, int ms = 8000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

// A TMSF position taken apart.
struct Tmsf {
    int piste, minutes, secondes, images;
    explicit Tmsf(int32_t p)
        : piste(p & 0xff), minutes(p >> 8 & 0xff), secondes(p >> 16 & 0xff),
          images(p >> 24 & 0xff) {}
    double enSecondes() const { return minutes * 60 + secondes + images / 75.0; }
};

// True when `tout` begins with `debut`.
bool commencePar(const std::vector<int16_t>& tout, const std::vector<int16_t>& debut);

// What the device's engine tells now, and how many tracks it can play.
inline platform::CdSnapshot etat(platform::CdDevice& d) {
    return d.engine()->snapshot();
}
inline size_t pistesAudio(platform::CdDevice& d) {
    return etat(d).table->audibles().size();
}
// CD-Text as the media controls show it.
inline QString texte(const std::string& t) {
    return QString::fromStdString(t).trimmed();
}
