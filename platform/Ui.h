#pragma once
#include <QColor>
#include <QFont>
#include <QRect>

namespace platform {

constexpr int TwipsPerPixel = 15;

// Twips to pixels, rounded to the nearest pixel.
constexpr int px(int twips) {
    return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}
inline QRect pxRect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

// A system colour by its Windows number: from the Qt palette where a role matches,
// otherwise the classic Windows default.
QColor systemColour(int number);

// The program's face at a size in points.
QFont comicFont(double points, bool bold = false);

} // namespace platform

#include <QLabel>
#include <QPushButton>

namespace platform {

// A label that reports a click (mouse released over it).
class ClickableLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// Mouse buttons and keys as the handlers see them: button 1 left, 2 right, 4 middle;
// shift 1 Shift, 2 Ctrl, 4 Alt.
int vbButton(Qt::MouseButton b);
int vbShift(Qt::KeyboardModifiers m);

// A button that acts on mouse-down, with the button and the keys held. Space, Enter and an
// assistive technology's press act as a left button down with the keys held then.
class MouseDownButton : public QPushButton {
    Q_OBJECT
  public:
    explicit MouseDownButton(QWidget* parent = nullptr);
  signals:
    void mouseDown(int button, int shift);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

  private:
    bool parSouris_ = false; // the click that follows a mouse press has acted already
    int touches_ = 0;
};

} // namespace platform

class QComboBox;

namespace platform {

// Data role of a drive list entry: the text its drop-down shows (an image's file name
// first, then its folder). The entry's own text, the value the handlers use, stays the path.
constexpr int RoleAffiche = Qt::UserRole + 1;

// The drive list's manners: its edit part shows the start of its text, the drop-down is as
// wide as its longest entry (within the screen), each entry's tooltip is its full path, and
// the wheel changes the disc only when the list has the focus.
void preparerListeLecteurs(QComboBox* list);

// What is known of the disc of an entry ("Artist – Album") follows its name in the
// drop-down; empty gives back the entry's own text.
void decrireLecteur(QComboBox* list, int index, const QString& disque);

} // namespace platform
