#pragma once
#include <QProcess>
#include <QString>
#include <QtGlobal>

namespace testing_support {

// Another process that holds the file open for reading while it lives.
class Occupant {
  public:
    explicit Occupant(const QString& path) {
        p_.setStandardInputFile(path);
        p_.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        if (!p_.waitForStarted())
            qFatal("cannot start sleep");
    }
    ~Occupant() {
        p_.kill();
        p_.waitForFinished();
    }

  private:
    QProcess p_;
};

} // namespace testing_support
