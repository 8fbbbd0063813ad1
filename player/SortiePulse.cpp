#include "player/SortiePulse.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

namespace player {

namespace {

constexpr int FrameBytes = 4;
constexpr uint32_t Rate = 44100;
constexpr int ConnectTimeoutMs = 5000;
constexpr pa_usec_t TamponUs = 2000000;
constexpr pa_usec_t RelanceUs = 1000000;
constexpr pa_usec_t DemarrageUs = 100000;
// A server that does not answer a timing request by then is taken as gone for this reading.
constexpr auto AttenteHorloge = std::chrono::milliseconds(250);
// Two answers this far apart that agree with the clock show the stream running: the position
// then runs on from the later one, and the server is asked again only after a while, or
// after anything that holds or restarts the stream. Its answers just after a start or a flush
// can be off for a moment while agreeing with each other: none of them is run on.
constexpr pa_usec_t EcartCadence = 200000;
constexpr pa_usec_t ApresDepart = 1000000;
constexpr int64_t ToleranceCadence = Rate * 5 / 1000;
constexpr pa_usec_t DureeCadence = 5000000;

void quandEtat(pa_context*, void* self) {
    static_cast<SortiePulse*>(self)->surveiller();
}
void quandFlux(pa_stream*, void* self) {
    static_cast<SortiePulse*>(self)->surveiller();
}
void quandPlace(pa_stream*, size_t, void* self) {
    static_cast<SortiePulse*>(self)->livrer();
}
// Ran dry, started after its start-up fill, moved or held by the server.
void quandRupture(pa_stream*, void* self) {
    static_cast<SortiePulse*>(self)->oublierCadence();
}

int64_t tramesEn(pa_usec_t us) {
    return int64_t(us * Rate / 1000000);
}

bool contextePret(pa_context* c) {
    return c && pa_context_get_state(c) == PA_CONTEXT_READY;
}
bool contexteFini(pa_context* c) {
    return !c || !PA_CONTEXT_IS_GOOD(pa_context_get_state(c));
}
bool fluxPret(pa_stream* s) {
    return s && pa_stream_get_state(s) == PA_STREAM_READY;
}
bool fluxFini(pa_stream* s) {
    return !s || !PA_STREAM_IS_GOOD(pa_stream_get_state(s));
}

void lacher(pa_operation* o) {
    if (o)
        pa_operation_unref(o);
}

} // namespace

SortiePulse::~SortiePulse() {
    fermer();
}

void SortiePulse::signaler() {
    if (boucle_)
        pa_threaded_mainloop_signal(boucle_, 0);
}

void SortiePulse::oublierCadence() {
    premiere_.reset();
    cadence_.reset();
    rupture_ = pa_rtclock_now();
    retenir();
}

void SortiePulse::retenir() {
    std::lock_guard<std::mutex> g(estimeMutex_);
    estime_ = {pa_rtclock_now(), entendues_};
    // A first answer already runs on with the clock (a stream still taking its start-up fill
    // may be ahead by that tenth of a second until the next answer); only a second one that
    // agrees makes the pace known.
    estimeCourt_ = (cadence_.has_value() || premiere_.has_value()) && !draine_;
    cadenceConnue_ = cadence_.has_value() && !draine_;
}

bool SortiePulse::estimationCourante() {
    std::lock_guard<std::mutex> g(estimeMutex_);
    return cadenceConnue_;
}

int64_t SortiePulse::entenduesEstimees() {
    std::lock_guard<std::mutex> g(estimeMutex_);
    if (!estimeCourt_)
        return estime_.n;
    return estime_.n + tramesEn(pa_rtclock_now() - estime_.t);
}

bool SortiePulse::enService() const {
    return !echec_ && contextePret(contexte_) && fluxPret(flux_);
}

// Waits, with the loop locked, until the condition holds, the connection fails or the time
// runs out. The server may hang rather than refuse: the wait never outlasts the time given.
bool SortiePulse::attendrePret(bool (*pret)(SortiePulse&), int ms) {
    expire_ = false;
    pa_time_event* e = pa_context_rttime_new(
        contexte_, pa_rtclock_now() + pa_usec_t(ms) * 1000,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto* s = static_cast<SortiePulse*>(self);
            s->expire_ = true;
            s->signaler();
        },
        this);
    bool ok = false;
    for (;;) {
        if (pret(*this)) {
            ok = true;
            break;
        }
        if (expire_ || contexteFini(contexte_) || (flux_ && fluxFini(flux_)))
            break;
        pa_threaded_mainloop_wait(boucle_);
    }
    if (e)
        pa_threaded_mainloop_get_api(boucle_)->time_free(e);
    return ok;
}

