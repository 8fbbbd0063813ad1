#include "desktop/Accessibilite.h"
#include "app/Main.h"
#include "platform/Accessibilite.h"
#include "settings/Langue.h"

#include <QEvent>
#include <algorithm>

namespace desktop {

namespace {

// The built-in texts, for a language file without the section.
const std::pair<const char*, const char*> Francais[] = {
    {"NomPrecedent", "Piste précédente"},
    {"DescPrecedent",
     "Revient au début de la piste, ou à la piste précédente dans ses trois premières secondes"},
    {"NomLecture", "Lecture"},
    {"DescLecture", "Lit le disque du lecteur choisi, ou reprend après une pause"},
    {"NomSuivant", "Piste suivante"},
    {"DescSuivant", "Passe au début de la piste suivante"},
    {"NomPause", "Pause"},
    {"DescPause", "Met la lecture en pause"},
    {"NomStop", "Stop"},
    {"DescStop", "Arrête la lecture et revient au début du disque"},
    {"NomEject", "Éjecter"},
    {"DescEject", "Arrête la lecture et ouvre le tiroir du lecteur"},
    {"NomVolumeMoins", "Baisser le volume"},
    {"NomVolumePlus", "Monter le volume"},
    {"DescBoutonsVolume", "De 5 ; de 1 avec la touche Maj"},
    {"NomVolume", "Volume"},
    {"DescVolume", "Volume général, de 0 à 100"},
    {"NomLecteur", "Lecteur"},
    {"DescLecteur", "Le lecteur ou l'image de disque à lire ; Alt+Bas ouvre la liste"},
    {"NomAfficherPochette", "Afficher la pochette"},
    {"NomMasquerPochette", "Masquer la pochette"},
    {"NomPochette", "Pochette"},
    {"DescPochette", "Un clic ouvre les astuces"},
    {"DescPiste", "Piste en cours"},
    {"NomDuree", "Temps écoulé"},
    {"NomLangues", "Langues"},
    {"NomLogo", "Logo de Vorlak"},
    {"DescLien", "Ouvre le lien dans le programme du bureau"},
    {"NomParutions", "Parutions"},
    {"DescParutions", "Les parutions qui contiennent ce disque ; Entrée choisit celle à afficher"},
    {"DescAjouterDisque", "Ouvre la page de MusicBrainz qui ajoute ce disque"},
};

void nommer(QWidget* w, const char* nom, const char* description) {
    w->setAccessibleName(TexteAccessible(nom));
    w->setAccessibleDescription(description ? TexteAccessible(description) : QString());
}

// The chevron says what it will do; the window's height tells which way it points.
void nommerChevron(app::Main& m) {
    m.Command7->setAccessibleName(TexteAccessible(
        m.Height() == app::Main::CollapsedHeight ? "NomAfficherPochette" : "NomMasquerPochette"));
}

// The cover is the album once the disc tells its title.
void nommerPochette(app::Main& m) {
    platform::CdEngine* moteur = m.test->engine();
    const QString album =
        moteur ? QString::fromStdString(moteur->snapshot().table->titre).trimmed() : QString();
    m.Imgcdaud->setAccessibleName(album.isEmpty() ? TexteAccessible("NomPochette") : album);
}

// The time label's figures alone say nothing: they follow what they are.
void nommerDuree(app::Main& m) {
    const QString temps = m.Label2->text();
    const bool chiffres =
        std::any_of(temps.begin(), temps.end(), [](QChar c) { return c.isDigit(); });
    m.Label2->setAccessibleName(TexteAccessible("NomDuree") +
                                (chiffres ? QStringLiteral(", ") + temps : QString()));
}

class SuiviHauteur : public QObject {
  public:
    explicit SuiviHauteur(app::Main& m) : QObject(&m), main_(m) {}

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
            nommerChevron(main_);
        return false;
    }

  private:
    app::Main& main_;
};

} // namespace

QString TexteAccessible(const char* key) {
    QString defaut;
    for (const auto& [k, texte] : Francais)
        if (qstrcmp(k, key) == 0)
            defaut = QString::fromUtf8(texte);
    return settings::TexteLangue(SectionAccessibilite, QLatin1String(key), defaut);
}

void PreparerAccessibilite(app::Main& m) {
    for (QPushButton* b :
         {m.Command1, m.Command2, m.Command3, m.Command4, m.Command5, m.Command6, m.Command7})
        platform::activerParEntree(b);
    m.installEventFilter(new SuiviHauteur(m));
    if (platform::CdEngine* moteur = m.test->engine())
        QObject::connect(moteur, &platform::CdEngine::changed, &m, [&m] { nommerPochette(m); });
    QObject::connect(m.test, &platform::CdDevice::StatusUpdate, &m, [&m] { nommerDuree(m); });
    NommerMain(m);
}

void NommerMain(app::Main& m) {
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

} // namespace desktop
