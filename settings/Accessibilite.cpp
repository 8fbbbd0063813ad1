#include "settings/Accessibilite.h"
#include "settings/Langue.h"

#include <utility>

namespace settings {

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

} // namespace

QString TexteAccessible(const char* key) {
    QString defaut;
    for (const auto& [k, texte] : Francais)
        if (qstrcmp(k, key) == 0)
            defaut = QString::fromUtf8(texte);
    return TexteLangue(SectionAccessibilite, QLatin1String(key), defaut);
}

} // namespace settings