bool SortiePulse::ouvrir() {
    fermer();
    echec_ = false;
    interrompu_ = false;
    ecrites_ = entendues_ = 0;
    horlogeDebut_ = 0; // a new stream's clock starts at nought
    draine_ = false;
    oublierCadence();
    pa_threaded_mainloop* boucle = pa_threaded_mainloop_new();
    if (!boucle)
        return false;
    {
        std::lock_guard<std::mutex> g(boucleMutex_);
        boucle_ = boucle;
    }
    if (pa_threaded_mainloop_start(boucle_) < 0) {
        fermer();
        return false;
    }
    pa_threaded_mainloop_lock(boucle_);
    bool ok = false;
    contexte_ = pa_context_new(pa_threaded_mainloop_get_api(boucle_), "Vorlak");
    if (contexte_) {
        pa_context_set_state_callback(contexte_, quandEtat, this);
        if (pa_context_connect(contexte_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            attendrePret([](SortiePulse& s) { return contextePret(s.contexte_); },
                         ConnectTimeoutMs)) {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, Rate, 2};
            pa_channel_map canaux;
            pa_channel_map_init_stereo(&canaux);
            pa_proplist* props = pa_proplist_new();
            pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
            flux_ = pa_stream_new_with_proplist(contexte_, "CD", &spec, &canaux, props);
            pa_proplist_free(props);
            if (flux_) {
                pa_stream_set_state_callback(flux_, quandFlux, this);
                pa_stream_set_write_callback(flux_, quandPlace, this);
                pa_stream_set_underflow_callback(flux_, quandRupture, this);
                pa_stream_set_started_callback(flux_, quandRupture, this);
                pa_stream_set_moved_callback(flux_, quandRupture, this);
                pa_stream_set_suspended_callback(flux_, quandRupture, this);
                // Two seconds in the stream, refilled a second at a time: a known stream needs
                // no short buffer, as every jump and pause flushes it. It starts on a tenth,
                // so that a jump is heard at once.
                pa_buffer_attr attr;
                attr.maxlength = uint32_t(-1);
                attr.tlength = uint32_t(pa_usec_to_bytes(TamponUs, &spec));
                attr.prebuf = uint32_t(pa_usec_to_bytes(DemarrageUs, &spec));
                attr.minreq = uint32_t(pa_usec_to_bytes(RelanceUs, &spec));
                attr.fragsize = uint32_t(-1);
                pa_cvolume plein;
                pa_cvolume_set(&plein, 2, PA_VOLUME_NORM);
                // No timing updates of its own: the position asks for one when it is read.
                const auto drapeaux =
                    pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
                if (pa_stream_connect_playback(flux_, nullptr, &attr, drapeaux, &plein, nullptr) >=
                    0)
                    ok = attendrePret([](SortiePulse& s) { return fluxPret(s.flux_); },
                                      ConnectTimeoutMs);
            }
        }
    }
    pa_threaded_mainloop_unlock(boucle_);
    if (!ok)
        fermer();
    interrompu_ = false;
    return ok;
}

void SortiePulse::fermer() {
    pa_threaded_mainloop* boucle;
    {
        std::lock_guard<std::mutex> g(boucleMutex_);
        boucle = boucle_;
    }
    if (!boucle)
        return;
    pa_threaded_mainloop_lock(boucle);
    if (flux_) {
        pa_stream_set_state_callback(flux_, nullptr, nullptr);
        pa_stream_set_write_callback(flux_, nullptr, nullptr);
        pa_stream_set_underflow_callback(flux_, nullptr, nullptr);
        pa_stream_set_started_callback(flux_, nullptr, nullptr);
        pa_stream_set_moved_callback(flux_, nullptr, nullptr);
        pa_stream_set_suspended_callback(flux_, nullptr, nullptr);
        pa_stream_disconnect(flux_);
        pa_stream_unref(flux_);
        flux_ = nullptr;
    }
    if (contexte_) {
        pa_context_set_state_callback(contexte_, nullptr, nullptr);
        pa_context_disconnect(contexte_);
        pa_context_unref(contexte_);
        contexte_ = nullptr;
    }
    pa_threaded_mainloop_unlock(boucle);
    pa_threaded_mainloop_stop(boucle);
    {
        std::lock_guard<std::mutex> g(boucleMutex_);
        boucle_ = nullptr;
    }
    pa_threaded_mainloop_free(boucle);
}

