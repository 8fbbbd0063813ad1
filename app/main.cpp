#include "app/Main.h"
#include "BuildConfig.h"
#include "app/CommandLine.h"
#include "app/Copie.h"
#include "app/FinDeSession.h"
#include "app/Verification.h"
#include "desktop/Mpris.h"
#include "online/Erreurs.h"
#include "online/Telecharger.h"
#include "platform/Accessibilite.h"
#include "platform/DriveWatcher.h"
#include "platform/LinuxServices.h"
#include "player/Peripherique.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    online::installerGererErreur();
    platform::LinuxDriveStatus driveStatus;
    const app::CommandLine cl = app::parseCommandLine(argc, argv, &driveStatus);
    if (!cl.output.isEmpty())
        std::fputs(cl.output.toLocal8Bit().constData(),
                   cl.exit && cl.exitCode == 0 ? stdout : stderr);
    if (cl.exit)
        return cl.exitCode;
    if (cl.copy) {
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Vorlak"));
        QCoreApplication::setApplicationVersion(QStringLiteral(VORLAK_VERSION_TEXT));
        return app::copierDisque(cl.discs.first(), cl.to, stdout,
                                 ::isatty(STDERR_FILENO) ? stderr : nullptr);
    }
    if (cl.verify) {
        // No window and no sound server: the network alone needs an event loop.
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Vorlak"));
        QCoreApplication::setApplicationVersion(QStringLiteral(VORLAK_VERSION_TEXT));
        const int status =
            app::verifier(cl.discs, stdout, ::isatty(STDERR_FILENO) ? stderr : nullptr, cl.offset);
        return std::max(cl.exitCode, status);
    }

    // The window redraws a few characters a second. Through X's shared memory, each redraw
    // waits for the server to be done with the segment, which wakes the program twice more a
    // second; the plain X connection carries so few pixels for nothing.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    platform::installerInterfacesAccessibles();
    QApplication::setApplicationName(QStringLiteral("Vorlak"));
    QApplication::setApplicationVersion(QStringLiteral(VORLAK_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("vorlak"));
    QApplication::setQuitOnLastWindowClosed(false); // the window may be hidden in the tray
    QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
    // One player per session: a copy already running takes the discs and comes to the front.
    if (desktop::Mpris::handOver(cl.uris))
        return 0;

    platform::QtMessageBox messageBox;
    platform::QtDesktop desktop;
    platform::ExitTerminator terminator;
    platform::CdioDriveList drives({});
    platform::UdevDriveEvents driveEvents;
    const std::unique_ptr<platform::Mixer> mixer = platform::makePulseMixer();
    platform::QtTray tray;
    online::QtDownload download;
    platform::Services services;
    services.messageBox = &messageBox;
    services.desktop = &desktop;
    services.terminator = &terminator;
    services.driveList = &drives;
    services.driveEvents = &driveEvents;
    services.driveStatus = &driveStatus;
    services.mixer = mixer.get();
    services.tray = &tray;
    services.download = &download;
    services.makeCdDevice = player::makeCdDevice;
    services.program = platform::buildProgramInfo();
    platform::setServices(&services);

    int status = 0;
    {
        app::Main main;
        const app::FinDeSession fin(main);
        QObject::connect(&main, &app::Main::unloaded, &application, &QApplication::quit,
                         Qt::QueuedConnection);
        main.Load();
        // A signal handled while the load waited on the network has already unloaded it.
        if (!main.isUnloaded()) {
            main.ouvrirDisques(cl.discs); // the first as if picked in the list
            main.showCentred();
            status = application.exec();
        }
    }
    platform::setServices(nullptr);
    return status;
}
