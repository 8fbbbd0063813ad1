// A bare Qt window whose one label shows a clock, set once a second as Vorlak's time is: what
// any Qt Widgets player spends on its display alone. cd-playback prints it beside the players.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("00 : 00"));
    label.setFont(QFont(QStringLiteral("Comic Sans MS"), 10));
    label.setWindowTitle(QStringLiteral("Qt clock"));
    label.resize(200, 40);
    label.show();
    int seconds = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label, [&] {
        ++seconds;
        const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
        label.setText(two(seconds / 60 % 100) + QStringLiteral(" : ") + two(seconds % 60));
    });
    timer.start(1000);
    return app.exec();
}