// The output thread hands its frames over and sleeps; the server's next request writes them
// from the loop's own thread, which is awake for that request anyway. Writing from here
// instead would wake that thread a second time to send them.
size_t SortiePulse::ecrire(const int16_t* frames, size_t count) {
    if (!boucle_ || count == 0 || interrompu_.exchange(false))
        return 0;
    pa_threaded_mainloop_lock(boucle_);
    if (!enService()) {
        echec_ = true;
        pa_threaded_mainloop_unlock(boucle_);
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(ecritureMutex_);
        livre_ = false;
    }
    attente_ = frames;
    resteAttente_ = count;
    // A server already waiting for this much is served at once: after a start, a flush or a
    // short hand-over. Less than its refill size waits for its next request, so that each
    // refill is one hand-over.
    const size_t place = pa_stream_writable_size(flux_);
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(flux_);
    const size_t relance = attr ? std::max<size_t>(attr->minreq / FrameBytes, 1) : 1;
    if (place != size_t(-1) && place / FrameBytes >= std::min(count, relance))
        livrer();
    pa_threaded_mainloop_unlock(boucle_);
    {
        std::unique_lock<std::mutex> g(ecritureMutex_);
        ecritureCv_.wait(g, [&] { return livre_ || echec_ || interrompu_; });
        if (livre_)
            return count; // the loop's thread has let go of the frames already
        if (!echec_)
            interrompu_ = false;
    }
    pa_threaded_mainloop_lock(boucle_);
    const size_t fait = count - resteAttente_;
    attente_ = nullptr;
    resteAttente_ = 0;
    pa_threaded_mainloop_unlock(boucle_);
    return fait;
}

// Writes what the server has room for of the frames waiting (with the loop locked).
void SortiePulse::livrer() {
    if (!attente_)
        return;
    const size_t place = enService() ? pa_stream_writable_size(flux_) : size_t(-1);
    const size_t n = place == size_t(-1) ? 0 : std::min(place / FrameBytes, resteAttente_);
    if (place == size_t(-1) || (n > 0 && pa_stream_write(flux_, attente_, n * FrameBytes, nullptr,
                                                         0, PA_SEEK_RELATIVE) < 0)) {
        echec_ = true;
        reveiller(false);
        return;
    }
    ecrites_ += int64_t(n);
    if (n > 0)
        draine_ = false;
    attente_ += n * 2;
    resteAttente_ -= n;
    if (resteAttente_ == 0) {
        attente_ = nullptr;
        reveiller(true);
    }
}

// Wakes ecrire(), all its frames taken or the stream gone (with the loop locked). The mutex is
// taken even for a failure, told by echec_, so that the wake cannot slip in before the wait.
void SortiePulse::reveiller(bool livre) {
    {
        std::lock_guard<std::mutex> g(ecritureMutex_);
        livre_ = livre_ || livre;
    }
    ecritureCv_.notify_all();
}

void SortiePulse::surveiller() {
    if (attente_ && !enService()) {
        echec_ = true;
        reveiller(false);
    }
    signaler();
}

void SortiePulse::interrompre() {
    {
        std::lock_guard<std::mutex> g(ecritureMutex_);
        interrompu_ = true;
    }
    ecritureCv_.notify_all();
}

void SortiePulse::suspendre(bool pause) {
    if (!boucle_)
        return;
    pa_threaded_mainloop_lock(boucle_);
    oublierCadence();
    if (enService())
        lacher(pa_stream_cork(flux_, pause ? 1 : 0, nullptr, nullptr));
    pa_threaded_mainloop_unlock(boucle_);
}

void SortiePulse::vider() {
    if (!boucle_)
        return;
    pa_threaded_mainloop_lock(boucle_);
    oublierCadence();
    horlogeDebut_ = actualiser() ? horloge() : -1;
    if (enService())
        lacher(pa_stream_flush(flux_, nullptr, nullptr));
    ecrites_ = entendues_ = 0;
    draine_ = false;
    retenir();
    pa_threaded_mainloop_unlock(boucle_);
}

