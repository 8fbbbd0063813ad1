#include "tests/online/Outils.h"
#include "BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <random>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

// An unreadable or missing file gives an empty array, the same as an empty file.
QByteArray lireOctets(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ecrireOctets(const QString& path, const QByteArray& bytes) {
    // Missing parent folders are created first. If the file cannot be opened, nothing is written
    // and nothing is reported.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// For example, "VmHWM:     1234 kB" loses its label, is trimmed to "1234 kB", and its first word
// gives 1234 × 1024 = 1263616 bytes. The result is 0 when the line is absent.
qint64 pointeMemoire() {
    for (const QByteArray& l : lireOctets(QStringLiteral("/proc/self/status")).split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

bool tlsCharge() {
    return lireOctets(QStringLiteral("/proc/self/maps")).contains("libssl");
}

namespace {

// Runs a tool to its end; a failure stops the test program, whose fixtures it would spoil.
QByteArray executer(const QString& outil, const QStringList& arguments) {
    QProcess p;
    // With standard input on the null device, a tool that prompts reads end of input instead of
    // waiting on the test's terminal.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(outil, arguments);
    // A timeout after 60 s, a crash and a nonzero exit code are all fatal. Only standard output is
    // returned.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(outil), p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

} // namespace

// The same seed gives the same contents bytes, so packages built with equal arguments have equal
// contents.
QByteArray paquetDebian(const QByteArray& nom, const QByteArray& version, unsigned graine) {
    QTemporaryDir d;
    ecrireOctets(d.path() + QStringLiteral("/racine/DEBIAN/control"),
                 "Package: " + nom + "\nVersion: " + version +
                     "\nArchitecture: amd64\nMaintainer: Tests <t@example.org>\n"
                     "Description: test package\n");
    QByteArray contenu(300000, Qt::Uninitialized);
    std::mt19937 hasard(graine); // does not compress away: the package stays this large
    for (char& c : contenu)
        c = static_cast<char>(hasard());
    ecrireOctets(d.path() + QStringLiteral("/racine/usr/lib/vorlak/data.bin"), contenu);
    const QString sortie = d.path() + QStringLiteral("/p.deb");
    // --root-owner-group records the files as owned by root, and -Zgzip fixes the compression.
    executer(QStringLiteral("dpkg-deb"),
             {QStringLiteral("--root-owner-group"), QStringLiteral("-Zgzip"),
              QStringLiteral("--build"), d.path() + QStringLiteral("/racine"), sortie});
    return lireOctets(sortie);
}

QString cleTest() {
    const QString cle = qEnvironmentVariable("VORLAK_TEST_KEY");
    return cle.isEmpty() ? QStringLiteral(VORLAK_SOURCE_DIR "/tests/online/cle-test.key") : cle;
}

bool construitAvecCleTest() {
    // Computed once per process: minisign -R rebuilds the public key from the secret key. The
    // second line of the .pub file, the key itself, is then compared with the build's key.
    static const bool memeCle = [] {
        QTemporaryDir d;
        const QString pub = d.path() + QStringLiteral("/cle.pub");
        executer(QStringLiteral("minisign"), {QStringLiteral("-R"), QStringLiteral("-s"), cleTest(),
                                              QStringLiteral("-p"), pub});
        return lireOctets(pub).split('\n').value(1).trimmed() == VORLAK_UPDATE_PUBLIC_KEY;
    }();
    return memeCle;
}

QString nouvelleCle(const QString& dossier) {
    const QString cle = dossier + QStringLiteral("/cle.key");
    // -W generates the secret key without a password, so nothing prompts.
    executer(QStringLiteral("minisign"),
             {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
              dossier + QStringLiteral("/cle.pub"), QStringLiteral("-s"), cle});
    return cle;
}

QByteArray signer(const QByteArray& octets, const QString& cle, const QByteArray& commentaire,
                  bool ancienne) {
    QTemporaryDir d;
    const QString fichier = d.path() + QStringLiteral("/f");
    ecrireOctets(fichier, octets);
    // minisign writes the signature beside the file, under the file's name with ".minisig" added.
    // -t sets the trusted comment, and -l asks for the legacy form.
    QStringList arguments{
        QStringLiteral("-S"), QStringLiteral("-s"),          cle, QStringLiteral("-m"), fichier,
        QStringLiteral("-t"), QString::fromUtf8(commentaire)};
    if (ancienne)
        arguments << QStringLiteral("-l");
    executer(QStringLiteral("minisign"), arguments);
    return lireOctets(fichier + QStringLiteral(".minisig"));
}

Remplacants::Remplacants() {
    QDir(dossier_.path()).mkpath(QStringLiteral("bin"));
    // Real tools are linked in so a PATH made of this folder alone still finds them. A tool not
    // found on the system is simply left out.
    for (const char* outil : {"dpkg-deb", "tar", "rm", "gzip", "xz", "zstd"}) {
        const QString chemin = QStandardPaths::findExecutable(QLatin1String(outil));
        if (!chemin.isEmpty())
            QFile::link(chemin, bin(QLatin1String(outil)));
    }
    // By default, the installer accepts the package and the package database reports the program
    // as installed.
    installeur("exit 0");
    baseDePaquets(true);
}

QString Remplacants::chemin() const {
    return dossier_.path() + QStringLiteral("/bin");
}

QString Remplacants::bin(const QString& nom) const {
    return chemin() + QLatin1Char('/') + nom;
}

QString Remplacants::recu() const {
    return dossier_.path() + QStringLiteral("/xdg-open.arg");
}

void Remplacants::script(const QString& nom, const QByteArray& corps) {
    ecrireOctets(bin(nom), "#!/bin/sh\n" + corps + "\n");
    // The script is made executable for its owner only.
    QFile::setPermissions(bin(nom), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void Remplacants::installeur(const QByteArray& fin) {
    script(QStringLiteral("xdg-open"), "printf '%s' \"$1\" > '" + QFile::encodeName(recu()) +
                                           "'\n/bin/cat \"$1\" > '" + QFile::encodeName(recu()) +
                                           ".deb'\n" + fin);
}

void Remplacants::baseDePaquets(bool installe) {
    // When installed, "-S path" prints the package name followed by the path, as a match would.
    // Otherwise the script prints an error and exits with 1.
    script(QStringLiteral("dpkg-query"),
           installe ? "[ \"$1\" = -S ] && printf 'vorlak: %s\\n' \"$2\""
                    : "echo \"dpkg-query: no path found matching pattern $2\" >&2; exit 1");
}

bool existe(const QString& path) {
    struct stat st {};
    // lstat examines a link itself rather than its target.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

Variable::Variable(const char* name, const QByteArray& value)
    : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

Variable::~Variable() {
    if (had_)
        qputenv(name_, old_);
    else
        qunsetenv(name_);
}

namespace {
bool setImmutable(const QByteArray& folder, bool on) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Only the immutable bit changes; the folder's other attribute flags are written back as
        // read.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
} // namespace

DossierFige::DossierFige(const QString& folder) : folder_(QFile::encodeName(folder)) {
    if (::geteuid() == 0) {
        // As root, both flags are set together, so the destructor clears the attribute only if it
        // was set.
        immutable_ = ok_ = setImmutable(folder_, true);
    } else {
        // Without write permission on the folder, its entries can be neither deleted nor created.
        ok_ = ::chmod(folder_.constData(), 0555) == 0;
    }
}

DossierFige::~DossierFige() {
    if (!ok_)
        return;
    if (immutable_)
        setImmutable(folder_, false);
    else
        ::chmod(folder_.constData(), 0755);
}

} // namespace testing_support
