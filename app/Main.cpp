#include "app/Main.h"

#include "app/Accessibilite.h"
#include "app/Affichage.h"
#include "app/CommandLine.h"
#include "app/Copie.h"
#include "app/Dialogues.h"
#include "app/EnLigne.h"
#include "app/Pochette.h"
#include "app/Transport.h"
#include "app/Tray.h"
#include "app/Volume.h"
#include "desktop/Apropos.h"
#include "desktop/ChoixAlbum.h"
#include "desktop/Mpris.h"
#include "online/DisqueOuvert.h"
#include "online/InfosDisques.h"
#include "online/MiseAJour.h"
#include "platform/Accessibilite.h"
#include "platform/DriveWatcher.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "platform/Services.h"
#include "player/NullCdDevice.h"
#include "player/Pochette.h"
#include "settings/Langue.h"
#include "settings/Langueform.h"
#include "settings/Reglages.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QValidator>

#include <cstdio>

using platform::Gerer;
using platform::pxRect;

namespace app {

namespace {
const char* const TexteInitial = "texteInitial";

// What can be typed into the volume box: a number 0 to 100 needs digits only, at most
// three. Text set by the program is not checked, so it is not limited.
class VolumeValidator : public QValidator {
  public:
    explicit VolumeValidator(QObject* parent) : QValidator(parent) {}
    State validate(QString& input, int&) const override {
        if (input.size() > 3)
            return Invalid;
        for (QChar c : input)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        return Acceptable;
    }
};

QPalette colours(QWidget* w, int back, int fore, bool transparent = false) {
    QPalette p = w->palette();
    const QColor b = platform::systemColour(back), f = platform::systemColour(fore);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(role, transparent ? QColor(Qt::transparent) : b);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, f);
    return p;
}
} // namespace

