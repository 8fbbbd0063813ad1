#include "app/Accessibilite.h"
#include "app/Main.h"
#include "platform/Accessibilite.h"
#include "settings/Accessibilite.h"

#include <QEvent>
#include <algorithm>

using settings::TexteAccessible;

namespace app {

namespace {

void nommer(QWidget* w, const char* nom, const char* description) {
    w->setAccessibleName(TexteAccessible(nom));
    w->setAccessibleDescription(description ? TexteAccessible(description) : QString());
}

// The chevron says what it will do; the window's height tells which way it points.
void nommerChevron(Main& m) {
    m.Command7->setAccessibleName(TexteAccessible(
        m.Height() == Main::CollapsedHeight ? "NomAfficherPochette" : "NomMasquerPochette"));
}

// The cover is the album once the disc tells its title.
void nommerPochette(Main& m) {
    platform::CdEngine* moteur = m.test->engine();
    const QString album =
        moteur ? QString::fromStdString(moteur->snapshot().table->titre).trimmed() : QString();
    m.Imgcdaud->setAccessibleName(album.isEmpty() ? TexteAccessible("NomPochette") : album);
}

// The time label's figures alone say nothing: they follow what they are.
void nommerDuree(Main& m) {
    const QString temps = m.Label2->text();
    const bool chiffres =
        std::any_of(temps.begin(), temps.end(), [](QChar c) { return c.isDigit(); });
    m.Label2->setAccessibleName(TexteAccessible("NomDuree") +
                                (chiffres ? QStringLiteral(", ") + temps : QString()));
}

class SuiviHauteur : public QObject {
  public:
    explicit SuiviHauteur(Main& m) : QObject(&m), main_(m) {}

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
            nommerChevron(main_);
        return false;
    }

  private:
    Main& main_;
};

} // namespace

void PreparerAccessibilite(Main& m) {
    for (QPushButton* b :
         {m.Command1, m.Command2, m.Command3, m.Command4, m.Command5, m.Command6, m.Command7})
        platform::activerParEntree(b);
    m.installEventFilter(new SuiviHauteur(m));
    if (platform::CdEngine* moteur = m.test->engine())
        QObject::connect(moteur, &platform::CdEngine::changed, &m, [&m] { nommerPochette(m); });
    QObject::connect(m.test, &platform::CdDevice::StatusUpdate, &m, [&m] { nommerDuree(m); });
    NommerMain(m);
}

void NommerMain(Main& m) {
    nommer(m.Command3, "NomPrecedent", "DescPrecedent");
    nommer(m.Command1, "NomLecture", "DescLecture");
    nommer(m.Command4, "NomSuivant", "DescSuivant");
    nommer(m.Command5, "NomPause", "DescPause");
    nommer(m.Command2, "NomStop", "DescStop");
    nommer(m.Command6, "NomEject", "DescEject");
    nommer(m.volm, "NomVolumeMoins", "DescBoutonsVolume");
    nommer(m.volp, "NomVolumePlus", "DescBoutonsVolume");
    nommer(m.txtvolume, "NomVolume", "DescVolume");
    nommer(m.cbchoix, "NomLecteur", "DescLecteur");
    nommer(m.cbchoix->lineEdit(), "NomLecteur", "DescLecteur");
    m.Imgcdaud->setAccessibleDescription(TexteAccessible("DescPochette"));
    m.Label1->setAccessibleDescription(TexteAccessible("DescPiste"));
    nommerChevron(m);
    nommerPochette(m);
    nommerDuree(m);
}

} // namespace app
