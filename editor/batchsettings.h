// The batch window's settings as the settings file keeps them (section
// "form2" of lumora.ini): read at start-up, written at the program's close.
#pragma once

#include <cstdint>
#include <string>

class TMemIniFile;

struct TBatchSettings {
  std::string FolderName;  // "foldername": the output folder's text
  std::string Last;        // "last": the text appended to names
  std::string Top;         // "top": the text put in front of names
  std::string Renban;      // "renban": the base of numbered names
  // "picname": the naming rule, 0 same name, 1 append, 2 prepend,
  // 3 numbered; any other value checks no rule.
  int32_t PicName = 0;
  int32_t Ext = 0;     // "ext": output format, 0 BMP, 1 JPEG
  int32_t Folder = 0;  // "folder": 0 the file's own folder, 1 the given one
  int32_t Resize = 0;  // "resize": resize mode 0..4
  int32_t Bright = 0;
  int32_t Lumi = 0;
  int32_t Sat = 0;
  int32_t Contrast = 0;
  int32_t Hilight = 0;
  int32_t Shadow = 0;
  int32_t Sharp = 0;
  int32_t Focus = 0;
  int32_t Soft = 0;
  int32_t Median = 0;
  int32_t Jagi = 0;
  int32_t Per = 100;  // "per": scale in per cent
  int32_t W = 100;    // "w", "h": the given size
  int32_t H = 100;
  int32_t Jpeg = 85;  // "jpeg": JPEG quality
  std::string Gamma = "1.0";
  bool Aspect = true;  // "aspect": the given size keeps the aspect

  // Reads every key of the section; a missing key (or a number that is not
  // one) gives the default above.
  void Load(const TMemIniFile& Ini);
  // Writes every key of the section in its fixed order.
  void Save(TMemIniFile& Ini) const;
};
