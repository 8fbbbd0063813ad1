#include "platform/Ui.h"

#include <QApplication>
#include <QPalette>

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

void MouseDownButton::mousePressEvent(QMouseEvent* e) {
    QPushButton::mousePressEvent(e);
    emit mouseDown(vbButton(e->button()), vbShift(e->modifiers()));
}

} // namespace platform
