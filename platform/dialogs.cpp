// The filter-string parser and the scripted dialogs of tests.
#include "platform/dialogs.h"

namespace {

// Empty pieces are kept: "a||b" gives "a", "", "b", a trailing delimiter gives a trailing empty
// part, and "" gives one empty part.
std::vector<std::string> SplitOn(const std::string& S, char Delimiter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = S.find(Delimiter, start);
    if (end == std::string::npos) {
      parts.push_back(S.substr(start));
      return parts;
    }
    parts.push_back(S.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<TFileFilter> ParseFileFilter(const std::string& Filter) {
  std::vector<TFileFilter> filters;
  if (Filter.empty()) return filters;
  // For example, "Bitmaps|*.bmp|JPEG|*.jpg;*.jpeg|" splits into five parts. That gives two pairs,
  // and the fifth part, which has no mask after it, is skipped.
  const std::vector<std::string> parts = SplitOn(Filter, '|');
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    TFileFilter f;
    f.Description = parts[i];
    for (const std::string& p : SplitOn(parts[i + 1], ';'))
      if (!p.empty()) f.Patterns.push_back(p);
    filters.push_back(std::move(f));
  }
  return filters;
}

void TScriptedDialogs::QueueOpen(const std::string& File, int32_t FilterIndex) {
  // Open and save answers share one queue, so the order of queueing, not the kind of dialog,
  // decides which run takes each answer.
  FFileAnswers.push_back({true, {File}, FilterIndex});
}

void TScriptedDialogs::QueueSave(const std::string& File, int32_t FilterIndex) {
  FFileAnswers.push_back({true, {File}, FilterIndex});
}

TModalResult TScriptedDialogs::MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) {
  Messages.push_back({Text, Type, Buttons});
  Log.push_back("message " + Text);
  // An OK box never takes a queued answer and is never listed as unanswered. Any other box returns
  // its queued answer whatever its buttons.
  if (FMessageAnswers.empty() || Buttons == mbOK) {
    if (Buttons == mbOK) return mrOk;
    Unanswered.push_back("message " + Text);
    return Buttons == mbYesNo ? mrNo : mrCancel;
  }
  const TModalResult answer = FMessageAnswers.front();
  FMessageAnswers.pop_front();
  return answer;
}

// A cancel answer, or an accepted one without files, returns false and leaves Dialog as it was. A
// FilterIndex of 0 or less keeps the dialog's index.
bool TScriptedDialogs::RunFile(TFileDialog& Dialog, const char* Kind) {
  Log.push_back(Kind);
  if (FFileAnswers.empty()) {
    Unanswered.push_back(Kind);
    return false;
  }
  const TFileAnswer answer = FFileAnswers.front();
  FFileAnswers.pop_front();
  if (!answer.Accept || answer.Files.empty()) return false;
  Dialog.Files = answer.Files;
  Dialog.FileName = answer.Files.front();
  if (answer.FilterIndex > 0) Dialog.FilterIndex = answer.FilterIndex;
  return true;
}

bool TScriptedDialogs::ExecuteOpen(TFileDialog& Dialog) {
  // The settings are recorded before RunFile writes the answer into Dialog.
  OpenRuns.push_back(Dialog);
  return RunFile(Dialog, "open");
}

bool TScriptedDialogs::ExecuteSave(TFileDialog& Dialog) {
  SaveRuns.push_back(Dialog);
  return RunFile(Dialog, "save");
}

bool TScriptedDialogs::ExecuteFolder(const std::string& Title, std::string& Folder) {
  // The starting folder is recorded before an accepted answer overwrites it.
  FolderRuns.push_back(Folder);
  Log.push_back("folder " + Title);
  if (FFolderAnswers.empty()) {
    Unanswered.push_back("folder " + Title);
    return false;
  }
  const auto answer = FFolderAnswers.front();
  FFolderAnswers.pop_front();
  if (!answer.first) return false;
  Folder = answer.second;
  return true;
}

bool TScriptedDialogs::ExecuteFont(TFont& Font) {
  Log.push_back("font");
  if (FFontAnswers.empty()) {
    Unanswered.push_back("font");
    return false;
  }
  const auto answer = FFontAnswers.front();
  FFontAnswers.pop_front();
  if (!answer.first) return false;
  // The whole queued font is assigned and then the caller's colour is put back, so only the colour
  // survives from the old font.
  const TColor colour = Font.Color;
  Font = answer.second;
  Font.Color = colour;
  return true;
}

bool TScriptedDialogs::ExecutePrinterSetup() {
  Log.push_back("printer setup");
  if (FPrinterSetupAnswers.empty()) {
    Unanswered.push_back("printer setup");
    return false;
  }
  // An answer of false counts as a cancelled dialog.
  const bool answer = FPrinterSetupAnswers.front();
  FPrinterSetupAnswers.pop_front();
  return answer;
}
