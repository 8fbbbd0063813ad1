#pragma once
// A run of the program's code without its window: scripted platform answers, a program
// folder and a configuration folder in a fresh temporary folder, and the program-wide state
// as in a new process. The window's own harness (tests/support/Harness.h) builds on it.
#include "tests/support/Fakes.h"

#include <QTemporaryDir>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace testing_support {

class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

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

  private:
    QByteArray oldConfigHome_;
    bool hadConfigHome_ = false;
    QByteArray oldStateHome_;
    bool hadStateHome_ = false;
};

// The source tree's program folder (language files, help page, update files).
QString sourceProgramFolder();

} // namespace testing_support
