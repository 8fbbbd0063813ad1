#include "platform/LinuxServices.h"
#include "BuildConfig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cstdlib>

namespace platform {

int QtMessageBox::show(const QString& prompt, int style, const QString& title) {
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(prompt);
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

bool QtDesktop::openUrl(const QString& url) {
    // A local path opens as a file; anything with a scheme as it stands.
    const QUrl u = url.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(url) : QUrl(url);
    return QDesktopServices::openUrl(u);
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

QtTray::QtTray() = default;
QtTray::~QtTray() = default;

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
                    emit message(517);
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
