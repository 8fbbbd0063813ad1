#include "settings/Langueform.h"
#include "platform/Erreur.h"
#include "platform/ErrorIds.h"
#include "platform/Services.h"
#include "platform/Ui.h"
#include "settings/Accessibilite.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"

#include <QCloseEvent>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>

namespace settings {

void ListeLangues::focusInEvent(QFocusEvent* e) {
    QListWidget::focusInEvent(e);
    // The view makes the first entry current on focus; with nothing selected, leave nothing
    // current so that the first arrow key selects the first entry.
    if (selectedItems().isEmpty())
        selectionModel()->clearCurrentIndex();
}

Langueform::Langueform(std::function<void()> appliquer) : appliquer_(std::move(appliquer)) {
    setObjectName(QStringLiteral("Langueform"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Fixed tool window: small caption with a close box only, not in the taskbar, no icon.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(platform::px(1620), platform::px(2670));

    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(platform::pxRect(120, 120, 1335, 495));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    List1 = new ListeLangues(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setGeometry(platform::pxRect(120, 720, 1335, 1815));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setSortingEnabled(false);
    setFocusProxy(List1);
    connect(List1, &QListWidget::itemSelectionChanged, this, [this] {
        if (!List1->selectedItems().isEmpty())
            List1_Click();
    });
}

Langueform::~Langueform() {
    oublier();
}

void Langueform::oublier() {
    if (!oublie_) {
        oublie_ = true;
        emit dechargee();
    }
}

void Langueform::Load() {
    platform::Gerer(Id::LangueformLoad, [this] {
        const QString section = QStringLiteral("Brumo - Vorlak - Langue");
        setWindowTitle(TexteLangue(section, QStringLiteral("Langue")));
        Label1->setText(TexteLangue(section, QStringLiteral("SelLangue")));
        List1->setAccessibleName(TexteAccessible("NomLangues"));
        List1->clear();
        const QDir folder(platform::programPath() + QStringLiteral("/Langues/"));
        if (!folder.exists())
            platform::raise(platform::ErrNum::PathNotFound, folder.path());
        const QStringList names =
            folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QString& name : names) {
            // Only the last three letters count, case included; the dot is not tested.
            if (!name.endsWith(QLatin1String("lng"), Qt::CaseSensitive))
                continue;
            if (name.size() < 4) // a file named just "lng" has no name to cut
                platform::raise(platform::ErrNum::InvalidArgument, name);
            List1->addItem(name.left(name.size() - 4));
        }
    });
}

void Langueform::List1_Click() {
    platform::Gerer(Id::List1Click, [this] {
        Reglages.Langue = List1->selectedItems().constFirst()->text();
        ChoisirLangue(Reglages.Langue);
        if (appliquer_)
            appliquer_();
        unload();
    });
}

void Langueform::unload() {
    // Shown again, the chooser is a new one that loads afresh.
    oublier();
    close(); // deleted once the event that chose has been handled
}

void Langueform::closeEvent(QCloseEvent* e) {
    oublier();
    QWidget::closeEvent(e);
}

} // namespace settings
