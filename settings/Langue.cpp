#include "settings/Langue.h"
#include "app/Main.h"
#include "platform/Services.h"
#include "settings/Fonctions.h"

namespace settings {

QString FichierLangue;

QString CheminLangue(const QString& name) {
    return platform::programPath() + QStringLiteral("/Langues/") + name + QStringLiteral(".lng");
}

QString DevelopperCrlf(QString text) {
    return text.replace(QLatin1String("%CRLF%"), QLatin1String("\r\n"), Qt::CaseSensitive);
}

QString TexteLangue(const QString& section, const QString& key) {
    return DevelopperCrlf(LireIni(FichierLangue, section, key));
}

void AppliquerLangue(app::Main& m) {
    const QString section = QStringLiteral("Brumo - Vorlak - Main");
    auto t = [&](const char* key) { return TexteLangue(section, QLatin1String(key)); };
    m.mnuFichier->setTitle(t("MenuFichier"));
    m.mnureduire->setText(t("MenuReduire"));
    m.mnuQuitter->setText(t("MenuQuitter"));
    m.mnuOption->setTitle(t("MenuOption"));
    m.mnuLangue->setText(t("MenuLangue"));
    m.mnuOptUpd->setText(t("MenuOptUpd"));
    m.mnuAide->setTitle(t("MenuAide"));
    m.mnuAstuce->setText(t("MenuAstuce"));
    m.mnuUpd->setText(t("MenuUpdate"));
    m.mnuApropos->setText(t("MenuApropos"));
    m.Command1->setText(t("BtnLecture"));
    m.Command2->setText(t("BtnStop"));
    m.Command6->setText(t("BtnEject"));
    m.lblvol->setText(t("LblVolume"));
    // The label is sized to its text, from its left edge.
    m.lblvol->resize(m.lblvol->sizeHint().width(), m.lblvol->height());
    m.cbchoix->setEditText(t("CbLecteur"));
}

} // namespace settings
