// Update.exe: the updater the program starts from its folder.
#include "BuildConfig.h"
#include "online/updater/Updater.h"
#include "platform/LinuxServices.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorlak"));
    QApplication::setApplicationVersion(QStringLiteral(VORLAK_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("vorlak"));

    platform::QtMessageBox box;
    platform::QtDesktop desktop;
    // The helpers it shares with the program stay silent: its own message says what failed.
    platform::Services services;
    services.program = platform::buildProgramInfo();
    platform::setServices(&services);

    online::ChoisirLangueUpdater();
    online::Updater updater(box, desktop);
    const online::Updater::Issue issue = updater.executer();
    platform::setServices(nullptr);
    return issue == online::Updater::Issue::Echec ? 1 : 0;
}
