#pragma once
// The real device and engine behind the window, heard through a capture.
#include "player/LecteurCd.h"
#include "tests/player/Capture.h"
#include "tests/support/Harness.h"

#include <QTest>

#include <memory>
#include <vector>

// A machine's own drive is never asked: before any pick the device finds no disc.
class SansLecteurParDefaut : public player::Disque {
  public:
    bool ouvrir(const QString& entree) override {
        if (!entree.isEmpty())
            return Disque::ouvrir(entree);
        fermer();
        return false;
    }
};

// The device the window makes plays into a capture at the pace given (times real time).
struct WithCapture {
    explicit WithCapture(testing_support::Harness& h, double pace = 1.0) {
        h.services.makeCdDevice = [this, pace] {
            auto c = std::make_unique<Capture>(pace);
            capture = c.get();
            return std::make_unique<player::LecteurCd>(std::move(c),
                                                       std::make_unique<SansLecteurParDefaut>());
        };
    }
    std::vector<int16_t> last() const {
        const auto t = capture->troncons();
        return t.empty() ? std::vector<int16_t>{} : t.back();
    }
    // Waits for a new stretch of at least that many frames; what it holds.
    std::vector<int16_t> newStretch(size_t before, size_t frames) const {
        std::vector<int16_t> heard;
        (void)QTest::qWaitFor(
            [&] {
                const auto t = capture->troncons();
                if (t.size() <= before || t.back().size() < frames * 2)
                    return false;
                heard = t.back();
                return true;
            },
            20000);
        return heard;
    }
    Capture* capture = nullptr;
};
