#include "tests/support/Sandbox.h"
#include "platform/Erreur.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"
#include "tests/support/Rapports.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace testing_support {

QString sourceProgramFolder() {
    return QStringLiteral(VORLAK_SOURCE_DIR "/program");
}

Sandbox::Sandbox() {
    QDir(dir.path()).mkpath(QStringLiteral("prog"));
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    hadConfigHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    oldConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder()));
    hadStateHome_ = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    oldStateHome_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/state")));

    services.messageBox = &box;
    services.desktop = &desktop;
    services.terminator = &terminator;
    services.driveList = &drives;
    services.mixer = &mixer;
    services.tray = &tray;
    services.download = &download;
    services.makeCdDevice = [this] {
        auto d = std::make_unique<fakes::RecordingCdDevice>(&deviceLog);
        device = d.get();
        return std::unique_ptr<platform::CdDevice>(std::move(d));
    };
    services.program.path = programFolder();
    // An installed program folder holds its update files: the start-up check then asks the
    // fake download, which finds nothing, and stays silent.
    for (const char* f : {"Update.cfg", "version.txt"})
        QFile::copy(QStringLiteral(VORLAK_BINARY_DIR "/generated/program/") + QLatin1String(f),
                    programFolder() + QLatin1Char('/') + QLatin1String(f));
    platform::setServices(&services);

    // Program-wide state starts afresh, as in a new process.
    settings::Reglages = {};
    settings::FichierLangue.clear();
    platform::Err().clear();
    rapports().clear();
}

Sandbox::~Sandbox() {
    platform::setServices(nullptr);
    settings::FichierLangue.clear();
    if (hadConfigHome_)
        qputenv("XDG_CONFIG_HOME", oldConfigHome_);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (hadStateHome_)
        qputenv("XDG_STATE_HOME", oldStateHome_);
    else
        qunsetenv("XDG_STATE_HOME");
}

QString Sandbox::programFolder() const {
    return dir.path() + QStringLiteral("/prog");
}
QString Sandbox::configFolder() const {
    return dir.path() + QStringLiteral("/config");
}
QString Sandbox::stateFolder() const {
    return dir.path() + QStringLiteral("/state/vorlak");
}
QString Sandbox::settingsFile() const {
    return configFolder() + QStringLiteral("/Brumo Rerezazarada/Vorlak v2.ini");
}

void Sandbox::installLanguages() {
    const QString from = sourceProgramFolder() + QStringLiteral("/Langues");
    const QString to = programFolder() + QStringLiteral("/Langues");
    QDir().mkpath(to);
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::Files))
        QFile::copy(fi.absoluteFilePath(), to + QLatin1Char('/') + fi.fileName());
}

void Sandbox::writeProgramFile(const QString& relative, const QByteArray& bytes) {
    const QString path = programFolder() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace testing_support