void SortiePulse::terminer() {
    if (!boucle_)
        return;
    pa_threaded_mainloop_lock(boucle_);
    // Draining also starts a stream that holds less than its start-up fill.
    if (enService())
        lacher(pa_stream_drain(
            flux_,
            [](pa_stream*, int reussi, void* self) {
                if (reussi)
                    static_cast<SortiePulse*>(self)->draine_ = true;
            },
            this));
    pa_threaded_mainloop_unlock(boucle_);
}

// Frames played by the stream since it started, or -1 when the server has not said yet (with
// the loop locked).
int64_t SortiePulse::horloge() {
    pa_usec_t t = 0;
    if (!enService() || pa_stream_get_time(flux_, &t) != 0)
        return -1;
    return tramesEn(t);
}

// Asks the server where the stream stands and waits for its answer (with the loop locked on
// entry and exit); false when it does not come.
bool SortiePulse::actualiser() {
    if (!enService())
        return false;
    const uint64_t ticket = ++demandes_;
    pa_operation* o = pa_stream_update_timing_info(
        flux_,
        [](pa_stream*, int, void* self) {
            auto* s = static_cast<SortiePulse*>(self);
            {
                std::lock_guard<std::mutex> g(s->horlogeMutex_);
                ++s->reponses_;
                s->reponseA_ = pa_rtclock_now();
            }
            s->horlogeCv_.notify_all();
        },
        this);
    if (!o)
        return false;
    pa_operation_unref(o);
    // The answer comes on the loop's thread: the loop is let go meanwhile. A plain wait with a
    // deadline, so that a hung server holds nobody for long.
    pa_threaded_mainloop_unlock(boucle_);
    bool ok;
    {
        std::unique_lock<std::mutex> g(horlogeMutex_);
        ok = horlogeCv_.wait_for(g, AttenteHorloge, [&] { return reponses_ >= ticket; });
    }
    pa_threaded_mainloop_lock(boucle_);
    return ok;
}

// Where the listener is by the server's own word (with the loop locked); false when it does
// not answer. Also tells whether the stream's clock is seen running.
bool SortiePulse::mesurer(int64_t& n) {
    pa_usec_t latence = 0;
    int negatif = 0;
    if (!actualiser() || !enService() || pa_stream_get_latency(flux_, &latence, &negatif) != 0)
        return false;
    n = ecrites_ - (negatif ? 0 : tramesEn(latence));
    // After a flush the server's write index can be off by what the earlier stretch played,
    // which makes the new one look heard ahead of time: none of it can have been heard for
    // longer than the stream's clock has run since.
    const int64_t h = horloge();
    if (horlogeDebut_ >= 0 && h >= 0)
        n = std::min(n, h - horlogeDebut_);
    Mesure m{0, n};
    {
        std::lock_guard<std::mutex> g(horlogeMutex_);
        m.t = reponseA_;
    }
    // A stream waiting for its start-up fill says it plays while its clock stands still: only
    // a second answer can tell.
    const std::optional<Mesure>& avant = cadence_ ? cadence_ : premiere_;
    if (!avant) {
        premiere_ = m;
    } else if (m.t >= avant->t + EcartCadence) {
        const int64_t attendu = avant->n + tramesEn(m.t - avant->t);
        if (std::abs(m.n - attendu) <= ToleranceCadence && m.t >= rupture_ + ApresDepart) {
            cadence_ = m;
            premiere_.reset();
        } else {
            cadence_.reset();
            premiere_ = m;
        }
    }
    return true;
}

int64_t SortiePulse::entendues() {
    std::lock_guard<std::mutex> g(boucleMutex_);
    if (!boucle_)
        return 0;
    pa_threaded_mainloop_lock(boucle_);
    const pa_usec_t maintenant = pa_rtclock_now();
    int64_t n = 0;
    if (draine_)
        entendues_ = ecrites_;
    else if (cadence_ && maintenant < cadence_->t + DureeCadence)
        entendues_ = std::clamp<int64_t>(cadence_->n + tramesEn(maintenant - cadence_->t),
                                         entendues_, ecrites_);
    else if (mesurer(n))
        entendues_ = std::clamp<int64_t>(n, entendues_, ecrites_);
    const int64_t resultat = entendues_;
    retenir();
    pa_threaded_mainloop_unlock(boucle_);
    return resultat;
}

} // namespace player