Main::Main() {
    platform::installerInterfacesAccessibles(); // before any control asks for its interface
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Vorlak"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    QIcon icon;
    for (int size : {16, 32, 48, 128})
        icon.addFile(QStringLiteral(":/icon%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
    setFont(platform::comicFont(12));
    // Only the window's own face takes its colours; controls keep their system colours.
    QPalette face = palette();
    face.setColor(QPalette::Window, platform::systemColour(19));
    setPalette(face);
    setProperty("ForeColor", platform::systemColour(13));
    setAutoFillBackground(true);
    setAcceptDrops(true);

    device_ = platform::sys().makeCdDevice ? platform::sys().makeCdDevice()
                                           : std::make_unique<player::NullCdDevice>();
    test = device_.get();
    test->setObjectName(QStringLiteral("test"));
    test->setDeviceType(QStringLiteral("CDAudio"));

    // Off until the settings say otherwise: the disc opened at start-up is asked about then.
    infosDisques = new online::InfosDisques(this);
    infosDisques->setActif(false);

    buildControls();
    buildMenus();
    disqueOuvert = new online::DisqueOuvert(*infosDisques, test->engine(), this);
    enLigne = new EnLigne(*this, *disqueOuvert);
    connectHandlers();
    setHeight(CollapsedHeight);
    PreparerAccessibilite(*this);

    mpris = new desktop::Mpris(*this, disqueOuvert, this);
    if (!mpris->start(maintenant())) {
        delete mpris;
        mpris = nullptr;
    } else {
        // The engine's own snapshot with each change, and one a second for the position.
        if (platform::CdEngine* moteur = test->engine())
            connect(moteur, &platform::CdEngine::changed, mpris, &desktop::Mpris::changed);
        connect(test, &platform::CdDevice::StatusUpdate, mpris,
                [this] { mpris->changed(maintenant()); });
    }
}

Main::~Main() {
    unloadForms();
}

void Main::buildControls() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);

    auto button = [&](QPushButton* b, const char* name, const QString& text, QRect r, double pt,
                      bool bold) {
        b->setParent(client_);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setGeometry(r);
        b->setFont(platform::comicFont(pt, bold));
        b->setAutoDefault(false);
        return b;
    };
    volp = static_cast<platform::MouseDownButton*>(button(new platform::MouseDownButton, "volp",
                                                          QStringLiteral("+"),
                                                          pxRect(4440, 720, 255, 285), 9.75, true));
    volm = static_cast<platform::MouseDownButton*>(button(new platform::MouseDownButton, "volm",
                                                          QStringLiteral("-"),
                                                          pxRect(4200, 720, 255, 285), 9.75, true));
    Command7 =
        button(new QPushButton, "Command7", QString(), pxRect(4800, 720, 345, 345), 12, false);

    cbchoix = new QComboBox(client_);
    cbchoix->setObjectName(QStringLiteral("cbchoix"));
    cbchoix->setEditable(true);
    cbchoix->setInsertPolicy(QComboBox::NoInsert);
    cbchoix->lineEdit()->setReadOnly(true); // typing has no effect
    cbchoix->setGeometry(pxRect(2760, 600, 1215, 345));
    cbchoix->setFont(platform::comicFont(8.25));
    cbchoix->setPalette(colours(cbchoix, 14, 7));
    platform::preparerListeLecteurs(cbchoix);
    cbchoix->setEditText(QStringLiteral("Selectionnez votre lecteur"));

    Command6 = button(new QPushButton, "Command6", QStringLiteral("&Ejecter"),
                      pxRect(3000, 120, 975, 375), 9.75, false);
    Command2 = button(new QPushButton, "Command2", QStringLiteral("&Stop"),
                      pxRect(2280, 120, 735, 375), 9.75, false);
    Command5 = button(new QPushButton, "Command5", QStringLiteral("||"),
                      pxRect(1920, 120, 375, 375), 9.75, false);
    Command4 = button(new QPushButton, "Command4", QStringLiteral(">>"),
                      pxRect(1560, 120, 375, 375), 9.75, false);
    Command1 = button(new QPushButton, "Command1", QStringLiteral("&Lecture"),
                      pxRect(480, 120, 1095, 375), 9.75, false);
    Command3 = button(new QPushButton, "Command3", QStringLiteral("<<"), pxRect(120, 120, 375, 375),
                      9.75, false);

    txtvolume = new QLineEdit(client_);
    txtvolume->setObjectName(QStringLiteral("txtvolume"));
    txtvolume->setGeometry(pxRect(4200, 360, 495, 345));
    txtvolume->setFont(platform::comicFont(9.75, true));
    txtvolume->setAlignment(Qt::AlignCenter);
    txtvolume->setValidator(new VolumeValidator(txtvolume));
    txtvolume->setToolTip(QStringLiteral("Volume (0 - 100)"));
    txtvolume->setPalette(colours(txtvolume, 14, 7));
    txtvolume->setText(QStringLiteral("54"));

    Pichook = new QWidget(client_);
    Pichook->setObjectName(QStringLiteral("Pichook"));
    Pichook->setGeometry(pxRect(600, 0, 495, 495));
    Pichook->hide();

    auto image = [&](QLabel* l, const char* name, const QPixmap& picture, QRect r) {
        l->setParent(client_);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(r);
        l->setPixmap(picture);
        l->setScaledContents(true);
        return l;
    };
    Image2 = image(new QLabel, "Image2", QPixmap(QStringLiteral(":/chevron-up.png")),
                   pxRect(0, 240, 195, 195));
    Image2->hide();
    Image1 = image(new QLabel, "Image1", QPixmap(QStringLiteral(":/chevron-down.png")),
                   pxRect(0, 0, 195, 195));
    Image1->hide();
    // The default cover is read at the frame's size, as every other cover is: kept whole, its
    // 600 x 600 pixels would stay in memory only to be scaled down when drawn.
    const QRect cadre = pxRect(600, 1080, 3900, 3900);
    Imgcdaud = static_cast<platform::ClickableLabel*>(
        image(new platform::ClickableLabel, "Imgcdaud",
              QPixmap::fromImage(player::LirePochette(QStringLiteral(":/cover.png"), cadre.size())),
              cadre));
    Command7->setIcon(QIcon(Image1->pixmap()));
    Command7->setIconSize(QSize(13, 13));

    auto label = [&](const char* name, const QString& text, QRect r) {
        auto* l = new QLabel(text, client_);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(r);
        l->setFont(platform::comicFont(9.75));
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    lblvol = label("lblvol", QStringLiteral("Volume"), pxRect(4125, 0, 645, 270));
    lblvol->setPalette(colours(lblvol, 19, 7, true));
    Label2 = label("Label2", QStringLiteral("Durée"), pxRect(1320, 600, 1275, 345));
    Label1 = label("Label1", QStringLiteral("Piste "), pxRect(120, 600, 1155, 345));
    for (QLabel* l : {Label1, Label2}) {
        l->setFrameStyle(QFrame::Box | QFrame::Plain);
        l->setLineWidth(1);
        l->setAutoFillBackground(true);
        l->setPalette(colours(l, 5, 8));
    }

    // Labels and pictures take no focus; the rest in the window's order.
    const QList<QWidget*> order{Command1, Command4, Command3, Command5, Command2, Command6,
                                volm,     volp,     cbchoix,  Command7, txtvolume};
    for (QWidget* w : order)
        w->setFocusPolicy(w == txtvolume || w == cbchoix ? Qt::StrongFocus : Qt::TabFocus);
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void Main::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    auto menu = [&](const char* name, const QString& title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QLatin1String(name));
        m->setProperty(TexteInitial, title);
        m->menuAction()->setObjectName(QLatin1String(name));
        return m;
    };
    auto item = [&](QMenu* m, const char* name, const QString& text) {
        QAction* a = m->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setProperty(TexteInitial, text);
        return a;
    };
    auto separator = [&](QMenu* m, const char* name) {
        QAction* a = m->addSeparator();
        a->setObjectName(QLatin1String(name));
        return a;
    };
    mnuFichier = menu("mnuFichier", QStringLiteral("&Fichier"));
    mnureduire = item(mnuFichier, "mnureduire", QStringLiteral("&Réduire la fenêtre"));
    tiret = separator(mnuFichier, "tiret");
    mnuCopier = item(mnuFichier, "mnuCopier", QStringLiteral("Copier le disque\u2026"));
    mnuQuitter = item(mnuFichier, "mnuQuitter", QStringLiteral("&Quitter"));
    mnuOption = menu("mnuOption", QStringLiteral("&Options"));
    mnuLangue = item(mnuOption, "mnuLangue", QStringLiteral("&Langue"));
    mnuOptUpd = item(mnuOption, "mnuOptUpd", QStringLiteral("&Mettre a jour au demarage"));
    mnuOptUpd->setCheckable(true);
    mnuAlbum = item(mnuOption, "mnuAlbum", QStringLiteral("Album\u2026"));
    mnuInternet =
        item(mnuOption, "mnuInternet", QStringLiteral("Titres et pochettes depuis Internet"));
    mnuInternet->setCheckable(true);
    mnuInternet->setChecked(true);
    mnuAide = menu("mnuAide", QStringLiteral("&?"));
    mnuAstuce = item(mnuAide, "mnuAstuce", QStringLiteral("&Astuces"));
    tiret3 = separator(mnuAide, "tiret3");
    mnuUpd = item(mnuAide, "mnuUpd", QStringLiteral("Update"));
    tiret2 = separator(mnuAide, "tiret2");
    mnuApropos = item(mnuAide, "mnuApropos", QStringLiteral("A &propos"));
}

