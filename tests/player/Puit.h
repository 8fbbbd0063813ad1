#pragma once
// A private null sink of the test's own, made the default for this process's streams (and the
// programs it starts), recorded from its monitor, so that nothing else playing meanwhile gets
// mixed in.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <vector>

inline QString pactl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// A private null sink made the default for this process's streams, and a recorder on it.
class PuitPrive {
  public:
    PuitPrive() {
        nom_ = QStringLiteral("vorlak_cd_test_%1").arg(QCoreApplication::applicationPid());
        module_ = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                         QStringLiteral("sink_name=") + nom_, QStringLiteral("format=s16le"),
                         QStringLiteral("rate=44100"), QStringLiteral("channels=2")});
        ancien_ = qgetenv("PULSE_SINK");
        qputenv("PULSE_SINK", nom_.toUtf8());
    }
    ~PuitPrive() {
        arreter();
        if (!module_.isEmpty())
            pactl({QStringLiteral("unload-module"), module_});
        if (ancien_.isEmpty())
            qunsetenv("PULSE_SINK");
        else
            qputenv("PULSE_SINK", ancien_);
    }
    bool ok() const { return !module_.isEmpty(); }
    void enregistrer(const QString& fichier) {
        enregistreur_.setStandardOutputFile(fichier);
        enregistreur_.start(QStringLiteral("parec"),
                            {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                             QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                             QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                             nom_ + QStringLiteral(".monitor")});
        enregistreur_.waitForStarted();
    }
    void arreter() {
        if (enregistreur_.state() != QProcess::NotRunning) {
            enregistreur_.terminate();
            enregistreur_.waitForFinished(5000);
        }
    }

  private:
    QString nom_, module_;
    QByteArray ancien_;
    QProcess enregistreur_;
};

inline std::vector<int16_t> lire(const QString& fichier) {
    QFile f(fichier);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray o = f.readAll();
    std::vector<int16_t> s(size_t(o.size()) / 2);
    std::memcpy(s.data(), o.constData(), s.size() * 2);
    return s;
}

// The pitch of the left channel over `trames` frames from `debut`, in hertz: its rising
// crossings, with a margin so that the noise around zero does not count.
inline int hauteur(const std::vector<int16_t>& s, size_t debut, size_t trames) {
    int montees = 0;
    bool bas = false;
    for (size_t i = debut; i < debut + trames && 2 * i < s.size(); ++i) {
        const int16_t v = s[2 * i];
        if (v < -1000)
            bas = true;
        else if (v > 1000 && bas) {
            ++montees;
            bas = false;
        }
    }
    return int(int64_t(montees) * 44100 / int64_t(trames));
}
