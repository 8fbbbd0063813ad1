#include "platform/LinuxServices.h"

#include <chrono>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long one volume change may wait for the sound server, in all.
constexpr std::chrono::milliseconds Patience{2000};

// One connection to the sound server for one change, run on the caller's thread with a
// bounded wait: a server that does not answer costs at most the patience above.
class Session {
  public:
    Session() : deadline_(Clock::now() + Patience) {
        loop_ = pa_mainloop_new();
        if (loop_)
            context_ = pa_context_new(pa_mainloop_get_api(loop_), "Vorlak");
    }
    ~Session() {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_)
            pa_mainloop_free(loop_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool connect() {
        if (!context_)
            return false;
        pa_context_set_state_callback(context_, &Session::onState, this);
        // No autospawn: without a running server the change simply fails.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        return runUntil([this] { return stateSettled_; }) &&
               pa_context_get_state(context_) == PA_CONTEXT_READY;
    }

    QByteArray defaultSink() {
        struct Answer {
            bool done = false;
            QByteArray name;
        } answer;
        auto cb = [](pa_context*, const pa_server_info* info, void* data) {
            auto* a = static_cast<Answer*>(data);
            if (info && info->default_sink_name)
                a->name = info->default_sink_name;
            a->done = true;
        };
        if (!wait(pa_context_get_server_info(context_, cb, &answer), answer.done))
            return {};
        return answer.name;
    }

    // The number of channels of the sink, 0 when it is unknown.
    int channels(const QByteArray& sink) {
        struct Answer {
            bool done = false;
            int channels = 0;
        } answer;
        auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* a = static_cast<Answer*>(data);
            if (info)
                a->channels = info->channel_map.channels;
            if (eol != 0)
                a->done = true;
        };
        if (!wait(pa_context_get_sink_info_by_name(context_, sink.constData(), cb, &answer),
                  answer.done))
            return 0;
        return answer.channels;
    }

    bool setVolume(const QByteArray& sink, int channelCount, pa_volume_t value) {
        pa_cvolume volume;
        if (!pa_cvolume_set(&volume, unsigned(channelCount), value))
            return false;
        struct Answer {
            bool done = false;
            bool success = false;
        } answer;
        auto cb = [](pa_context*, int success, void* data) {
            auto* a = static_cast<Answer*>(data);
            a->success = success != 0;
            a->done = true;
        };
        if (!wait(pa_context_set_sink_volume_by_name(context_, sink.constData(), &volume, cb,
                                                     &answer),
                  answer.done))
            return false;
        return answer.success;
    }

  private:
    static void onState(pa_context* c, void* data) {
        auto* self = static_cast<Session*>(data);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->stateSettled_ = true;
            break;
        default:
            break;
        }
    }

    // Runs the loop until the operation has answered; false on a time-out or a lost server.
    bool wait(pa_operation* op, const bool& done) {
        if (!op)
            return false;
        const bool ok =
            runUntil([&] { return done || pa_operation_get_state(op) == PA_OPERATION_CANCELLED; });
        pa_operation_unref(op);
        return ok && done;
    }

    template <class Condition> bool runUntil(Condition finished) {
        while (!finished()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
            if (left.count() <= 0)
                return false;
            if (pa_mainloop_prepare(loop_, int(left.count())) < 0 || pa_mainloop_poll(loop_) < 0 ||
                pa_mainloop_dispatch(loop_) < 0)
                return false;
        }
        return true;
    }

    Clock::time_point deadline_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool stateSettled_ = false;
};

class PulseMixer : public Mixer {
  public:
    bool setVolume(quint32 volume) override {
        if (!PA_VOLUME_IS_VALID(volume))
            return false;
        Session session;
        if (!session.connect())
            return false;
        const QByteArray sink = session.defaultSink();
        if (sink.isEmpty())
            return false;
        const int n = session.channels(sink);
        if (n <= 0 || n > int(PA_CHANNELS_MAX))
            return false;
        return session.setVolume(sink, n, pa_volume_t(volume));
    }
};

} // namespace

std::unique_ptr<Mixer> makePulseMixer() {
    return std::make_unique<PulseMixer>();
}

} // namespace platform
