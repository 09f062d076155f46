// The window system's message boxes and file dialogs behind TDialogs.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/dialogs.h"

class TQtDialogs : public TDialogs {
 public:
  // Parent: the window the dialogs belong to (may be nullptr).
  explicit TQtDialogs(QWidget* Parent = nullptr) : FParent(Parent) {}

  TModalResult MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) override;
  bool ExecuteOpen(TFileDialog& Dialog) override;
  bool ExecuteSave(TFileDialog& Dialog) override;

 private:
  bool Execute(TFileDialog& Dialog, bool Save);
  QPointer<QWidget> FParent;
};
