// The viewer's settings file marvane.ini: what it holds and how it is read
// and written, as plain functions over the in-memory INI file (the window
// applies the values and gathers them again at close).
//
//   [form]    left, top, width, height          window position and size
//   [option]  view                              the spread switch
//             bright, contrast, hilight, shadow, auto, sat, fat, uns,
//             gray, sharp, smooz, unsharp, anti  the stored corrections
//             timer                             slideshow seconds
//   [view]    fit                               1: only larger views are fitted
//   [dir]     susie, copy                       plug-in folder, copy folder
//             0 .. 7                            the folder history, newest first
//
// Booleans are "1" and "0", integers decimal. The corrections "暗　く" and
// the two gamma items are not stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/inifile.h"
#include "viewer/corrections.h"

// The ranges that stored values are clamped to when read: the slideshow
// interval of the interval panel, and window sizes and positions that a
// window system can place.
constexpr int32_t MinSlideShowSeconds = 2;
constexpr int32_t MaxSlideShowSeconds = 30;
constexpr int32_t MinWindowSide = 100;
constexpr int32_t MaxWindowSide = 16384;
constexpr int32_t MaxWindowPosition = 16384;
// The history holds at most this many folders.
constexpr int32_t RecentFolderCount = 8;

struct TViewerSettings {
  // The window's position (its frame's top-left corner) and size (without
  // the frame, which the window system adds).
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 600;
  int32_t Height = 400;
  bool Spread = false;
  // Only the items with a settings key are read and written.
  TCorrectionChecks Corrections;
  // True: only views larger than the window are fitted (N13); false: every
  // view is fitted (N14).
  bool FitLargerOnly = true;
  std::string SusieDir;
  std::string CopyDir;
  int32_t TimerSeconds = MinSlideShowSeconds;
  // The non-empty entries of dir/0 .. dir/7 in order when read (whether the
  // folders exist is the window's test); at most eight are written, the rest
  // of the eight keys empty.
  std::vector<std::string> History;
};

// The settings of Ini, in the order of the keys' reading; missing or
// non-numeric keys take the defaults above, and numbers out of range are
// clamped: the timer to 2 .. 30 seconds, width and height to 100 .. 16384,
// left and top to -16384 .. 16384.
TViewerSettings ReadViewerSettings(const TMemIniFile& Ini);
// Writes every key in the order of the close: form left, top, width,
// height; option view, bright, contrast, hilight, shadow, auto, sat, fat,
// uns, gray, sharp, smooz, unsharp, anti; view fit; dir susie, copy; option
// timer; dir 0 to 7. Keys the viewer does not know stay as they are.
void WriteViewerSettings(TMemIniFile& Ini, const TViewerSettings& Settings);

// Where the viewer keeps marvane.ini: beside the program when it is there
// or that folder may be written, else in the user's configuration folder.
std::string ViewerSettingsPath(const std::string& ExeFolder);
