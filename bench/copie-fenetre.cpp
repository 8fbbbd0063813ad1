// The window thread during a copy: a copy of the image run as the window runs it, and a
// timer due every millisecond on the same thread; prints the longest wait between its ticks
// (the longest the window would have been held) and the copy's seconds.
//
//   copie-fenetre IMAGE FOLDER
#include "app/Copie.h"
#include "online/InfosDisques.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: copie-fenetre IMAGE FOLDER\n", stderr);
        return 2;
    }
    online::InfosDisques infos;
    infos.setActif(false); // the reading and encoding alone
    app::CopieDisque copie(infos, QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QElapsedTimer horloge, duree;
    qint64 plusLong = 0;
    QTimer tic;
    tic.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tic, &QTimer::timeout,
                     [&] { plusLong = std::max(plusLong, horloge.restart()); });
    QObject::connect(&copie, &app::CopieDisque::finished, &application, &QCoreApplication::quit);
    duree.start();
    horloge.start();
    tic.start(1);
    copie.demarrer();
    application.exec();
    std::printf("%lld %.2f %d\n", static_cast<long long>(plusLong), double(duree.elapsed()) / 1000,
                copie.statut());
    return 0;
}