void Main::Command1_Click() {
    Gerer(Id::Command1Click, [this] { Lecture(*this); });
}
void Main::Command2_Click() {
    Gerer(Id::Command2Click, [this] { app::Commande(*this, "Stop"); });
}
void Main::Command3_Click() {
    Gerer(Id::Command3Click, [this] { app::Commande(*this, "Prev"); });
}
void Main::Command4_Click() {
    Gerer(Id::Command4Click, [this] { app::Commande(*this, "Next"); });
}
void Main::Command5_Click() {
    Gerer(Id::Command5Click, [this] { app::Commande(*this, "Pause"); });
}
void Main::Command6_Click() {
    Gerer(Id::Command6Click, [this] { app::Commande(*this, "Eject"); });
}

void Main::connectHandlers() {
    Main& m = *this;
    const std::pair<QPushButton*, void (Main::*)()> transport[] = {
        {Command1, &Main::Command1_Click}, {Command2, &Main::Command2_Click},
        {Command3, &Main::Command3_Click}, {Command4, &Main::Command4_Click},
        {Command5, &Main::Command5_Click}, {Command6, &Main::Command6_Click},
    };
    for (const auto& [b, handler] : transport)
        connect(b, &QPushButton::clicked, this, handler);
    connect(Command7, &QPushButton::clicked, this,
            [&m] { Gerer(Id::Command7Click, [&] { Basculer(m); }); });
    connect(cbchoix, &QComboBox::activated, this,
            [&m] { Gerer(Id::cbchoixClick, [&] { cbchoix_Click(m); }); });
    connect(txtvolume, &QLineEdit::textChanged, this,
            [&m] { Gerer(Id::txtvolumeChange, [&] { txtvolume_Change(m); }); });
    connect(volp, &platform::MouseDownButton::mouseDown, this, [&m](int, int shift) {
        Gerer(Id::volpMouseDown, [&] { BoutonVolume(m, +1, shift); });
    });
    connect(volm, &platform::MouseDownButton::mouseDown, this, [&m](int, int shift) {
        Gerer(Id::volmMouseDown, [&] { BoutonVolume(m, -1, shift); });
    });
    connect(Imgcdaud, &platform::ClickableLabel::clicked, this,
            [] { Gerer(Id::ImgcdaudClick, [] { desktop::mnuAstuce_Click(); }); });
    connect(test, &platform::CdDevice::StatusUpdate, this,
            [&m] { Gerer(Id::StatusUpdate, [&] { test_StatusUpdate(m); }); });
    connect(mnureduire, &QAction::triggered, this,
            [&m] { Gerer(Id::mnureduireClick, [&] { Masquer(m); }); });
    connect(mnuCopier, &QAction::triggered, this,
            [&m] { Gerer(Id::mnuCopierClick, [&] { mnuCopier_Click(m); }); });
    connect(mnuQuitter, &QAction::triggered, this,
            [this] { Gerer(Id::mnuQuitterClick, [this] { close(); }); });
    connect(mnuLangue, &QAction::triggered, this,
            [&m] { Gerer(Id::mnuLangueClick, [&] { mnuLangue_Click(m); }); });
    connect(mnuOptUpd, &QAction::triggered, this, [this] {
        Gerer(Id::mnuOptUpdClick, [this] { mnuOptUpd->setChecked(online::mnuOptUpd_Click()); });
    });
    connect(mnuAlbum, &QAction::triggered, this,
            [&m] { Gerer(Id::mnuAlbumClick, [&] { mnuAlbum_Click(m); }); });
    connect(mnuInternet, &QAction::triggered, this,
            [this](bool on) { Gerer(Id::mnuInternetClick, [&] { enLigne->basculer(on); }); });
    connect(mnuAstuce, &QAction::triggered, this,
            [] { Gerer(Id::mnuAstuceClick, [] { desktop::Aide(); }); });
    connect(mnuUpd, &QAction::triggered, this, [this] {
        Gerer(Id::mnuUpdClick, [this] {
            if (online::mnuUpd_Click())
                close();
        });
    });
    connect(mnuApropos, &QAction::triggered, this,
            [&m] { Gerer(Id::mnuAproposClick, [&] { mnuApropos_Click(m); }); });
    // The icon's messages reach the hidden picture box as a left button down whose X carries
    // the message number in pixels.
    if (platform::Tray* tray = platform::sys().tray)
        connect(tray, &platform::Tray::message, this, [this](int number) {
            Pichook_MouseDown(1, 0, double(number) * platform::TwipsPerPixel, 0);
        });
}

