// A recording stand-in for the main window, for the document and the
// widgetless commands: every call becomes a short line, and processing
// messages runs an optional hook (the commands a user could give meanwhile).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/document.h"
#include "tests/editor/editor_fixtures.h"

class TFakeView : public TEditorView {
 public:
  std::vector<std::string> Calls;
  std::vector<std::string> Status;  // texts of panel 1, in order
  bool UndoEnabled = false;
  int32_t Strength = 0;
  TProgressHost Host{300, false, 640};
  std::function<void()> OnProcessMessages;

  void SetStatusText(int32_t Panel, const std::string& Text) override {
    if (Panel == 1) Status.push_back(Text);
    Calls.push_back("status " + Text);
  }
  void SetUndoEnabled(bool Enabled) override { UndoEnabled = Enabled; }
  void SetSelectionCommandsEnabled(bool) override {}
  void RepaintPicture() override {}
  int32_t StrengthIndex() override { return Strength; }
  TProgressHost ProgressHostMetrics() override { return Host; }
  void PlaceProgressBar(const TProgressPlacement& p) override {
    Calls.push_back("place " + std::to_string(p.Left) + " " + std::to_string(p.Top) + " " + std::to_string(p.Width));
  }
  void SetProgressPosition(int32_t Position) override { Calls.push_back("pos " + std::to_string(Position)); }
  void StepProgress(int32_t Step) override { Calls.push_back("step " + std::to_string(Step)); }
  void ShowProgressBar() override { Calls.push_back("show"); }
  void HideProgressBar() override { Calls.push_back("hide"); }
  void RepaintProgressBar() override { Calls.push_back("repaint"); }
  void ProcessMessages() override {
    Calls.push_back("process");
    if (OnProcessMessages) OnProcessMessages();
  }
};


// A document under the recording view; Load gives it a gradient picture and
// forgets the calls that made it.
struct RecordedDocumentTest : ::testing::Test {
  TFakeView View;
  TEditorDocument Doc{View};

  void Load(int32_t W, int32_t H) {
    Doc.AssignDocument(editor_fixtures::Gradient(W, H));
    View.Calls.clear();
    View.Status.clear();
  }
};
