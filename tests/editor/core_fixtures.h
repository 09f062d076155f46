// Ground of the editor's widgetless tests: a view of the document that shows
// nothing and records the status texts, the switches of the selection
// commands and, through a hook, the message processing of progress reports;
// pictures of one grey level; a held seed of the random generator and the
// snow and rain a pattern command must give under it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/document.h"
#include "editor/framemain.h"
#include "editor/pattern.h"
#include "platform/graphics.h"
#include "platform/random.h"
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

// While it lives, the generator starts from Seed and Randomize leaves it
// alone: a routine that seeds from the clock then draws from the seed.
struct THeldSeed {
  explicit THeldSeed(uint32_t Seed) {
    RandomizeKeepsSeed = true;
    RandSeed = Seed;
  }
  ~THeldSeed() { RandomizeKeepsSeed = false; }
  THeldSeed(const THeldSeed&) = delete;
  THeldSeed& operator=(const THeldSeed&) = delete;
};

// The snow (Pattern 0) or rain (Pattern 2) stamped over the whole 24-bit
// Picture from the generator's present state: stamp i of 301 at x =
// RandomRange(5, width - 1), then y = RandomRange(5, height - 1), with the
// sprite of Frame that the strength index 0, 1, 2 ("大", "中", "小") gives:
//   snow  i mod 15, i mod 10 + 5, i mod 5 + 10
//   rain  i mod 6 + 16, i mod 4 + 18, i mod 2 + 20.
// The stamps go to Stamps when given.
struct TStamp {
  TPoint At;
  int32_t Sprite;  // -1 for a pattern number that stamps nothing
};
inline void ExpectedPattern(TBitmap& Picture, int32_t Pattern, int32_t Strength, const TFrame1& Frame,
                            std::vector<TStamp>* Stamps = nullptr) {
  for (int32_t i = 0; i < 301; ++i) {
    const int32_t x = RandomRange(5, Picture.Width() - 1);
    const int32_t y = RandomRange(5, Picture.Height() - 1);
    int32_t sprite = -1;
    if (Pattern == 0) sprite = Strength == 0 ? i % 15 : Strength == 1 ? i % 10 + 5 : i % 5 + 10;
    if (Pattern == 2) sprite = Strength == 0 ? i % 6 + 16 : Strength == 1 ? i % 4 + 18 : i % 2 + 20;
    if (Stamps) Stamps->push_back({Point(x, y), sprite});
    if (sprite < 0) continue;
    TBitmap rgb;
    rgb.Assign(const_cast<TBitmap*>(&Frame.Image(sprite)));
    rgb.SetPixelFormat(pf24bit);
    StampSprite(Picture, x, y, rgb);
  }
}