void Main::executer(Commande c) {
    switch (c) {
    case Commande::Lecture:
        return Command1_Click();
    case Commande::Pause:
        return Command5_Click();
    case Commande::Stop:
        return Command2_Click();
    case Commande::Suivante:
        return Command4_Click();
    case Commande::Precedente:
        return Command3_Click();
    case Commande::Montrer:
        return montrer();
    case Commande::Quitter:
        return mnuQuitter->trigger();
    }
}

void Main::allerA(int piste) {
    if (platform::CdEngine* moteur = test->engine()) {
        moteur->goToTrack(piste);
        // The play button's own handling: the cover, the error box.
        Command1_Click();
    }
}

void Main::chercher(int piste, qint64 trame) {
    if (platform::CdEngine* moteur = test->engine())
        moteur->seek(piste, trame);
}

void Main::appliquerOrdre() {
    platform::CdEngine* moteur = test->engine();
    if (!moteur)
        return;
    moteur->setRepeat(desktop::Mpris::repetition(settings::Reglages.Boucle));
    moteur->setShuffle(settings::Reglages.Aleatoire);
}

void Main::montrer() {
    if (!isVisible()) // hidden behind the tray icon: the icon's restore
        Pichook_MouseDown(1, 0, 515.0 * platform::TwipsPerPixel, 0);
    raise();
    activateWindow();
}

