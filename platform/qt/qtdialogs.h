// The window system's message boxes and dialogs behind TDialogs. Message
// boxes stand centred on the window they belong to, shown or not yet.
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
  bool ExecuteFolder(const std::string& Title, std::string& Folder) override;
  bool ExecuteFont(TFont& Font) override;
  // Qt's print dialog on the process's printer when it is the window
  // system's (platform/qt/qtprinter.h); false for any other backend.
  bool ExecutePrinterSetup() override;

 private:
  bool Execute(TFileDialog& Dialog, bool Save);
  QPointer<QWidget> FParent;
};
