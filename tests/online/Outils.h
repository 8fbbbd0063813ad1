#pragma once
// Small helpers of the online tests: files, environment variables, undeletable folders.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

QByteArray lireOctets(const QString& path);
void ecrireOctets(const QString& path, const QByteArray& bytes);
bool existe(const QString& path); // anything at the path, a dangling link included
qint64 pointeMemoire();           // the peak of the process's resident memory, in bytes
bool tlsCharge();                 // whether the TLS library is loaded in the process

// A Debian package built by dpkg-deb: its name, its version and a file of contents that
// `graine` varies.
QByteArray paquetDebian(const QByteArray& nom, const QByteArray& version, unsigned graine = 7);

// The tests' minisign secret key: VORLAK_TEST_KEY, or the one in the source tree.
QString cleTest();
// Whether the build holds the public key of the tests' key (a release build holds its own).
bool construitAvecCleTest();
// A new key pair without password in the folder; the path of its secret key.
QString nouvelleCle(const QString& dossier);
// The minisign signature file of the bytes by the secret key, with that trusted comment, in
// the prehashed form or the legacy one. The test stops when minisign fails.
QByteArray signer(const QByteArray& octets, const QString& cle, const QByteArray& commentaire,
                  bool ancienne = false);

// The PATH of an updater under test: stand-ins for the desktop's package installer
// (xdg-open) and the package database (dpkg-query), and the real tools dpkg-deb needs.
class Remplacants {
  public:
    Remplacants();
    QString chemin() const;
    QString bin(const QString& nom) const;
    // What the installer was given; its copy of that file is at recu() + ".deb".
    QString recu() const;
    void script(const QString& nom, const QByteArray& corps);
    // The installer records its argument and the file, then runs `fin`.
    void installeur(const QByteArray& fin);
    // Whether the package database says the program came from the package.
    void baseDePaquets(bool installe);

  private:
    QTemporaryDir dossier_;
};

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
