// A main window for the editor's document that shows nothing and has no
// messages to process, for the widgetless tests and benchmarks; they
// override what they watch.
#pragma once

#include <cstdint>
#include <string>

#include "editor/document.h"

class TNullEditorView : public TEditorView {
 public:
  void SetStatusText(int32_t, const std::string&) override {}
  void SetUndoEnabled(bool) override {}
  void SetSelectionCommandsEnabled(bool) override {}
  void RepaintPicture() override {}
  int32_t StrengthIndex() override { return 0; }
  TProgressHost ProgressHostMetrics() override { return {}; }
  void PlaceProgressBar(const TProgressPlacement&) override {}
  void SetProgressPosition(int32_t) override {}
  void StepProgress(int32_t) override {}
  void ShowProgressBar() override {}
  void HideProgressBar() override {}
  void RepaintProgressBar() override {}
  void ProcessMessages() override {}
};
