#include "platform/Accessibilite.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace platform {

namespace {

class ListeAccessible : public QAccessibleWidget {
  public:
    explicit ListeAccessible(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QComboBox* liste() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override {
        const QString name = widget()->accessibleName();
        if (t == QAccessible::Value || (t == QAccessible::Name && name.isEmpty()))
            return liste()->currentText();
        return t == QAccessible::Name ? name : QAccessibleWidget::text(t);
    }

    // The drop-down list, and the edit part of an editable list, as the toolkit gives them.
    int childCount() const override { return liste()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(liste()->view());
        if (index == 1 && liste()->lineEdit())
            return QAccessible::queryAccessibleInterface(liste()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        if (child->object() == liste()->view())
            return 0;
        if (liste()->lineEdit() && child->object() == liste()->lineEdit())
            return 1;
        return -1;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction())
            return QAccessibleWidget::doAction(action);
        if (liste()->view()->isVisible())
            liste()->hidePopup();
        else
            liste()->showPopup();
    }
};

// The icon's own window (the XEmbed realisation): a button that reads its tip.
class IconeAccessible : public QAccessibleWidget {
  public:
    explicit IconeAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return widget()->toolTip();
        return QAccessibleWidget::text(t);
    }
};

// The icon's window is embedded in the panel, and the toolkit leaves embedded windows out of
// the application's windows: the application lists it after them.
class ApplicationAccessible : public QAccessibleApplication {
  public:
    static QWidget* icone() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QSystemTrayIconSys") && w->isVisible())
                return w;
        return nullptr;
    }
    int childCount() const override {
        return QAccessibleApplication::childCount() + (icone() ? 1 : 0);
    }
    QAccessibleInterface* child(int index) const override {
        if (index < QAccessibleApplication::childCount())
            return QAccessibleApplication::child(index);
        QWidget* w = index == QAccessibleApplication::childCount() ? icone() : nullptr;
        return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int i = QAccessibleApplication::indexOfChild(child);
        if (i < 0 && child && child->object() && child->object() == icone())
            return QAccessibleApplication::childCount();
        return i;
    }
};

QAccessibleInterface* fabrique(const QString& classname, QObject* object) {
    if (object && object == QCoreApplication::instance() &&
        classname == QLatin1String("QApplication"))
        return new ApplicationAccessible;
    if (classname == QLatin1String("QComboBox"))
        if (auto* list = qobject_cast<QComboBox*>(object))
            return new ListeAccessible(list);
    if (classname == QLatin1String("QSystemTrayIconSys") && object->isWidgetType())
        return new IconeAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

class Entree : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter)
            return false;
        if (!k->isAutoRepeat())
            static_cast<QAbstractButton*>(watched)->animateClick();
        return true;
    }
};

} // namespace

void installerInterfacesAccessibles() {
    static bool installe = false;
    if (installe)
        return;
    installe = true;
    QAccessible::installFactory(fabrique);
}

void activerParEntree(QAbstractButton* button) {
    button->installEventFilter(new Entree(button));
}

} // namespace platform
