#pragma once
// The language chooser as the tests look at it.
#include "settings/Langueform.h"

#include <QApplication>
#include <QStringList>

namespace outils {

// The entries of its list, in order.
inline QStringList entrees(const settings::Langueform& f) {
    QStringList list;
    for (int i = 0; i < f.List1->count(); ++i)
        list << f.List1->item(i)->text();
    return list;
}

// Lets a chooser that closed itself be deleted.
inline void traiter() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Clicks an entry of its list.
inline void choisir(settings::Langueform* f, int row) {
    f->List1->setCurrentRow(row);
    traiter();
}

} // namespace outils
