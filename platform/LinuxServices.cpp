#include "platform/LinuxServices.h"
#include "BuildConfig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cstdlib>

namespace platform {

int QtMessageBox::show(const QString& prompt, int style, const QString& title) {
    return showWithDetail(prompt, style, title, {});
}

int QtMessageBox::showWithDetail(const QString& prompt, int style, const QString& title,
                                 const QString& detail) {
    QMessageBox box;
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(prompt);
    // An address or an error can be copied from the box.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    if (style & Mb::Information)
        box.setIcon(QMessageBox::Information);
    else if (style & Mb::Critical)
        box.setIcon(QMessageBox::Critical);
    if ((style & 7) == Mb::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Mb::Yes : Mb::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Mb::Ok;
}

namespace {
QUrl adresse(const QString& url) {
    // A local path opens as a file; anything with a scheme as it stands.
    return url.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(url) : QUrl(url);
}
} // namespace

bool QtDesktop::openUrl(const QString& url) {
    return QDesktopServices::openUrl(adresse(url));
}

void QtDesktop::openUrlOrElse(const QString& url, std::function<void()> failed) {
    // Qt starts xdg-open detached and takes its start for success; xdg-open only says by its
    // exit status that no program takes the address. Without xdg-open (a sandbox's portal)
    // Qt's own answer is all there is.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        if (!openUrl(url) && failed)
            failed();
        return;
    }
    // No parent: a handler still running when the program ends (a browser started in the
    // foreground) is left running rather than killed with the program.
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if ((code != 0 || status != QProcess::NormalExit) && failed)
                             failed();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, failed](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         if (failed)
                             failed();
                     });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(xdgOpen, {QString::fromUtf8(adresse(url).toEncoded())});
}

bool QtDesktop::startProgram(const QString& path) {
    return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
}

void QtDesktop::raiseWindow(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == title) {
            w->raise();
            w->activateWindow();
            return;
        }
    }
}

void ExitTerminator::endNow() {
    std::_Exit(0);
}

namespace {
void quietCdioLog(cdio_log_level_t, const char*) {}
} // namespace

QStringList CdioDriveList::drives() {
    QStringList list;
    cdio_log_set_handler(quietCdioLog);
    // Hardware drivers only: the image drivers would list every *.cue of the current folder.
    if (char** devices = cdio_get_devices(DRIVER_DEVICE)) {
        for (char** d = devices; *d; ++d)
            list << QString::fromLocal8Bit(*d);
        cdio_free_device_list(devices);
    }
    list << images_;
    list.removeDuplicates();
    return list;
}

namespace {
// Qt's own widget for an icon in an XEmbed tray (X11 without a StatusNotifierItem host).
constexpr const char* WidgetIconeXEmbed = "QSystemTrayIconSys";

bool iconeXEmbed() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits(WidgetIconeXEmbed))
            return true;
    return false;
}
} // namespace

QtTray::QtTray() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}
QtTray::~QtTray() = default;

bool QtTray::eventFilter(QObject* watched, QEvent* e) {
    // The window comes back on the right button's release over the icon; Qt signals only
    // the press.
    if (icon_ && e->type() == QEvent::MouseButtonRelease && watched->isWidgetType() &&
        watched->inherits(WidgetIconeXEmbed) &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton &&
        static_cast<QWidget*>(watched)->rect().contains(
            static_cast<QMouseEvent*>(e)->position().toPoint()))
        QTimer::singleShot(0, this, [this] {
            if (icon_)
                emit message(517);
        });
    return false;
}

bool QtTray::add(const QIcon& icon, const QString& tip) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    icon_ = std::make_unique<QSystemTrayIcon>(icon);
    icon_->setToolTip(tip);
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    emit message(514);
                    break;
                case QSystemTrayIcon::DoubleClick:
                    emit message(515);
                    break;
                case QSystemTrayIcon::Context:
                    // An XEmbed tray reports the press: the release is seen by the filter
                    // below. Other trays (StatusNotifierItem) tell only the request itself.
                    emit message(iconeXEmbed() ? 516 : 517);
                    break;
                case QSystemTrayIcon::MiddleClick:
                    emit message(519);
                    break;
                default:
                    break;
                }
            });
    icon_->show();
    return true;
}

void QtTray::remove() {
    if (!icon_)
        return;
    // Hiding destroys the icon's window, and the mouse event that asked for the removal is
    // still being delivered to it (hiding at once crashes on the next mouse event): hide and
    // delete it once that event is over.
    QSystemTrayIcon* icon = icon_.release();
    QObject::disconnect(icon, nullptr, this, nullptr);
    QTimer::singleShot(0, icon, [icon] {
        icon->hide();
        delete icon;
    });
}

ProgramInfo buildProgramInfo() {
    ProgramInfo info;
    info.path = QCoreApplication::applicationDirPath();
    info.title = QStringLiteral("Vorlak");
    info.major = VORLAK_VERSION_MAJOR;
    info.minor = VORLAK_VERSION_MINOR;
    info.revision = VORLAK_REVISION;
    info.companyName = QStringLiteral(VORLAK_COMPANY);
    info.fileDescription = QStringLiteral(VORLAK_DESCRIPTION);
    info.legalCopyright = QStringLiteral(VORLAK_COPYRIGHT);
    return info;
}

} // namespace platform
