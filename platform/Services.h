#pragma once
// Everything the window and its handlers need from outside the program goes through these
// interfaces, so that tests can run the real window with scripted answers.
#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform {

class CdDevice;
class DriveEvents;
class DriveStatus;

// Message box styles and answers.
namespace Mb {
constexpr int YesNo = 4;
constexpr int Critical = 16;
constexpr int Information = 64;
constexpr int Ok = 1;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace Mb

class MessageBox {
  public:
    virtual ~MessageBox() = default;
    // Shows a modal box and returns the answer (Mb::Yes, Mb::No or Mb::Ok).
    virtual int show(const QString& prompt, int style, const QString& title) = 0;
    // The same with a detail kept apart from the prompt (a file's path, a library's message).
    virtual int showWithDetail(const QString& prompt, int style, const QString& title,
                               const QString& detail) {
        (void)detail;
        return show(prompt, style, title);
    }
};

class Desktop {
  public:
    virtual ~Desktop() = default;
    // Opens a web address, a mailto: address or a local file with the desktop's handler.
    virtual bool openUrl(const QString& url) = 0;
    // Opens it, and calls failed when no program could open it: at once, or later when the
    // desktop's handler only tells so when it ends.
    virtual void openUrlOrElse(const QString& url, std::function<void()> failed) {
        if (!openUrl(url) && failed)
            failed();
    }
    // Starts a program file without a shell. False when it could not be started.
    virtual bool startProgram(const QString& path) = 0;
    // Raises and activates the top-level window whose title equals the text.
    virtual void raiseWindow(const QString& title) = 0;
};

// Ends the program at once: no unload, nothing saved. Returns only in tests.
class Terminator {
  public:
    virtual ~Terminator() = default;
    virtual void endNow() = 0;
};

// The optical drives and the disc images named on the command line, as drive entries.
class DriveList {
  public:
    virtual ~DriveList() = default;
    virtual QStringList drives() = 0;
};

class Mixer {
  public:
    virtual ~Mixer() = default;
    // Sets every channel of the default sink to the volume (PA_VOLUME_NORM is 100 %).
    // True only when the sound server confirmed the change.
    virtual bool setVolume(quint32 volume) = 0;
};

// The notification-area icon. Its activations come back as the mouse message numbers
// of the original (514 single click, 515 double click, 517 right click, 519 middle).
class Tray : public QObject {
    Q_OBJECT
  public:
    virtual bool add(const QIcon& icon, const QString& tip) = 0;
    virtual void remove() = 0;
  signals:
    void message(int number);
};

class Download {
  public:
    virtual ~Download() = default;
    // Copies the body of the resource at the url into the destination file.
    virtual bool fetch(const QByteArray& url, const QString& destination) = 0;
};

// The program object.
struct ProgramInfo {
    QString path; // folder of the executable
    QString title = QStringLiteral("Vorlak");
    int major = 2;
    int minor = 0;
    int revision = 0;
    QString companyName;
    QString fileDescription;
    QString legalCopyright;
};

struct Services {
    MessageBox* messageBox = nullptr;
    Desktop* desktop = nullptr;
    Terminator* terminator = nullptr;
    DriveList* driveList = nullptr;
    // Drives coming and going and their discs changing; null: the drive list stays as filled.
    DriveEvents* driveEvents = nullptr;
    DriveStatus* driveStatus = nullptr;
    Mixer* mixer = nullptr;
    Tray* tray = nullptr;
    Download* download = nullptr;
    std::function<std::unique_ptr<CdDevice>()> makeCdDevice;
    ProgramInfo program;
};

// The services the running program uses.
Services& sys();
void setServices(Services* services);

QString programTitle();
QString programPath(); // the program folder, without a trailing separator

} // namespace platform
