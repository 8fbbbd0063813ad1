#pragma once
#include <QObject>

class QSocketNotifier;

namespace app {

class Main;

// The end of the session: SIGTERM, SIGINT and SIGHUP (what logout, shutdown and a closed
// terminal send) and the session manager's quit run the main window's normal unload once,
// so that the settings are written. The signal handler only writes to a pipe; the window is
// closed from the event loop, and a second signal during the unload changes nothing.
class FinDeSession : public QObject {
    Q_OBJECT
  public:
    explicit FinDeSession(Main& main);
    ~FinDeSession() override;
    FinDeSession(const FinDeSession&) = delete;
    FinDeSession& operator=(const FinDeSession&) = delete;

  private:
    void terminer();

    Main& main_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace app
