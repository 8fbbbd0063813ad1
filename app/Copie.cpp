#include "app/Copie.h"
#include "BuildConfig.h"
#include "app/Main.h"
#include "app/Transport.h"
#include "app/Verification.h"
#include "disc/FeuilleCopie.h"
#include "online/DisqueOuvert.h"
#include "online/InfosDisques.h"
#include "platform/DriveWatcher.h"
#include "platform/Services.h"
#include "player/Disque.h"
#include "player/NomsCopie.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <csignal>

namespace app {

namespace {

constexpr int64_t Trames = disc::TramesParSecteur;
// How long the databases are waited for before the copy starts without their answer: the
// lookups give up after 10 s themselves.
constexpr qint64 AttenteReponses = 12000;

// A word of the dialog or the log in the chosen language; French when the file has none.
QString mot(const char* cle, const char* francais) {
    return settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Copie"), QLatin1String(cle),
                                 QString::fromUtf8(francais));
}

QString hex(uint32_t v) {
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

// mm:ss.ff of a count of frames.
QString temps(int64_t trames) {
    const int64_t secteurs = trames / Trames;
    const int64_t s = secteurs / disc::SecteursParSeconde;
    return QStringLiteral("%1:%2.%3")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg(secteurs % disc::SecteursParSeconde, 2, 10, QLatin1Char('0'));
}

QString origine(platform::ReadOffset::Origin o) {
    using O = platform::ReadOffset::Origin;
    switch (o) {
    case O::Image:
        return mot("OrigineImage", "image : aucun décalage");
    case O::User:
        return mot("OrigineUtilisateur", "réglé par l'utilisateur");
    case O::Detected:
        return mot("OrigineDetectee", "trouvé sur un disque connu");
    case O::List:
        return mot("OrigineListe", "liste des lecteurs d'AccurateRip");
    case O::Unknown:
        break;
    }
    return mot("OrigineInconnue", "inconnu : lu sans décalage");
}

void ajouter(player::EtiquettesFlac& e, const char* nom, const QString& valeur) {
    if (!valeur.isEmpty())
        e.emplace_back(nom, valeur.toStdString());
}

std::vector<uint8_t> lireFichier(const QString& chemin) {
    QFile f(chemin);
    if (chemin.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}

// Writes a new file whole, or nothing.
bool ecrireNeuf(const QString& chemin, const QByteArray& octets) {
    QFile f(chemin);
    if (!f.open(QIODevice::NewOnly | QIODevice::WriteOnly))
        return false;
    if (f.write(octets) != octets.size() || !f.flush()) {
        f.close();
        f.remove();
        return false;
    }
    return true;
}

// What the copy's names and tags say of a track: MusicBrainz's release, and the disc's
// CD-Text for what it lacks.
online::Affichage decrire(const disc::Table& table, const online::InfosDisque* infos, int piste) {
    online::Affichage a = online::afficher(disc::Table{}, infos, piste);
    const online::Affichage cdText = online::afficher(table, nullptr, piste);
    for (auto [champ, sinon] : {std::pair{&a.titre, &cdText.titre},
                                {&a.artisteAlbum, &cdText.artisteAlbum},
                                {&a.album, &cdText.album}})
        if (champ->isEmpty())
            *champ = *sinon;
    // A track without an artist of its own is the album's.
    if (a.artiste.isEmpty())
        a.artiste = cdText.artiste.isEmpty() ? a.artisteAlbum : cdText.artiste;
    return a;
}

} // namespace

QString dossierDesCopies() {
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
}

CopieDisque::CopieDisque(online::InfosDisques& infos, QString entree, QString racine,
                         QObject* parent)
    : QObject(parent), infos_(infos), entree_(std::move(entree)), racine_(std::move(racine)) {
    tic_.setInterval(50);
}

CopieDisque::~CopieDisque() {
    if (ouverture_.joinable())
        ouverture_.join();
    if (copie_) {
        copie_->annuler();
        copie_->attendre();
    }
}

void CopieDisque::echouer(const QString& raison) {
    erreur_ = raison;
    statut_ = 2;
    finie_ = true;
    tic_.stop();
    QMetaObject::invokeMethod(this, &CopieDisque::finished, Qt::QueuedConnection);
}

void CopieDisque::demarrer() {
    if (disque_)
        return;
    disque_ = std::make_unique<player::Disque>();
    // A drive may take seconds to spin up and tell its table: never on the window's thread.
    ouverture_ = std::thread([this] {
        const auto image = player::imageVerifiee(entree_);
        const bool ok = image ? disque_->ouvrir(image) : disque_->ouvrir(entree_);
        disc::Table table;
        platform::DriveIdentity lecteur;
        if (ok) {
            table = disque_->table();
            if (disque_->lecteur())
                lecteur = disque_->identite();
        }
        QMetaObject::invokeMethod(
            this, [this, ok, table, lecteur] { ouvert(ok, table, lecteur); }, Qt::QueuedConnection);
    });
}

void CopieDisque::ouvert(bool ok, const disc::Table& table,
                         const platform::DriveIdentity& lecteur) {
    if (ouverture_.joinable())
        ouverture_.join();
    if (!ok)
        return echouer(mot("ErreurOuverture", "le disque ne peut être ouvert"));
    table_ = table;
    if (!table_.aDeLAudio())
        return echouer(mot("ErreurAudio", "pas de disque audio à lire"));
    if (annulee_)
        return echouer(mot("Annulee", "annulée"));
    ids_ = disc::identifier(table_);
    if (disque_->lecteur()) {
        lecteur_ = lecteur;
        decalages_ = infos_.demanderDecalages();
        connect(&infos_, &online::InfosDisques::decalages, this,
                [this](std::shared_ptr<const online::ListeDecalages> l) { decalages_ = l; });
    }
    connect(&infos_, &online::InfosDisques::infos, this,
            [this](std::shared_ptr<const online::InfosDisque> i) {
                if (i && ids_.musicBrainz &&
                    i->discId == QString::fromStdString(ids_.musicBrainz->id)) {
                    disqueInfos_ = i;
                    mbConclu_ = true;
                }
            });
    connect(&infos_, &online::InfosDisques::accurateRip, this,
            [this](disc::IdentifiantsAccurateRip ids,
                   std::shared_ptr<const online::InfosAccurateRip> r) {
                if (ids_.accurateRip && ids == *ids_.accurateRip)
                    accurateRip_ = r;
            });
    disqueInfos_ = infos_.demander(table_, ids_);
    mbConclu_ = disqueInfos_ != nullptr;
    accurateRip_ = infos_.demanderAccurateRip(table_);
    limite_ = QDateTime::currentMSecsSinceEpoch() + AttenteReponses;
    connect(&tic_, &QTimer::timeout, this, &CopieDisque::attendreReponses);
    tic_.start();
    attendreReponses();
}

bool CopieDisque::reponsesVenues() const {
    if (!infos_.actif())
        return true;
    const online::Parution* p = disqueInfos_ ? disqueInfos_->parution() : nullptr;
    // The cover comes after the titles.
    const bool titres = mbConclu_ && (!p || !p->pochette || !disqueInfos_->pochette.isEmpty());
    const bool sommes =
        accurateRip_ && accurateRip_->etat != online::InfosAccurateRip::Etat::Attendu;
    const bool liste = !disque_->lecteur() || decalages_;
    return titres && sommes && liste;
}

void CopieDisque::attendreReponses() {
    if (copie_ || finie_)
        return;
    if (annulee_) {
        // Cancelled before the first track: nothing was made.
        return echouer(mot("Annulee", "annulée"));
    }
    if (!reponsesVenues() && QDateTime::currentMSecsSinceEpoch() < limite_)
        return;
    disconnect(&tic_, &QTimer::timeout, this, &CopieDisque::attendreReponses);
    lancer();
}

void CopieDisque::lancer() {
    const online::InfosDisque* infos = disqueInfos_.get();
    const online::Parution* parution = infos ? infos->parution() : nullptr;
    if (disque_->lecteur()) {
        std::optional<int> deLaListe;
        if (decalages_)
            deLaListe = decalages_->decalage(lecteur_.vendor, lecteur_.model);
        decalage_ = online::decalageLecteur(lecteur_, deLaListe);
    } else {
        decalage_ = {0, platform::ReadOffset::Origin::Image};
    }

    const std::vector<const disc::Piste*> audio = table_.audibles();
    const online::Affichage premiere = decrire(table_, infos, audio.front()->numero);
    const QString discId =
        ids_.musicBrainz ? QString::fromStdString(ids_.musicBrainz->id) : QString();
    player::AlbumCopie album;
    album.artiste = premiere.artisteAlbum;
    album.titre = premiere.album;
    album.annee = premiere.annee.toInt();
    if (parution && parution->disques > 1) {
        album.disque = parution->disque;
        album.disques = parution->disques;
    }
    album.discId = discId;
    album_ = album.titre.isEmpty() ? QStringLiteral("Disque inconnu ") + discId : album.titre;
    QString raison;
    QDir().mkpath(racine_);
    dossier_ = player::creerDossierDAlbum(racine_, album, raison);
    if (dossier_.isEmpty())
        return echouer(raison);
    nomJournal_ = player::nomDeFichier(album_, QStringLiteral(".log"));

    parametres_.table = table_;
    parametres_.decalage = decalage_.samples;
    parametres_.pochette = lireFichier(infos ? infos->pochette : QString());
    for (disc::FichierCopie f : disc::fichiersDeCopie(table_, true)) {
        const int numero = f.piste == 0 ? audio.front()->numero : f.piste;
        const online::Affichage a = decrire(table_, infos, numero);
        const disc::Piste* piste = table_.piste(numero);
        player::EtiquettesFlac e;
        ajouter(e, "TITLE", f.piste == 0 ? QString() : a.titre);
        ajouter(e, "ARTIST", a.artiste);
        ajouter(e, "ALBUM", a.album);
        ajouter(e, "ALBUMARTIST", a.artisteAlbum);
        ajouter(e, "TRACKNUMBER", QString::number(f.piste));
        // As MusicBrainz counts them: a leading data track too.
        ajouter(e, "TRACKTOTAL", QString::number(audio.back()->numero));
        if (parution) {
            ajouter(e, "DISCNUMBER", QString::number(parution->disque));
            ajouter(e, "DISCTOTAL", QString::number(parution->disques));
            ajouter(e, "DATE", parution->date);
        }
        if (piste && f.piste != 0)
            ajouter(e, "ISRC", QString::fromStdString(piste->isrc));
        if (parution) {
            ajouter(e, "BARCODE", parution->codeBarres);
            ajouter(e, "MUSICBRAINZ_ALBUMID", parution->mbid);
            ajouter(e, "MUSICBRAINZ_RELEASEGROUPID", parution->groupe);
            if (f.piste != 0) {
                auto de = [&](const auto& m) {
                    const auto i = m.find(f.piste);
                    return i == m.end() ? decltype(i->second){} : i->second;
                };
                ajouter(e, "MUSICBRAINZ_RELEASETRACKID", de(parution->pistesIds));
                ajouter(e, "MUSICBRAINZ_TRACKID", de(parution->enregistrements));
                for (const QString& id : de(parution->artistesPistesIds))
                    ajouter(e, "MUSICBRAINZ_ARTISTID", id);
            }
            for (const QString& id : parution->artistesIds)
                ajouter(e, "MUSICBRAINZ_ALBUMARTISTID", id);
        }
        ajouter(e, "MUSICBRAINZ_DISCID", discId);
        if (piste && piste->preaccentuation)
            ajouter(e, "PRE_EMPHASIS", QStringLiteral("1"));
        f.nom = QDir(dossier_)
                    .filePath(player::nomDePiste(f.piste, f.piste == 0 ? QString() : a.titre))
                    .toStdString();
        parametres_.fichiers.push_back({f, std::move(e)});
    }
    if (accurateRip_ && accurateRip_->etat == online::InfosAccurateRip::Etat::Present) {
        const auto reponse = accurateRip_;
        parametres_.confiance = [reponse](size_t rang, uint32_t v1, uint32_t v2) {
            const online::Verdict v = online::juger(*reponse, int(rang), v1, v2);
            return v.etat == online::Verdict::Etat::Identique ? v.confiance : 0;
        };
    }
    copie_ = std::make_unique<player::Copie>(
        *disque_, parametres_, [this](const player::ProgresCopie& e) {
            QMetaObject::invokeMethod(
                this, [this, e] { emit progres(e); }, Qt::QueuedConnection);
        });
    copie_->demarrer();
    if (annulee_)
        copie_->annuler();
    connect(&tic_, &QTimer::timeout, this, [this] {
        if (!finie_ && copie_ && copie_->finie())
            terminer();
    });
}

void CopieDisque::annuler() {
    annulee_ = true;
    if (copie_)
        copie_->annuler();
}

void CopieDisque::terminer() {
    tic_.stop();
    const player::ResultatCopie r = copie_->attendre();
    QDir dossier(dossier_);
    const std::vector<const disc::Piste*> audio = table_.audibles();
    const bool sommes =
        accurateRip_ && accurateRip_->etat == online::InfosAccurateRip::Etat::Present;
    int statut = 0;

    // The cue sheet, once every file is there.
    const bool complete = !r.annulee && r.erreurEcriture.empty() &&
                          std::all_of(r.pistes.begin(), r.pistes.end(),
                                      [](const player::ResultatPiste& p) { return p.ecrite; });
    std::vector<disc::FichierCopie> ecrits;
    for (const player::FichierACopier& f : parametres_.fichiers)
        for (const player::ResultatPiste& p : r.pistes)
            if (p.chemin == f.fichier.nom) {
                disc::FichierCopie c = f.fichier;
                c.nom = QFileInfo(QString::fromStdString(c.nom)).fileName().toStdString();
                ecrits.push_back(c);
            }
    QString erreur = QString::fromStdString(r.erreurEcriture);
    if (complete) {
        std::string pourquoi;
        const std::string feuille = disc::feuilleDeCopie(table_, ecrits, pourquoi);
        const QString nom = player::nomDeFichier(album_, QStringLiteral(".cue"));
        if (feuille.empty() ||
            !ecrireNeuf(dossier.filePath(nom), QByteArray::fromStdString(feuille)))
            erreur = feuille.empty() ? QString::fromStdString(pourquoi)
                                     : dossier.filePath(nom) + QStringLiteral(": ") +
                                           mot("ErreurEcriture", "ne peut être écrit");
    }
    if (!parametres_.pochette.empty() && !r.pistes.empty()) {
        const std::string type = player::EcritureFlac::typeImage(parametres_.pochette);
        const QString nom =
            type == "image/png" ? QStringLiteral("cover.png") : QStringLiteral("cover.jpg");
        ecrireNeuf(dossier.filePath(nom),
                   QByteArray(reinterpret_cast<const char*>(parametres_.pochette.data()),
                              qsizetype(parametres_.pochette.size())));
    }

    // The table of tracks.
    QString t = QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                    .arg(mot("ColPiste", "Piste"), -5)
                    .arg(mot("ColCrc", "CRC32"), -8)
                    .arg(QStringLiteral("AR v1"), -8)
                    .arg(QStringLiteral("AR v2"), -8)
                    .arg(mot("ColRelectures", "Relectures"), -10)
                    .arg(mot("ColVerdict", "Verdict"));
    QString instables;
    for (const player::ResultatPiste& p : r.pistes) {
        QString verdict;
        online::Verdict v;
        const auto rang = std::find_if(audio.begin(), audio.end(),
                                       [&](const disc::Piste* a) { return a->numero == p.piste; });
        if (p.sommee && sommes && rang != audio.end())
            v = online::juger(*accurateRip_, int(rang - audio.begin()), p.v1, p.v2);
        switch (v.etat) {
        case online::Verdict::Etat::Identique:
            verdict =
                mot("VerdictJuste", "juste selon AccurateRip (confiance %1)").arg(v.confiance);
            break;
        case online::Verdict::Etat::Differente:
            verdict = mot("VerdictDifferente", "différente des copies d'AccurateRip");
            statut = std::max(statut, 1);
            break;
        case online::Verdict::Etat::Absent:
            verdict = mot("VerdictAbsent", "inconnue d'AccurateRip");
            break;
        case online::Verdict::Etat::Inconnu:
            verdict = !p.sommee        ? mot("VerdictCachee", "piste cachée")
                      : infos_.actif() ? mot("VerdictSansReponse", "pas de réponse d'AccurateRip")
                                       : mot("VerdictInactif", "non vérifiée : recherche en ligne "
                                                               "désactivée");
            break;
        }
        if (p.relue && p.identique)
            verdict += QStringLiteral(", ") + mot("LueDeuxFois", "lue deux fois à l'identique");
        if (p.suspecte()) {
            verdict += QStringLiteral(", ") + mot("Suspecte", "suspecte");
            statut = 2;
            for (int64_t position : p.instables)
                instables += QStringLiteral("  %1 %2  %3\n")
                                 .arg(mot("ColPiste", "Piste"))
                                 .arg(p.piste, 2, 10, QLatin1Char('0'))
                                 .arg(temps(position));
        } else if (v.etat != online::Verdict::Etat::Identique && !p.identique) {
            statut = 2;
        }
        if (!p.ecrite)
            verdict += QStringLiteral(", ") + mot("NonEcrite", "non écrite");
        t += QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                 .arg(QStringLiteral("%1").arg(p.piste, 2, 10, QLatin1Char('0')), 5)
                 .arg(hex(p.crc), -8)
                 .arg(p.sommee ? hex(p.v1) : QStringLiteral("--------"), -8)
                 .arg(p.sommee ? hex(p.v2) : QStringLiteral("--------"), -8)
                 .arg(p.relectures, -10)
                 .arg(verdict);
    }
    if (!instables.isEmpty())
        t += QStringLiteral("\n") +
             mot("Instables", "Positions jamais lues deux fois à l'identique :") +
             QStringLiteral("\n") + instables;
    if (!erreur.isEmpty())
        statut = 2;
    if (r.annulee)
        statut = 2;
    tableau_ = t;

    // The log.
    QString j;
    j += QStringLiteral("Vorlak " VORLAK_VERSION_TEXT "\n");
    j += mot("Album", "Album") + QStringLiteral(" : ") + album_ + QLatin1Char('\n');
    if (disque_->lecteur()) {
        j += mot("Lecteur", "Lecteur") + QStringLiteral(" : ") + entree_ + QStringLiteral(" (") +
             QStringList{lecteur_.vendor, lecteur_.model, lecteur_.revision}
                 .join(QLatin1Char(' '))
                 .trimmed() +
             QStringLiteral(")\n");
    } else {
        j += mot("Image", "Image") + QStringLiteral(" : ") + entree_ + QLatin1Char('\n');
    }
    j += mot("Decalage", "Décalage de lecture") +
         QStringLiteral(" : %1%2 (%3)\n")
             .arg(decalage_.samples > 0 ? QStringLiteral("+") : QString())
             .arg(decalage_.samples)
             .arg(origine(decalage_.origin));
    if (ids_.musicBrainz)
        j += QStringLiteral("MusicBrainz : ") + QString::fromStdString(ids_.musicBrainz->id) +
             QLatin1Char('\n');
    if (ids_.accurateRip)
        j += QStringLiteral("AccurateRip : %1-%2-%3\n")
                 .arg(hex(ids_.accurateRip->id1), hex(ids_.accurateRip->id2),
                      hex(ids_.accurateRip->cddb));
    j += QLatin1Char('\n') + t;
    if (!erreur.isEmpty())
        j += QLatin1Char('\n') + mot("Erreur", "Erreur") + QStringLiteral(" : ") + erreur +
             QLatin1Char('\n');
    if (r.annulee)
        j += QLatin1Char('\n') + mot("Annulee", "annulée") + QLatin1Char('\n');
    journal_ = j;
    if (!r.pistes.empty() || r.annulee)
        ecrireNeuf(dossier.filePath(nomJournal_), j.toUtf8());
    // Nothing written at all: the album's folder goes too.
    if (dossier.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        QDir().rmdir(dossier_);
    statut_ = statut;
    erreur_ = erreur;
    finie_ = true;
    emit finished();
}

DialogueCopie::DialogueCopie(online::InfosDisques& infos, const QString& entree,
                             const QString& racine, QWidget* parent)
    : QDialog(parent), copie_(infos, entree, racine) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(mot("Titre", "Copie du disque"));
    auto* l = new QVBoxLayout(this);
    album_ = new QLabel(this);
    piste_ = new QLabel(this);
    barre_ = new QProgressBar(this);
    barre_->setRange(0, 100);
    relectures_ = new QLabel(this);
    bouton_ = new QPushButton(mot("BtnAnnuler", "&Annuler"), this);
    for (QWidget* w : {static_cast<QWidget*>(album_), static_cast<QWidget*>(piste_),
                       static_cast<QWidget*>(barre_), static_cast<QWidget*>(relectures_),
                       static_cast<QWidget*>(bouton_)})
        l->addWidget(w);
    setMinimumWidth(360);
    connect(bouton_, &QPushButton::clicked, this, [this] {
        if (copie_.finie())
            close();
        else
            copie_.annuler();
    });
    connect(&copie_, &CopieDisque::progres, this, [this](player::ProgresCopie e) {
        album_->setText(copie_.album());
        piste_->setText(mot("Piste", "Piste %1 sur %2").arg(e.rang + 1).arg(e.total));
        barre_->setValue(e.pour100);
        relectures_->setText(mot("Relectures", "Relectures : %1").arg(e.relectures));
    });
    connect(&copie_, &CopieDisque::finished, this, [this] {
        album_->setText(copie_.album());
        piste_->setText(copie_.erreur().isEmpty()
                            ? mot("Termine", "Copie terminée dans %1").arg(copie_.dossier())
                            : mot("Echec", "La copie a échoué : %1").arg(copie_.erreur()));
        piste_->setWordWrap(true);
        if (copie_.erreur().isEmpty())
            barre_->setValue(100);
        bouton_->setText(mot("BtnFermer", "&Fermer"));
    });
    copie_.demarrer();
}

void DialogueCopie::closeEvent(QCloseEvent* e) {
    // Closing the window cancels the copy; it goes once the copy has stopped.
    if (!copie_.finie()) {
        copie_.annuler();
        connect(&copie_, &CopieDisque::finished, this, &QDialog::close, Qt::QueuedConnection);
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void mnuCopier_Click(Main& m) {
    if (m.copie) {
        m.copie->show();
        m.copie->raise();
        return;
    }
    const QString entree = m.disqueOuvert ? m.disqueOuvert->entree() : QString();
    const auto table = m.disqueOuvert ? m.disqueOuvert->table() : nullptr;
    if (entree.isEmpty() || !table || !table->aDeLAudio() || !m.infosDisques) {
        if (platform::MessageBox* boite = platform::sys().messageBox)
            boite->show(mot("AucunDisque", "Aucun disque à copier."), platform::Mb::Information,
                        mot("Titre", "Copie du disque"));
        return;
    }
    // The drive is the copy's alone: a disc playing in it stops.
    if (!platform::DriveWatcher::isImage(entree))
        Commande(m, "Stop");
    auto* d = new DialogueCopie(*m.infosDisques, entree, dossierDesCopies(), &m);
    m.copie = d;
    d->show();
}

namespace {
// Ctrl+C or a stop asked of the command: the copy is cancelled as the window's button does.
std::atomic<bool> interrompue{false};
extern "C" void interrompre(int) {
    interrompue = true;
}
} // namespace

int copierDisque(const QString& entree, const QString& dossier, std::FILE* sortie,
                 std::FILE* progres) {
    chargerReglagesSansFenetre();
    settings::ChoisirLangue(settings::Reglages.Langue);
    online::InfosDisques infos;
    infos.setActif(settings::Reglages.Internet);
    CopieDisque copie(infos, entree, dossier.isEmpty() ? dossierDesCopies() : dossier);
    QEventLoop boucle;
    int affiche = -1;
    QObject::connect(&copie, &CopieDisque::progres, &copie, [&](player::ProgresCopie e) {
        if (!progres)
            return;
        const int pour100 = e.pour100;
        if (pour100 == affiche)
            return;
        affiche = pour100;
        barre(progres,
              QStringLiteral("%1 %2/%3").arg(copie.album().left(30)).arg(e.rang + 1).arg(e.total),
              pour100);
    });
    QObject::connect(&copie, &CopieDisque::finished, &boucle, &QEventLoop::quit);
    interrompue = false;
    struct sigaction action {};
    action.sa_handler = interrompre;
    sigemptyset(&action.sa_mask);
    struct sigaction avantInt {
    }, avantTerm{};
    sigaction(SIGINT, &action, &avantInt);
    sigaction(SIGTERM, &action, &avantTerm);
    QTimer ecoute;
    QObject::connect(&ecoute, &QTimer::timeout, &copie, [&] {
        if (interrompue.exchange(false))
            copie.annuler();
    });
    ecoute.start(50);
    copie.demarrer();
    boucle.exec();
    sigaction(SIGINT, &avantInt, nullptr);
    sigaction(SIGTERM, &avantTerm, nullptr);
    if (progres) {
        std::fputs("\r\033[K", progres);
        std::fflush(progres);
    }
    if (!copie.tableau().isEmpty()) {
        std::fputs(copie.tableau().toLocal8Bit().constData(), sortie);
        std::fflush(sortie);
    }
    if (!copie.erreur().isEmpty())
        std::fprintf(stderr, "vorlak: '%s': %s\n", entree.toLocal8Bit().constData(),
                     copie.erreur().toLocal8Bit().constData());
    infos.arreter();
    return copie.statut();
}

} // namespace app
