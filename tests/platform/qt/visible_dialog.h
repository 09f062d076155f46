// The modal dialog of type T that is up at the top level, for tests that
// answer it from a timer running inside the dialog's own loop.
#pragma once

#include <QApplication>
#include <QWidget>

template <class T>
T* VisibleDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<T*>(w); dialog != nullptr && dialog->isVisible()) return dialog;
  return nullptr;
}
