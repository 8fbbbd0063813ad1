#include "desktop/ChoixAlbum.h"
#include "desktop/Apropos.h"
#include "online/DisqueOuvert.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "settings/Accessibilite.h"
#include "settings/Langue.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace desktop {

namespace {

const QString Section = QStringLiteral("Brumo - Vorlak - Album");

// A text of the chooser's section, or the program's own French where the file gives none.
QString texte(const char* key, const char* francais) {
    return settings::TexteLangue(Section, QLatin1String(key), QString::fromUtf8(francais));
}

} // namespace

ChoixAlbum::ChoixAlbum(online::DisqueOuvert& disque) : disque_(&disque) {
    setObjectName(QStringLiteral("Album"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window with a close box only, not in the taskbar, as the language chooser.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    resize(platform::px(9000), platform::px(3600));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    List1 = new QTreeWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setRootIsDecorated(false);
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setColumnCount(6);
    List1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Label1->setBuddy(List1);
    Command1 = new QPushButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(this);
    Command2->setObjectName(QStringLiteral("Command2"));

    auto* boutons = new QHBoxLayout;
    boutons->addWidget(Command2);
    boutons->addStretch();
    boutons->addWidget(Command1);
    auto* page = new QVBoxLayout(this);
    page->addWidget(Label1);
    page->addWidget(List1);
    page->addLayout(boutons);
    setFocusProxy(List1);

    connect(Command1, &QPushButton::clicked, this, &ChoixAlbum::Command1_Click);
    connect(List1, &QTreeWidget::itemActivated, this, &ChoixAlbum::Command1_Click);
    connect(List1, &QTreeWidget::itemSelectionChanged, this,
            [this] { Command1->setEnabled(!List1->selectedItems().isEmpty()); });
    connect(Command2, &QPushButton::clicked, this, &ChoixAlbum::Command2_Click);
    connect(&disque, &online::DisqueOuvert::change, this, &ChoixAlbum::Load);
}

ChoixAlbum::~ChoixAlbum() {
    oublier();
}

void ChoixAlbum::oublier() {
    if (!oublie_) {
        oublie_ = true;
        emit dechargee();
    }
}

void ChoixAlbum::Load() {
    platform::Gerer(Id::AlbumLoad, [this] {
        if (!disque_)
            return;
        setWindowTitle(texte("Titre", "Album"));
        List1->setHeaderLabels({texte("ColTitre", "Titre"), texte("ColArtiste", "Artiste"),
                                texte("ColAnnee", "Année"), texte("ColPays", "Pays"),
                                texte("ColFormat", "Format"),
                                texte("ColCodeBarres", "Code-barres")});
        Command1->setText(texte("BtnChoisir", "&Choisir"));
        Command2->setText(texte("BtnAjouter", "&Ajouter ce disque à MusicBrainz\u2026"));
        List1->setAccessibleName(settings::TexteAccessible("NomParutions"));
        List1->setAccessibleDescription(settings::TexteAccessible("DescParutions"));
        Command2->setAccessibleDescription(settings::TexteAccessible("DescAjouterDisque"));

        const online::DisqueOuvert& enLigne = *disque_;
        const auto infos = enLigne.infos();
        discId_ = enLigne.discId();
        List1->clear();
        const bool connu = infos && !infos->parutions.empty();
        if (connu)
            for (size_t i = 0; i < infos->parutions.size(); ++i) {
                const online::Parution& p = infos->parutions[i];
                QString format = p.format;
                if (p.disques > 1) // which of the set's discs this one is
                    format += QStringLiteral(" (%1/%2)").arg(p.disque).arg(p.disques);
                auto* ligne = new QTreeWidgetItem(
                    List1, {p.titre, p.artiste, p.annee(), p.pays, format, p.codeBarres});
                ligne->setData(0, Qt::UserRole, p.mbid);
                if (int(i) == infos->choisie) {
                    ligne->setSelected(true);
                    List1->setCurrentItem(ligne);
                }
            }
        // Nothing known yet (no answer, or switched off) is not a disc MusicBrainz lacks.
        const bool inconnu = infos && infos->parutions.empty();
        Label1->setText(discId_.isEmpty() ? texte("AucunDisque", "Aucun disque audio n'est ouvert.")
                        : connu           ? texte("Parutions", "Parutions de ce disque :")
                        : inconnu ? texte("Inconnu", "MusicBrainz ne connaît pas ce disque.")
                                  : texte("Attente", "Rien n'est encore connu de ce disque."));
        List1->setVisible(connu);
        Command1->setVisible(connu);
        Command1->setEnabled(!List1->selectedItems().isEmpty());
        Command2->setVisible(inconnu && !enLigne.soumission().isEmpty());
    });
}

void ChoixAlbum::Command1_Click() {
    platform::Gerer(Id::AlbumChoix, [this] {
        const QList<QTreeWidgetItem*> choisie = List1->selectedItems();
        if (!disque_ || choisie.isEmpty() || discId_.isEmpty())
            return;
        // Titles and cover follow when the service tells of the choice.
        disque_->service().choisir(discId_, choisie.constFirst()->data(0, Qt::UserRole).toString());
        oublier();
        close();
    });
}

void ChoixAlbum::Command2_Click() {
    platform::Gerer(Id::AlbumAjouter, [this] {
        if (disque_)
            Ouvrir(disque_->soumission(), Id::AlbumAjouter);
    });
}

void ChoixAlbum::closeEvent(QCloseEvent* e) {
    oublier();
    QWidget::closeEvent(e);
}

} // namespace desktop
