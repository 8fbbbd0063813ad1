#include "desktop/Apropos.h"
#include "BuildConfig.h"
#include "platform/Adresses.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "platform/Services.h"
#include "settings/Accessibilite.h"
#include "settings/Fonctions.h"
#include "settings/Langue.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

using platform::pxRect;

namespace desktop {

QString AdressePageProduit() {
    return QStringLiteral(VORLAK_PRODUCT_PAGE);
}
QString AdresseMail() {
    return QStringLiteral(VORLAK_MAIL);
}

namespace {

QFont sansSerif(double points, bool underline = false) {
    // Asked for by name; fontconfig substitutes where it is missing.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSizeF(points);
    f.setUnderline(underline);
    return f;
}

// The substitute face is often wider than the one the layout was drawn for: a link grows to
// show its whole text (from its centre or its left edge), within the dialog.
void elargir(QLabel* l, int dialogWidth) {
    const int need = l->fontMetrics().horizontalAdvance(l->text()) + 2;
    QRect r = l->geometry();
    if (need <= r.width())
        return;
    if (l->alignment() & Qt::AlignHCenter)
        r.adjust(-(need - r.width()) / 2, 0, 0, 0);
    r.setWidth(need);
    r.setLeft(std::max(r.left(), 0));
    r.setRight(std::min(r.right(), dialogWidth - 1));
    l->setGeometry(r);
}

} // namespace

void Ouvrir(const QString& address, int identifier) {
    platform::Desktop* desktop = platform::sys().desktop;
    if (!desktop)
        return;
    desktop->openUrlOrElse(address, [address, identifier] {
        platform::Gerer(identifier, [&] {
            const QString shown = address.startsWith(QLatin1Char('/'))
                                      ? QUrl::fromLocalFile(address).toString()
                                      : address;
            settings::SuivreLangueQt();
            if (platform::MessageBox* box = platform::sys().messageBox)
                box->show(settings::TexteLangue(
                              QStringLiteral("Brumo - Vorlak - Main"),
                              QStringLiteral("AdresseEchec"),
                              QStringLiteral("No program could open this address. You can "
                                             "copy it into your web browser or mail program:")) +
                              QStringLiteral("\r\n\r\n") + shown,
                          platform::Mb::Information, platform::programTitle());
        });
    });
}

Apropos2::Apropos2() {
    setObjectName(QString::fromUtf8("Apropos²"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window with a close box only, not in the taskbar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(platform::px(5325), platform::px(2625));

    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, platform::systemColour(13));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(pxRect(120, 120, 2250, 1680));
    // The picture is square: shown whole and undistorted in the wider frame.
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QPixmap(QStringLiteral(":/cover.png"))
                          .scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    auto label = [&](QLabel* l, const char* name, const QString& text, QRect r, double pt,
                     Qt::Alignment align, bool link = false) {
        l->setParent(this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
        l->setGeometry(r);
        l->setFont(sansSerif(pt, link));
        l->setAlignment(align | Qt::AlignTop);
        l->setPalette(pal);
        l->setWordWrap(!link);
        if (link)
            l->setCursor(Qt::PointingHandCursor);
        return l;
    };
    // Design texts: their names, until the load fills them.
    Label9 = label(new QLabel, "Label9", QStringLiteral("Label9"), pxRect(3000, 120, 1695, 495), 18,
                   Qt::AlignHCenter);
    Label11 = label(new QLabel, "Label11", QStringLiteral("Label11"), pxRect(2520, 720, 2535, 255),
                    12, Qt::AlignHCenter);
    Label12 = label(new QLabel, "Label12", QStringLiteral("Label12"),
                    pxRect(2520, 1080, 2535, 1575), 8.25, Qt::AlignHCenter);
    Label4 = static_cast<platform::ClickableLabel*>(
        label(new platform::ClickableLabel, "Label4", platform::SiteEditeur(),
              pxRect(480, 1800, 1575, 255), 8.25, Qt::AlignLeft, true));
    Label13 = static_cast<platform::ClickableLabel*>(
        label(new platform::ClickableLabel, "Label13", AdressePageProduit(),
              pxRect(420, 2040, 1695, 255), 8.25, Qt::AlignLeft, true));
    Label14 = static_cast<platform::ClickableLabel*>(
        label(new platform::ClickableLabel, "Label14", QStringLiteral("Email"),
              pxRect(1080, 2280, 375, 255), 8.25, Qt::AlignHCenter, true));
    for (QLabel* link : {static_cast<QLabel*>(Label4), static_cast<QLabel*>(Label13),
                         static_cast<QLabel*>(Label14)})
        elargir(link, width());

    connect(Label4, &platform::ClickableLabel::clicked, this, [] {
        platform::Gerer(Id::Label4Click, [] { Ouvrir(platform::SiteEditeur(), Id::Label4Click); });
    });
    connect(Label13, &platform::ClickableLabel::clicked, this, [] {
        platform::Gerer(Id::Label13Click, [] { Ouvrir(AdressePageProduit(), Id::Label13Click); });
    });
    connect(Label14, &platform::ClickableLabel::clicked, this, [] {
        platform::Gerer(Id::Label14Click, [] {
            Ouvrir(QStringLiteral("mailto:") + AdresseMail(), Id::Label14Click);
        });
    });
}

void Apropos2::Load() {
    platform::Gerer(Id::AproposLoad, [this] {
        setWindowTitle(settings::TexteLangue(QStringLiteral("Brumo - Vorlak - About"),
                                             QStringLiteral("Titre")) +
                       QStringLiteral(" Vorlak v2"));
        const platform::ProgramInfo& program = platform::sys().program;
        Label9->setText(program.title);
        Label11->setText(QStringLiteral("Version %1.%2.0.%3")
                             .arg(program.major)
                             .arg(program.minor)
                             .arg(program.revision));
        Image1->setAccessibleName(settings::TexteAccessible("NomLogo"));
        for (QLabel* link : {static_cast<QLabel*>(Label4), static_cast<QLabel*>(Label13),
                             static_cast<QLabel*>(Label14)})
            link->setAccessibleDescription(settings::TexteAccessible("DescLien"));
        // The build's description is French; a language file may give its own.
        Label12->setText(settings::TexteLangue(QStringLiteral("Brumo - Vorlak - About"),
                                               QStringLiteral("Description"),
                                               program.fileDescription) +
                         QLatin1Char('\n') + program.legalCopyright);
    });
}

void Apropos2::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    unloaded_ = true;
}

QString PageAide() {
    const QString dossier = platform::programPath() + QStringLiteral("/Aide/");
    if (!settings::FichierLangue.isEmpty()) {
        const QString propre = dossier + QFileInfo(settings::FichierLangue).completeBaseName() +
                               QStringLiteral(".html");
        if (settings::FichierExiste(propre))
            return propre;
    }
    return dossier + QStringLiteral("index.html");
}

void Aide() {
    const QString page = PageAide();
    if (settings::FichierExiste(page))
        Ouvrir(page, Id::mnuAstuceClick);
}

void mnuAstuce_Click() {
    platform::Gerer(Id::mnuAstuceClick, [] { Aide(); });
}

} // namespace desktop
