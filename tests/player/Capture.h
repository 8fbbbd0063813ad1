#pragma once
// An audio output that keeps what the listener would have heard, stretch by stretch, and
// plays at a chosen pace: instantly, or so many times real time with a small buffer whose
// content counts as not heard yet.
#include "player/SortieAudio.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class Capture : public player::SortieAudio {
  public:
    // vitesse 0 plays instantly; otherwise that many times real time, with `tampon` frames
    // written ahead of what is heard.
    explicit Capture(double vitesse = 0, int64_t tampon = 4410)
        : vitesse_(vitesse), tampon_(tampon) {}

    bool ouvrir() override {
        std::lock_guard<std::mutex> l(m_);
        ++ouvertures_;
        ouverte_ = accepte;
        suspendue_ = true;
        echec_ = false;
        nouveauTroncon();
        return accepte;
    }
    void fermer() override {
        std::lock_guard<std::mutex> l(m_);
        avancer();
        ouverte_ = false;
    }
    size_t ecrire(const int16_t* frames, size_t count) override {
        std::unique_lock<std::mutex> l(m_);
        size_t fait = 0;
        while (fait < count) {
            if (interrompu_.exchange(false))
                break;
            if (echec_ || !ouverte_) {
                echec_ = true;
                break;
            }
            avancer();
            const int64_t place =
                vitesse_ == 0 ? int64_t(count - fait) : tampon_ - (ecrites_ - entendues_);
            if (place <= 0) {
                cv_.wait_for(l, std::chrono::milliseconds(2));
                continue;
            }
            const size_t n = std::min<size_t>(size_t(place), count - fait);
            troncons_.back().insert(troncons_.back().end(), frames + fait * 2,
                                    frames + (fait + n) * 2);
            ecrites_ += int64_t(n);
            fait += n;
            if (vitesse_ == 0)
                entendues_ = ecrites_;
        }
        return fait;
    }
    bool echec() const override { return echec_; }
    void interrompre() override {
        interrompu_ = true;
        cv_.notify_all();
    }
    void suspendre(bool pause) override {
        std::lock_guard<std::mutex> l(m_);
        avancer();
        suspendue_ = pause;
    }
    void vider() override {
        std::lock_guard<std::mutex> l(m_);
        avancer();
        // What was written but not heard is lost, as on a real output.
        troncons_.back().resize(size_t(entendues_) * 2);
        nouveauTroncon();
    }
    void terminer() override {}
    int64_t entendues() override {
        std::lock_guard<std::mutex> l(m_);
        avancer();
        const int64_t p = plafond;
        return p >= 0 ? std::min(entendues_, p) : entendues_;
    }

    // The server goes away: the next write fails.
    void tomber() {
        std::lock_guard<std::mutex> l(m_);
        echec_ = true;
        cv_.notify_all();
    }
    // Stretches heard so far (the last one as written), empty ones left out.
    std::vector<std::vector<int16_t>> troncons() {
        std::lock_guard<std::mutex> l(m_);
        std::vector<std::vector<int16_t>> r;
        for (const auto& t : troncons_)
            if (!t.empty())
                r.push_back(t);
        return r;
    }
    int64_t ecritesDuTroncon() {
        std::lock_guard<std::mutex> l(m_);
        return ecrites_;
    }
    int ouvertures() {
        std::lock_guard<std::mutex> l(m_);
        return ouvertures_;
    }

    std::atomic<bool> accepte{true}; // false: there is no sound server
    // When set, the listener has heard no further than that many frames of the stretch:
    // the position can be read at any chosen frame.
    std::atomic<int64_t> plafond{-1};

  private:
    void nouveauTroncon() {
        troncons_.emplace_back();
        ecrites_ = entendues_ = 0;
        credit_ = 0;
        dernier_ = std::chrono::steady_clock::now();
    }
    void avancer() {
        const auto maintenant = std::chrono::steady_clock::now();
        if (vitesse_ > 0 && !suspendue_ && ouverte_) {
            credit_ +=
                std::chrono::duration<double>(maintenant - dernier_).count() * 44100.0 * vitesse_;
            const int64_t k = int64_t(credit_);
            credit_ -= double(k);
            entendues_ = std::min(ecrites_, entendues_ + k);
            if (entendues_ == ecrites_)
                credit_ = 0; // an underrun does not bank time
        }
        dernier_ = maintenant;
    }

    const double vitesse_;
    const int64_t tampon_;
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<bool> interrompu_{false};
    std::atomic<bool> echec_{false};
    bool ouverte_ = false;
    bool suspendue_ = true;
    int ouvertures_ = 0;
    std::vector<std::vector<int16_t>> troncons_{1};
    int64_t ecrites_ = 0;
    int64_t entendues_ = 0;
    double credit_ = 0;
    std::chrono::steady_clock::time_point dernier_ = std::chrono::steady_clock::now();
};
