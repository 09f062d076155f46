// The editor's settings file lumora.ini: what the main window, the resize
// window and the batch window keep between runs, as plain values read from
// and written to the in-memory INI file. The batch window's section "form2"
// has its own struct (editor/batchsettings.h); the whole file is written
// here, in one order.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "editor/batchsettings.h"
#include "platform/windowbounds.h"

class TMemIniFile;

// The settings file's name beside the executable (or in the configuration
// folder, see SettingsFilePath).
constexpr const char* kSettingsFileName = "lumora.ini";

// What the main window reads at its creation and writes at the close.
struct TMainWindowSettings {
  // Section "form": left, top, width, height, the client area's bounds.
  TWindowBounds Bounds = {0, 0, 640, 460};
  int32_t Effect = 0;    // "option" "effect": the strength box's index 0..2
  int32_t Jpg = 85;      // "option" "jpg": JPEG save quality 20..100
  std::string Dir;       // "file" "dir": the open dialog's last folder
  // "file" "hist0" .. "hist7": the recent files, oldest first; "" for none.
  std::array<std::string, 8> Hist;
  // "toolbar" "70" .. "73": the View items N70 .. N73 checked, that is
  // ToolBar1, ToolBar2, ToolBar4 and ToolBar3 shown.
  std::array<bool, 4> ToolBars = {true, true, true, true};
};

// The main window's keys of Ini. A missing key, or a value that is not a
// number, gives its default; "dir" defaults to AppDir. Values the window
// cannot take are brought into range: a width of 20 or less gives 640, a
// height of 20 or less 460, the strength index is taken to 0..2 and the JPEG
// quality to 20..100.
TMainWindowSettings ReadMainWindowSettings(const TMemIniFile& Ini, const std::string& AppDir);
// "option" "resize": the resize window's method index as stored (0 when
// missing); the window itself takes it to one of its items.
int32_t ReadResizeMethod(const TMemIniFile& Ini);

// Everything the close writes.
struct TLumoraSettings {
  TMainWindowSettings Main;
  int32_t ResizeMethod = 0;  // "option" "resize"
  TBatchSettings Batch;      // section "form2"
};

// Writes every key in the file's order: "form" (left, top, width, height),
// "option" (effect, jpg, resize), "file" (dir, hist0 .. hist7, empty ones
// included), "form2" (the batch window's keys), "toolbar" (70 .. 73).
// Sections and keys already in Ini keep their places; new keys go to the end
// of their section, new sections to the end of the file.
void WriteLumoraSettings(TMemIniFile& Ini, const TLumoraSettings& Settings);