platform::CdSnapshot Main::maintenant() const {
    platform::CdEngine* moteur = test->engine();
    return moteur ? moteur->snapshot() : platform::CdSnapshot();
}

void Main::Pichook_MouseDown(int button, int shift, double x, double y) {
    Gerer(Id::PichookMouseDown, [&] { app::Pichook_MouseDown(*this, button, shift, x, y); });
}

void Main::Load() {
    Gerer(Id::MainLoad, [this] {
        LettreCDROM();                                      // 1. drive list
        InitialiserPeripherique(*this);                     // 2. device
        settings::ChargerReglages();                        // 3. settings
        appliquerOrdre();                                   // its play order to the engine
        EtapeVolume(*this);                                 // 4. volume
        settings::ChoisirLangue(settings::Reglages.Langue); // 5. language
        if (settings::Reglages.UpdateAtStart != 0)          // 6. update at start
            mnuOptUpd->setChecked(true);
        if (online::EtapeMiseAJour() == online::EtapeMaj::Acceptee) {
            // Ends without the unload: nothing is saved and the device is left as it is.
            markEndedAtOnce();
            if (platform::Terminator* t = platform::sys().terminator)
                t->endNow();
            return;
        }
        langue(); // 7. texts
    });
    // Whatever stage the load reached: the switch's setting, or its default.
    if (!endedAtOnce_)
        Gerer(Id::InfosDisque, [this] { enLigne->demarrer(); });
    surveillerLecteurs();
}

void Main::surveillerLecteurs() {
    platform::Services& s = platform::sys();
    if (!s.driveEvents && !s.driveStatus)
        return;
    lecteurs = new platform::DriveWatcher(
        s.driveEvents, s.driveStatus,
        [] {
            platform::DriveList* list = platform::sys().driveList;
            return list ? list->drives() : QStringList();
        },
        this);
    connect(lecteurs, &platform::DriveWatcher::driveAdded, this, [this](const QString& d) {
        Gerer(Id::LettreCDROM, [&] { AjouterLecteur(*this, d); });
    });
    connect(lecteurs, &platform::DriveWatcher::driveRemoved, this, [this](const QString& d) {
        Gerer(Id::LettreCDROM, [&] { RetirerLecteur(*this, d); });
    });
    connect(lecteurs, &platform::DriveWatcher::discChanged, this,
            [this](const QString& d) { Gerer(Id::LettreCDROM, [&] { DisqueChange(*this, d); }); });
    QStringList listed;
    for (int i = 0; i < cbchoix->count(); ++i)
        listed << cbchoix->itemText(i);
    lecteurs->start(listed);
}

void Main::ouvrirDisques(const QStringList& entrees, bool choisir) {
    if (entrees.isEmpty())
        return;
    Gerer(Id::LettreCDROM, [&] {
        for (const QString& e : entrees)
            AjouterLecteur(*this, e);
    });
    if (!choisir)
        return;
    const int i = TrouverLecteur(*this, entrees.first());
    if (i >= 0)
        Gerer(Id::cbchoixClick, [&] { ChoisirLecteur(*this, i); });
}

void Main::ouvrirArguments(const QStringList& arguments, bool choisir) {
    QStringList entrees;
    Gerer(Id::LettreCDROM, [&] {
        for (const QString& a : arguments) {
            const Disc d = resolveDisc(a, platform::sys().driveStatus);
            if (!d.error.isEmpty())
                std::fputs(d.error.toLocal8Bit().constData(), stderr);
            if (!d.entry.isEmpty())
                entrees << d.entry;
        }
    });
    ouvrirDisques(entrees, choisir);
}

namespace {
// What a drop carries as DISCs: its addresses, or the lines of its text (a device's path).
QStringList disquesDeposes(const QMimeData* data) {
    QStringList out;
    if (data->hasUrls()) {
        for (const QUrl& u : data->urls())
            out << QString::fromLatin1(u.toEncoded());
    } else if (data->hasText()) {
        for (const QString& line : data->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.trimmed().isEmpty())
                out << line.trimmed();
    }
    return out;
}
} // namespace

