#pragma once
// The updater (installed as "Update.exe" beside the program): fetches the published package
// and the maker's signature of it from the folder of the published version file, checks
// both, and hands the package to the desktop's package installer, which shows it and asks
// for the administrator's password itself.
#include "platform/Services.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace online {

// The package's name on the server, beside the published version file.
inline constexpr char NomPaquet[] = "vorlak_amd64.deb";

class Updater : public QDialog {
    Q_OBJECT
  public:
    // How it ended: the package handed to the installer, stopped by the user, or a failure
    // that the user has been told of.
    enum class Issue { Transmis, Annule, Echec };

    // The messages go through the box; the product's page opens through the desktop.
    Updater(platform::MessageBox& box, platform::Desktop& desktop);

    // Runs the whole update with the window shown.
    Issue executer();

    QLabel* etat = nullptr;
    QProgressBar* progression = nullptr;
    QPushButton* annuler = nullptr;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

  private:
    struct Echec {
        const char* cle; // the language key of the reason
    };
    void etape(const char* cle, bool mesuree);
    void verifierInstallation();
    QString telechargerVersion(const QByteArray& adresse);
    QByteArray telechargerSignature(const QByteArray& adresse);
    void verifierPaquet(const QString& fichier, const QString& version);
    void transmettre(const QString& fichier);
    void signaler(const char* cle);

    platform::MessageBox& box_;
    platform::Desktop& desktop_;
    bool annule_ = false;
};

// The language of the user's settings, as the program takes it: the active language file.
void ChoisirLangueUpdater();

} // namespace online
