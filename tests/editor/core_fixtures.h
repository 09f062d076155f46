// Ground of the editor's widgetless tests: a view of the document that shows
// nothing and records the status texts, the switches of the selection
// commands and, through a hook, the message processing of progress reports;
// and pictures of one grey level.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/document.h"
#include "platform/graphics.h"
#include "tests/common/null_editor_view.h"

// A 24-bit picture of one grey level, so a frame's dots or a stamp show.
inline std::unique_ptr<TBitmap> FlatPicture(int32_t W, int32_t H, uint8_t Grey) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < 3 * W; ++x) b->ScanLine(y)[x] = Grey;
  return b;
}

class TQuietView : public TNullEditorView {
 public:
  int32_t Strength = 0;
  std::vector<std::string> Status;      // texts of panel 1, in order
  std::vector<bool> SelectionCommands;  // each switch of the selection commands
  std::function<void()> OnProcessMessages;

  void SetStatusText(int32_t Panel, const std::string& Text) override {
    if (Panel == 1) Status.push_back(Text);
  }
  void SetSelectionCommandsEnabled(bool Enabled) override { SelectionCommands.push_back(Enabled); }
  int32_t StrengthIndex() override { return Strength; }
  void ProcessMessages() override {
    if (OnProcessMessages) OnProcessMessages();
  }
};
