// A view of the editor's document for the widgetless tests: it shows
// nothing and records the status texts, the switches of the selection
// commands and, through a hook, the message processing of progress reports.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "editor/document.h"

class TQuietView : public TEditorView {
 public:
  int32_t Strength = 0;
  std::vector<std::string> Status;      // texts of panel 1, in order
  std::vector<bool> SelectionCommands;  // each switch of the selection commands
  std::function<void()> OnProcessMessages;

  void SetStatusText(int32_t Panel, const std::string& Text) override {
    if (Panel == 1) Status.push_back(Text);
  }
  void SetUndoEnabled(bool) override {}
  void SetSelectionCommandsEnabled(bool Enabled) override { SelectionCommands.push_back(Enabled); }
  void RepaintPicture() override {}
  int32_t StrengthIndex() override { return Strength; }
  TProgressHost ProgressHostMetrics() override { return {}; }
  void PlaceProgressBar(const TProgressPlacement&) override {}
  void SetProgressPosition(int32_t) override {}
  void StepProgress(int32_t) override {}
  void ShowProgressBar() override {}
  void HideProgressBar() override {}
  void RepaintProgressBar() override {}
  void ProcessMessages() override {
    if (OnProcessMessages) OnProcessMessages();
  }
};
