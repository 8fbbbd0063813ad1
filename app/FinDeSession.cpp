#include "app/FinDeSession.h"
#include "app/Main.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

constexpr int Signaux[] = {SIGTERM, SIGINT, SIGHUP};
int tube[2] = {-1, -1};

// Only what is safe in a signal handler: one write, errno kept.
void surSignal(int numero) {
    const int saved = errno;
    const char octet = static_cast<char>(numero);
    [[maybe_unused]] const ssize_t n = ::write(tube[1], &octet, 1);
    errno = saved;
}

} // namespace

FinDeSession::FinDeSession(Main& main) : main_(main) {
    if (tube[0] < 0 && ::pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(tube[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char octets[64];
        while (::read(tube[0], octets, sizeof octets) > 0) {
        }
        terminer();
    });
    struct sigaction action {};
    action.sa_handler = surSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : Signaux)
        ::sigaction(s, &action, nullptr);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, &FinDeSession::terminer,
                Qt::DirectConnection);
        connect(app, &QCoreApplication::aboutToQuit, this, &FinDeSession::terminer);
    }
}

FinDeSession::~FinDeSession() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : Signaux)
        ::sigaction(s, &action, nullptr);
}

void FinDeSession::terminer() {
    // The unload runs at most once; after an accepted update offer it does not run at all.
    if (!main_.isUnloaded() && !main_.endedAtOnce())
        main_.close();
}

} // namespace app