void Main::dragEnterEvent(QDragEnterEvent* e) {
    if (!disquesDeposes(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void Main::dropEvent(QDropEvent* e) {
    const QStringList disques = disquesDeposes(e->mimeData());
    if (disques.isEmpty())
        return;
    e->acceptProposedAction();
    ouvrirArguments(disques);
}

void Main::showCentred() {
    show();
    centre();
    // The window manager adds its frame after the window is shown, and Qt learns of it
    // without an event: centred again once the frame is known, or the window would sit high
    // by the caption's height.
    auto* attente = new QTimer(this);
    attente->setInterval(50);
    connect(attente, &QTimer::timeout, this, [this, attente, essais = 0]() mutable {
        const bool cadre = frameGeometry() != geometry();
        if (cadre)
            centre();
        if (cadre || ++essais >= 60) {
            attente->stop();
            attente->deleteLater();
        }
    });
    attente->start();
}

void Main::showDialog(QWidget* dialog, bool place) {
    if (place) {
        QRect r(QPoint(), dialog->size());
        r.moveCenter(frameGeometry().center());
        dialog->move(r.topLeft());
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void Main::centre() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void Main::LettreCDROM() {
    Gerer(Id::LettreCDROM, [this] { RemplirLecteurs(*this); });
}

// The fifteen texts, in order. Catches nothing.
void Main::langue() {
    settings::SuivreLangueQt();
    const QString section = QStringLiteral("Brumo - Vorlak - Main");
    auto t = [&](const char* key) { return settings::TexteLangue(section, QLatin1String(key)); };
    // A menu without words would vanish, and the language chooser with it: a menu the file
    // leaves empty keeps the window's built-in text, so a bad choice can be repaired.
    auto menu = [&](QMenu* target, const char* key) {
        target->setTitle(settings::TexteLangue(section, QLatin1String(key), texteInitial(target)));
    };
    auto item = [&](QAction* target, const char* key) {
        target->setText(settings::TexteLangue(section, QLatin1String(key), texteInitial(target)));
    };
    menu(mnuFichier, "MenuFichier");
    item(mnureduire, "MenuReduire");
    item(mnuCopier, "MenuCopier");
    item(mnuQuitter, "MenuQuitter");
    menu(mnuOption, "MenuOption");
    item(mnuLangue, "MenuLangue");
    item(mnuOptUpd, "MenuOptUpd");
    item(mnuAlbum, "MenuAlbum");
    item(mnuInternet, "MenuInternet");
    menu(mnuAide, "MenuAide");
    item(mnuAstuce, "MenuAstuce");
    item(mnuUpd, "MenuUpdate");
    item(mnuApropos, "MenuApropos");
    Command1->setText(t("BtnLecture"));
    Command2->setText(t("BtnStop"));
    Command6->setText(t("BtnEject"));
    lblvol->setText(t("LblVolume"));
    // The label is sized to its text, from its left edge.
    lblvol->resize(lblvol->sizeHint().width(), lblvol->height());
    cbchoix->setEditText(t("CbLecteur"));
    NommerMain(*this);
}

QString Main::texteInitial(const QObject* menuOrItem) {
    return menuOrItem->property(TexteInitial).toString();
}

int Main::Height() const {
    return clientHeightPx_ * platform::TwipsPerPixel + NonClientTwips;
}

void Main::setHeight(int twips) {
    clientHeightPx_ = platform::px(std::max(0, twips - NonClientTwips));
    client_->setFixedSize(platform::px(5130), clientHeightPx_);
    setFixedSize(platform::px(5130), clientHeightPx_ + menuBar()->sizeHint().height());
}

int Main::WindowState() const {
    return isMinimized() ? 1 : 0;
}

void Main::setWindowState(int state) {
    QMainWindow::setWindowState(state == 1 ? (windowState() | Qt::WindowMinimized)
                                           : (windowState() & ~Qt::WindowMinimized));
}

void Main::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        Gerer(Id::MainResize, [this] { Main_Resize(*this); });
}

void Main::unloadForms() {
    if (langueform)
        delete langueform.data();
    if (apropos)
        delete apropos.data();
    if (album)
        delete album.data();
}

void Main::closeEvent(QCloseEvent* e) {
    e->accept();
    if (unloading_ || endedAtOnce_)
        return;
    unloading_ = true;
    Gerer(Id::MainUnload, [this] {
        infosDisques->arreter(); // a request hanging never holds the end
        test->setCommand(QStringLiteral("Stop"));
        test->setCommand(QStringLiteral("Close"));
        unloadForms();
        settings::SauverReglages(txtvolume->text());
    });
    unloaded_ = true;
    emit unloaded();
}

} // namespace app
