// The keys of lumora.ini, read by the windows that use them and written
// together at the close.
#include "editor/settings.h"

#include <algorithm>

#include "platform/inifile.h"
#include "platform/text.h"

namespace {

// A stored side of this size or less is taken for a window that was never
// really sized (or a damaged file): the design size is used instead.
constexpr int32_t kSmallestStoredSide = 20;
// The stored effect is clamped to 0..2: 5 gives 2 and -1 gives 0.
constexpr int32_t kLastStrength = 2;
// The stored JPEG quality is clamped to 20..100, so a stored 10 gives 20.
constexpr int32_t kLowestJpegQuality = 20;
constexpr int32_t kHighestJpegQuality = 100;

// The same keys are used for reading and writing, one for each of the four ToolBars entries in the
// "toolbar" section.
const char* const kToolBarKeys[4] = {"70", "71", "72", "73"};

// Keys are "hist0", "hist1" and so on, one per Hist entry.
std::string HistKey(int32_t Index) { return "hist" + IntToStr(Index); }

}  // namespace

TMainWindowSettings ReadMainWindowSettings(const TMemIniFile& Ini, const std::string& AppDir) {
  // A default-built TMainWindowSettings supplies the value for each missing key.
  const TMainWindowSettings defaults;
  TMainWindowSettings s;
  s.Bounds.Left = Ini.ReadInteger("form", "left", defaults.Bounds.Left);
  s.Bounds.Top = Ini.ReadInteger("form", "top", defaults.Bounds.Top);
  s.Bounds.Width = Ini.ReadInteger("form", "width", defaults.Bounds.Width);
  // A stored width of 20 or less, such as 15, is replaced by the default width.
  if (s.Bounds.Width <= kSmallestStoredSide) s.Bounds.Width = defaults.Bounds.Width;
  s.Bounds.Height = Ini.ReadInteger("form", "height", defaults.Bounds.Height);
  if (s.Bounds.Height <= kSmallestStoredSide) s.Bounds.Height = defaults.Bounds.Height;
  s.Effect = std::clamp(Ini.ReadInteger("option", "effect", defaults.Effect), 0, kLastStrength);
  s.Jpg = std::clamp(Ini.ReadInteger("option", "jpg", defaults.Jpg), kLowestJpegQuality, kHighestJpegQuality);
  // A missing directory falls back to AppDir.
  s.Dir = Ini.ReadString("file", "dir", AppDir);
  for (int32_t i = 0; i < 4; ++i) s.ToolBars[i] = Ini.ReadBool("toolbar", kToolBarKeys[i], defaults.ToolBars[i]);
  // A missing history key gives an empty string.
  for (int32_t i = 0; i < static_cast<int32_t>(s.Hist.size()); ++i) s.Hist[i] = Ini.ReadString("file", HistKey(i), "");
  return s;
}

// The method is returned as stored, not clamped, and is 0 when the key is missing.
int32_t ReadResizeMethod(const TMemIniFile& Ini) { return Ini.ReadInteger("option", "resize", 0); }

void WriteLumoraSettings(TMemIniFile& Ini, const TLumoraSettings& Settings) {
  const TMainWindowSettings& Main = Settings.Main;
  Ini.WriteInteger("form", "left", Main.Bounds.Left);
  Ini.WriteInteger("form", "top", Main.Bounds.Top);
  Ini.WriteInteger("form", "width", Main.Bounds.Width);
  Ini.WriteInteger("form", "height", Main.Bounds.Height);
  Ini.WriteInteger("option", "effect", Main.Effect);
  Ini.WriteInteger("option", "jpg", Main.Jpg);
  Ini.WriteInteger("option", "resize", Settings.ResizeMethod);
  Ini.WriteString("file", "dir", Main.Dir);
  // Every entry is written, empty ones included, so each history key holds the current list.
  for (int32_t i = 0; i < static_cast<int32_t>(Main.Hist.size()); ++i)
    Ini.WriteString("file", HistKey(i), Main.Hist[i]);
  // Batch writes its own keys through Save into the same file.
  Settings.Batch.Save(Ini);
  for (int32_t i = 0; i < 4; ++i) Ini.WriteBool("toolbar", kToolBarKeys[i], Main.ToolBars[i]);
}
