// Modal interactions with the user: message boxes, the open and save file
// dialogs, the folder, font and printer set-up dialogs behind one interface. The programs use the window system's dialogs
// (platform/qt/qtdialogs.h); tests use TScriptedDialogs, which hands out
// queued answers and records every question it was asked.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.h"

// What a message box or dialog ended with (the values of the platform's
// modal results).
enum TModalResult : int32_t {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrYes = 6,
  mrNo = 7,
};

enum TMsgDlgType : uint8_t { mtConfirmation, mtInformation, mtWarning, mtError };
enum TMsgDlgButtons : uint8_t { mbYesNo, mbYesNoCancel, mbOK, mbOKCancel };

// The settings of an open or save dialog, kept between runs as the dialog
// objects of a form keep them. Execute reads them and, when the user
// accepts, writes back what was chosen.
struct TFileDialog {
  std::string Title;
  // Pairs of description and mask, each part ended by '|':
  // "ビットマップ (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg". A mask may hold several
  // patterns split by ';'.
  std::string Filter;
  // 1 for the first pair of Filter.
  int32_t FilterIndex = 1;
  // Added, with a dot, to a name the user typed without an extension
  // (save dialogs); empty for none.
  std::string DefaultExt;
  std::string InitialDir;
  // The proposed name before the run; the chosen file after an accepted run.
  std::string FileName;
  // Open dialogs only: several files may be chosen (all in Files).
  bool MultiSelect = false;
  // Every chosen file of an accepted run (one for a single choice).
  std::vector<std::string> Files;
};

// One filter pair of a TFileDialog filter string.
struct TFileFilter {
  std::string Description;
  std::vector<std::string> Patterns;  // "*.jpg", ...
};
// Splits a filter string into its pairs; a trailing description without a
// mask is left out.
std::vector<TFileFilter> ParseFileFilter(const std::string& Filter);

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // A message box of Type with Buttons; returns the button pressed (mrCancel
  // or mrNo when the box is closed without a choice, as its buttons allow).
  virtual TModalResult MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) = 0;
  // Runs the dialog; true when the user accepted, with FileName, Files and
  // FilterIndex updated. A cancelled run leaves Dialog as it was.
  virtual bool ExecuteOpen(TFileDialog& Dialog) = 0;
  virtual bool ExecuteSave(TFileDialog& Dialog) = 0;
  // The folder browser: Folder is where it starts and, when the user
  // accepts, the chosen folder (without a trailing '/' unless it is the root).
  virtual bool ExecuteFolder(const std::string& Title, std::string& Folder) = 0;
  // The font dialog: starts from Font and, when accepted, writes the chosen
  // name, height and style into it (the colour stays).
  virtual bool ExecuteFont(TFont& Font) = 0;
  // The printer set-up dialog of the process's printer (platform/printer.h);
  // true when the user accepted.
  virtual bool ExecutePrinterSetup() = 0;
};

// The fake of tests: every call is written to Log, and every call but an OK
// box (which has nothing to choose and always answers mrOk) takes the next
// queued answer of its kind. With no answer queued a box answers mrCancel
// (mrNo for Yes/No boxes) and a file dialog is cancelled; such calls are
// also listed in Unanswered, so a test sees a question it did not expect.
class TScriptedDialogs : public TDialogs {
 public:
  struct TFileAnswer {
    bool Accept = false;
    std::vector<std::string> Files;  // the chosen files (first = FileName)
    int32_t FilterIndex = 0;         // 0: keep the dialog's index
  };
  struct TMessage {
    std::string Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
  };

  void QueueMessageAnswer(TModalResult Answer) { FMessageAnswers.push_back(Answer); }
  void QueueOpen(const std::string& File, int32_t FilterIndex = 0);
  // An accepted multi-select open dialog choosing Files.
  void QueueOpenFiles(const std::vector<std::string>& Files) { FFileAnswers.push_back({true, Files, 0}); }
  void QueueSave(const std::string& File, int32_t FilterIndex = 0);
  void QueueCancel() { FFileAnswers.push_back({}); }
  void QueueFolder(const std::string& Folder) { FFolderAnswers.push_back({true, Folder}); }
  void QueueFolderCancel() { FFolderAnswers.push_back({false, ""}); }
  void QueueFont(const TFont& Font) { FFontAnswers.push_back({true, Font}); }
  void QueueFontCancel() { FFontAnswers.push_back({false, TFont()}); }
  void QueuePrinterSetup(bool Accept) { FPrinterSetupAnswers.push_back(Accept); }

  TModalResult MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) override;
  bool ExecuteOpen(TFileDialog& Dialog) override;
  bool ExecuteSave(TFileDialog& Dialog) override;
  bool ExecuteFolder(const std::string& Title, std::string& Folder) override;
  bool ExecuteFont(TFont& Font) override;
  bool ExecutePrinterSetup() override;

  // Every message box shown, in order.
  std::vector<TMessage> Messages;
  // The dialog settings as each file dialog saw them when it was run.
  std::vector<TFileDialog> OpenRuns;
  std::vector<TFileDialog> SaveRuns;
  // The starting folder of every folder browser run.
  std::vector<std::string> FolderRuns;
  // One line per call, in order: "message <text>", "open", "save",
  // "folder <title>", "font", "printer setup".
  std::vector<std::string> Log;
  // Calls that found no queued answer.
  std::vector<std::string> Unanswered;
  // Answers still queued.
  size_t PendingAnswers() const {
    return FMessageAnswers.size() + FFileAnswers.size() + FFolderAnswers.size() + FFontAnswers.size() +
           FPrinterSetupAnswers.size();
  }

 private:
  bool RunFile(TFileDialog& Dialog, const char* Kind);
  std::deque<TModalResult> FMessageAnswers;
  std::deque<TFileAnswer> FFileAnswers;
  std::deque<std::pair<bool, std::string>> FFolderAnswers;
  std::deque<std::pair<bool, TFont>> FFontAnswers;
  std::deque<bool> FPrinterSetupAnswers;
};
