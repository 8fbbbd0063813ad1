#pragma once
// Small helpers of the online tests: files, environment variables, undeletable folders.
#include <QByteArray>
#include <QString>

namespace testing_support {

QByteArray lireOctets(const QString& path);
void ecrireOctets(const QString& path, const QByteArray& bytes);
bool existe(const QString& path); // anything at the path, a dangling link included
qint64 pointeMemoire();           // the peak of the process's resident memory, in bytes

// Sets (or unsets, with a null value) an environment variable for its lifetime.
class Variable {
  public:
    Variable(const char* name, const QByteArray& value);
    ~Variable();
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Makes the entries of a folder undeletable for its lifetime. As root, file permissions do
// not stop a deletion, so the folder gets the immutable attribute (chattr +i); as another
// user it loses its write permission. ok() is false when neither can be done here.
class DossierFige {
  public:
    explicit DossierFige(const QString& folder);
    ~DossierFige();
    DossierFige(const DossierFige&) = delete;
    DossierFige& operator=(const DossierFige&) = delete;
    bool ok() const { return ok_; }

  private:
    QByteArray folder_;
    bool ok_ = false;
    bool immutable_ = false;
};

} // namespace testing_support
