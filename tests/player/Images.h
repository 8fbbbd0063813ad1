#pragma once
// Disc images for the tests, written by the project's make-test-disc, and the helpers that
// read them back and watch the device.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>
#include <vector>

class ImageTest {
  public:
    // One make-test-disc --track spec per track (audio:SECONDS[:HERTZ[:pre]], data:SECONDS).
    explicit ImageTest(const QStringList& pistes, int premiere = 1);

    bool ok() const { return ok_; }
    QString cue() const { return dir_.path() + QStringLiteral("/disque.cue"); }
    QString bin() const { return dir_.path() + QStringLiteral("/disque.bin"); }
    QString dossier() const { return dir_.path(); }
    // The device file name that opens it.
    QString fichier() const { return cue() + QStringLiteral("\\Track01.cda"); }

    // The BIN's samples of a track (its index in the list), as interleaved stereo.
    std::vector<int16_t> echantillons(int piste) const;
    // The samples of several tracks one after the other.
    std::vector<int16_t> suite(const std::vector<int>& pistes) const;
    int64_t debut(int piste) const { return debuts_[size_t(piste)]; }       // in sectors
    int64_t secteurs(int piste) const { return longueurs_[size_t(piste)]; } // in sectors

  private:
    QTemporaryDir dir_;
    bool ok_ = false;
    std::vector<int64_t> debuts_, longueurs_;
};

// Runs make-test-disc with the arguments; true when it succeeded.
bool fabriquerImage(const QStringList& arguments);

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
