// Reading and writing marvane.ini.
#include "viewer/settings.h"

#include <algorithm>
#include <array>

#include "platform/text.h"

namespace {

// The stored corrections in the order the close writes them; the reading
// takes "gray" after "anti", which makes no difference to what is read.
constexpr std::array<const char*, 13> CorrectionKeys = {"bright", "contrast", "hilight", "shadow", "auto",
                                                        "sat",    "fat",      "uns",     "gray",   "sharp",
                                                        "smooz",  "unsharp",  "anti"};

// The menu position of the correction stored under Key.
int32_t CorrectionIndexOfKey(const char* Key) {
  // A linear search by key; -1 when no item has the key, and that key is then neither read nor
  // written.
  for (int32_t i = 0; i < CorrectionItemCount; ++i)
    if (std::string(CorrectionItems[static_cast<size_t>(i)].Key) == Key) return i;
  return -1;
}

// Assumes Lo <= Hi: Clamp(50, 100, 16384) gives 100 and Clamp(20000, 100, 16384) gives 16384.
int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return std::min(std::max(V, Lo), Hi); }

}  // namespace

TViewerSettings ReadViewerSettings(const TMemIniFile& Ini) {
  TViewerSettings s;
  // The field's own value is the default, so a missing key keeps the struct's default; stored
  // values are clamped, a width of 50 reading as 100.
  s.Left = Clamp(Ini.ReadInteger("form", "left", s.Left), -MaxWindowPosition, MaxWindowPosition);
  s.Top = Clamp(Ini.ReadInteger("form", "top", s.Top), -MaxWindowPosition, MaxWindowPosition);
  s.Width = Clamp(Ini.ReadInteger("form", "width", s.Width), MinWindowSide, MaxWindowSide);
  s.Height = Clamp(Ini.ReadInteger("form", "height", s.Height), MinWindowSide, MaxWindowSide);
  s.Spread = Ini.ReadBool("option", "view", false);
  for (const char* key : CorrectionKeys) {
    const int32_t index = CorrectionIndexOfKey(key);
    // Items without a key in CorrectionKeys keep their TCorrectionChecks defaults.
    if (index >= 0) s.Corrections.Checked[static_cast<size_t>(index)] = Ini.ReadBool("option", key, false);
  }
  s.FitLargerOnly = Ini.ReadBool("view", "fit", true);
  s.SusieDir = Ini.ReadString("dir", "susie", "");
  s.CopyDir = Ini.ReadString("dir", "copy", "");
  // A stored 45 reads as 30 and a stored 1 as 2.
  s.TimerSeconds = Clamp(Ini.ReadInteger("option", "timer", MinSlideShowSeconds), MinSlideShowSeconds,
                         MaxSlideShowSeconds);
  for (int32_t i = 0; i < RecentFolderCount; ++i) {
    const std::string folder = Ini.ReadString("dir", IntToStr(i), "");
    // Empty keys are skipped, so dir/0 = a, dir/1 empty, dir/2 = b reads as {a, b}: the gap closes
    // and the order stays.
    if (!folder.empty()) s.History.push_back(folder);
  }
  return s;
}

// Values go out as they are, without clamping; the next read clamps them.
void WriteViewerSettings(TMemIniFile& Ini, const TViewerSettings& Settings) {
  Ini.WriteInteger("form", "left", Settings.Left);
  Ini.WriteInteger("form", "top", Settings.Top);
  Ini.WriteInteger("form", "width", Settings.Width);
  Ini.WriteInteger("form", "height", Settings.Height);
  Ini.WriteBool("option", "view", Settings.Spread);
  for (const char* key : CorrectionKeys) {
    const int32_t index = CorrectionIndexOfKey(key);
    if (index >= 0) Ini.WriteBool("option", key, Settings.Corrections[index]);
  }
  Ini.WriteBool("view", "fit", Settings.FitLargerOnly);
  Ini.WriteString("dir", "susie", Settings.SusieDir);
  Ini.WriteString("dir", "copy", Settings.CopyDir);
  Ini.WriteInteger("option", "timer", Settings.TimerSeconds);
  for (int32_t i = 0; i < RecentFolderCount; ++i) {
    const size_t at = static_cast<size_t>(i);
    // All eight keys are written: slots past History's end get an empty string, so entries of a
    // longer earlier history are cleared, and entries past the eighth are not written.
    Ini.WriteString("dir", IntToStr(i), at < Settings.History.size() ? Settings.History[at] : std::string());
  }
}

std::string ViewerSettingsPath(const std::string& ExeFolder) {
  return SettingsFilePath(ExeFolder, "Marvane", "marvane.ini");
}
