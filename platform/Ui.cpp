#include "platform/Ui.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

namespace platform {

QColor systemColour(int number) {
    const QPalette pal = QApplication::palette();
    switch (number) {
    case 5:
        return pal.color(QPalette::Base); // COLOR_WINDOW
    case 7:
        return pal.color(QPalette::WindowText); // COLOR_MENUTEXT
    case 8:
        return pal.color(QPalette::Text); // COLOR_WINDOWTEXT
    case 13:
        return pal.color(QPalette::Highlight); // COLOR_HIGHLIGHT
    case 14:
        return pal.color(QPalette::HighlightedText); // COLOR_HIGHLIGHTTEXT
    case 15:
        return pal.color(QPalette::Button); // COLOR_BTNFACE
    case 18:
        return pal.color(QPalette::ButtonText); // COLOR_BTNTEXT
    case 19:
        return QColor(212, 208, 200); // COLOR_INACTIVECAPTIONTEXT
    default:
        return QColor(212, 208, 200);
    }
}

QFont comicFont(double points, bool bold) {
    QFont f(QStringLiteral("Comic Sans MS"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace platform

#include <QKeyEvent>
#include <QMouseEvent>

namespace platform {

void ClickableLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

int vbButton(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

int vbShift(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
           (m & Qt::AltModifier ? 4 : 0);
}

MouseDownButton::MouseDownButton(QWidget* parent) : QPushButton(parent) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!parSouris_)
            emit mouseDown(1, touches_);
    });
}

void MouseDownButton::mousePressEvent(QMouseEvent* e) {
    parSouris_ = true;
    QPushButton::mousePressEvent(e);
    emit mouseDown(vbButton(e->button()), vbShift(e->modifiers()));
}

void MouseDownButton::mouseReleaseEvent(QMouseEvent* e) {
    QPushButton::mouseReleaseEvent(e);
    parSouris_ = false;
}

void MouseDownButton::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (!e->isAutoRepeat())
            emit mouseDown(1, vbShift(e->modifiers()));
        return;
    }
    QPushButton::keyPressEvent(e);
}

void MouseDownButton::keyReleaseEvent(QKeyEvent* e) {
    // Space clicks on its release: the keys held then are the ones that count.
    touches_ = e->key() == Qt::Key_Space ? vbShift(e->modifiers()) : 0;
    QPushButton::keyReleaseEvent(e);
    touches_ = 0;
}

namespace {

// Shows an entry's drop-down text where it has one.
class DelegueLecteur : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString shown = index.data(RoleAffiche).toString();
        if (!shown.isEmpty())
            option->text = shown;
    }
};

// Lets the wheel through to the list only while it has the focus: a wheel turned over the
// window must not change the disc and start playing it.
class MoletteAvecFocus : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Wheel)
            if (auto* w = qobject_cast<QWidget*>(watched); w && !w->hasFocus()) {
                e->ignore();
                return true;
            }
        return false;
    }
};

// The drop-down text of an entry: a disc image is told by its name, a drive by its device
// path; then what is known of its disc, else an image's folder.
QString affiche(const QString& path, const QString& disque) {
    const QFileInfo fi(path);
    const QString tiret = QStringLiteral(" \u2014 ");
    if (!disque.isEmpty())
        return (fi.isFile() ? fi.fileName() : path) + tiret + disque;
    return fi.isFile() ? fi.fileName() + tiret + fi.absolutePath() : QString();
}

// Tooltip and drop-down text of the entries, and the drop-down's width.
void decrire(QComboBox* list, int first, int last) {
    for (int i = first; i <= last; ++i) {
        const QString path = list->itemText(i);
        list->setItemData(i, path, Qt::ToolTipRole);
        list->setItemData(i, affiche(path, QString()), RoleAffiche);
    }
}

void ajusterLargeur(QComboBox* list) {
    QAbstractItemView* view = list->view();
    const QFontMetrics fm(view->font());
    int widest = 0;
    for (int i = 0; i < list->count(); ++i) {
        QString shown = list->itemData(i, RoleAffiche).toString();
        if (shown.isEmpty())
            shown = list->itemText(i);
        widest = std::max(widest, fm.horizontalAdvance(shown));
    }
    // Room for the item's margins, the frame and a scroll bar.
    int width = widest + 4 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16 +
                2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
    if (const QScreen* screen = list->screen())
        width = std::min(width, screen->availableGeometry().width());
    view->setMinimumWidth(std::max(width, list->width()));
}

} // namespace

void preparerListeLecteurs(QComboBox* list) {
    list->setItemDelegate(new DelegueLecteur(list));
    list->installEventFilter(new MoletteAvecFocus(list));
    // Set by the program (a prompt, a picked entry): shown from its first character. The
    // same text set again moves the cursor to the end without a change of text.
    if (QLineEdit* edit = list->lineEdit()) {
        auto debut = [edit] { edit->setCursorPosition(0); };
        QObject::connect(edit, &QLineEdit::textChanged, edit, debut);
        QObject::connect(list, &QComboBox::activated, edit, debut);
        QObject::connect(edit, &QLineEdit::cursorPositionChanged, edit, [edit] {
            if (!edit->hasFocus())
                edit->setCursorPosition(0);
        });
    }
    QAbstractItemModel* model = list->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list,
                     [list](const QModelIndex&, int first, int last) {
                         decrire(list, first, last);
                         ajusterLargeur(list);
                     });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, list,
                     [list] { ajusterLargeur(list); });
    QObject::connect(
        model, &QAbstractItemModel::dataChanged, list,
        [list](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
            if (roles.isEmpty() || roles.contains(Qt::DisplayRole)) {
                decrire(list, from.row(), to.row());
                ajusterLargeur(list);
            }
        });
}

void decrireLecteur(QComboBox* list, int index, const QString& disque) {
    if (index < 0 || index >= list->count())
        return;
    list->setItemData(index, affiche(list->itemText(index), disque), RoleAffiche);
    ajusterLargeur(list);
}

} // namespace platform
