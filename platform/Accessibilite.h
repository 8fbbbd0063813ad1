#pragma once

class QAbstractButton;

namespace platform {

// What the toolkit tells assistive technologies where its own account falls short: the drive
// list keeps its name (the toolkit names a combo box by its text, here a whole path) and
// gives its text as its value, and the notification-area icon is a button named by its tip.
// Installed once, after the application object (whose own interfaces would come first) and
// before the first window; later calls do nothing.
void installerInterfacesAccessibles();

// Enter and Return act on a focused button as Space does (outside dialogs only Space does).
void activerParEntree(QAbstractButton* button);

} // namespace platform
