#pragma once
// The Linux realisations of the platform interfaces.
#include "platform/Services.h"

#include <QSystemTrayIcon>
#include <memory>

namespace platform {

class QtMessageBox : public MessageBox {
  public:
    int show(const QString& prompt, int style, const QString& title) override;
    int showWithDetail(const QString& prompt, int style, const QString& title,
                       const QString& detail) override;
};

class QtDesktop : public Desktop {
  public:
    bool openUrl(const QString& url) override;
    void openUrlOrElse(const QString& url, std::function<void()> failed) override;
    bool startProgram(const QString& path) override;
    void raiseWindow(const QString& title) override;
};

class ExitTerminator : public Terminator {
  public:
    void endNow() override;
};

// libcdio's optical drives plus the disc images given on the command line.
class CdioDriveList : public DriveList {
  public:
    explicit CdioDriveList(QStringList images) : images_(std::move(images)) {}
    QStringList drives() override;

  private:
    QStringList images_;
};

class QtTray : public Tray {
  public:
    QtTray();
    ~QtTray() override;
    bool add(const QIcon& icon, const QString& tip) override;
    void remove() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

// The program object of this build, its folder taken from the executable.
ProgramInfo buildProgramInfo();

// The sound server's mixer (PulseAudio's default sink).
std::unique_ptr<Mixer> makePulseMixer();

} // namespace platform
