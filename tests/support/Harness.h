#pragma once
// Runs the real main window against scripted platform answers, with its program folder and
// its configuration folder in a fresh temporary folder.
#include "app/Main.h"
#include "tests/support/Fakes.h"

#include <QTemporaryDir>
#include <memory>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace testing_support {

class Harness {
  public:
    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Creates the main window and, unless told otherwise, runs its load.
    app::Main& start(bool load = true);
    // Unloads the main window as the close box does.
    void close();

    // The program folder and the settings folder of this run.
    QString programFolder() const;
    QString configFolder() const;
    QString settingsFile() const;
    // The user's state folder, where the program writes while running.
    QString stateFolder() const;
    // Copies the shipped language files into the program folder.
    void installLanguages();
    // Writes a file (made of Windows-1252 bytes) under the program folder.
    void writeProgramFile(const QString& relative, const QByteArray& bytes);

    QTemporaryDir dir;
    QStringList deviceLog;
    fakes::RecordingCdDevice* device = nullptr;
    fakes::ScriptedMessageBox box;
    fakes::RecordingDesktop desktop;
    fakes::RecordingTerminator terminator;
    fakes::FixedDriveList drives;
    fakes::RecordingMixer mixer;
    fakes::RecordingTray tray;
    fakes::RecordingDownload download;
    platform::Services services;
    std::unique_ptr<app::Main> main;

  private:
    QByteArray oldConfigHome_;
    bool hadConfigHome_ = false;
    QByteArray oldStateHome_;
    bool hadStateHome_ = false;
};

// What the engine behind the window's device is doing now (nothing without one).
platform::CdSnapshot instantane(app::Main& m);

// The drive list's entries, in order.
QStringList driveList(const app::Main& m);

// The source tree's program folder (language files, help page, update files).
QString sourceProgramFolder();

} // namespace testing_support
