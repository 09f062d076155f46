// The Susie plug-in host: loads the *.spi plug-ins of a folder, keeps one
// record per accepted extension, registers those extensions with the
// picture-format registry for tsusiegraphic, and decodes files through the
// plug-ins. Nothing here raises: each decode leaves a result code that the
// caller reads once with SusieLastError.
//
// Result codes: 0 success; 7 the file cannot be opened for reading (missing,
// not a regular file); 9 the chosen plug-in has no GetPicture; 10 no loaded
// plug-in supports the file; 11 the file cannot be read-locked because
// another holds a write lock on it; 12 the plug-in's picture cannot be made
// into a bitmap (missing, short or oversized blocks, sizes, bit counts or
// compressions the host does not take); any other value is the plug-in's
// own result.
// Everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics.h"
#include "susiehost/susieinfoList.h"

constexpr int32_t SUSIE_OK = 0;
constexpr int32_t SUSIE_OPEN_ERROR = 7;
constexpr int32_t SUSIE_NO_GETPICTURE = 9;
constexpr int32_t SUSIE_NOT_SUPPORTED = 10;
constexpr int32_t SUSIE_LOCKED = 11;
constexpr int32_t SUSIE_BITMAP_ERROR = 12;

// The records of the loaded plug-ins, in load order: plug-ins in name order,
// each one's extensions in the order it announces them. Capacity 16, growth
// step 1.
extern TsusieinfoList SusiePluginList;
// The result of the last decode that got as far as opening its file.
extern int32_t SusieErrorCode;

// The bitmap class the registry uses for every plug-in extension. It reports
// the size the plug-in gave and names the decoded picture's palette, which
// it owns. A decode that fails leaves it empty: no size, no image.
class tsusiegraphic : public TBitmap {
 public:
  tsusiegraphic();
  ~tsusiegraphic() override;

  std::string ClassName() const override { return "tsusiegraphic"; }

  bool GetEmpty() const override { return FPluginWidth == 0 || FPluginHeight == 0; }
  int32_t GetHeight() const override { return FPluginHeight; }
  int32_t GetWidth() const override { return FPluginWidth; }
  // The palette of a decoded 4- or 8-bit picture; 0 for other pictures.
  HPALETTE GetPalette() const override { return FPluginPalette; }
  // Store the size only; the image is not resized.
  void SetHeight(int32_t Value) override { FPluginHeight = Value; }
  void SetWidth(int32_t Value) override { FPluginWidth = Value; }

  // Decodes the file through the plug-ins (LoadFromPlugin).
  void LoadFromFile(const std::string& FileName) override;
  // Chooses the first plug-in that supports the file and decodes it; the
  // result is the graphic's content and SusieErrorCode. With no plug-in
  // loaded nothing happens and the code is left alone.
  void LoadFromPlugin(const std::string& FileName);

  // The second half of a decode: turns the two local-memory handles a
  // plug-in's GetPicture handed back (picture information and pixel rows)
  // into the graphic's picture, checking both blocks before anything is
  // allocated, and frees both handles. The result code: 0, or 12 when the
  // blocks cannot become a bitmap (the graphic is then left as it was).
  int32_t LoadFromBlocks(uintptr_t InfoHandle, uintptr_t BitsHandle);

  TPixelFormat PluginPixelFormat() const { return FPluginPixelFormat; }
  void SetPluginPixelFormat(TPixelFormat Value) { FPluginPixelFormat = Value; }
  int32_t PluginWidth() const { return FPluginWidth; }
  int32_t PluginHeight() const { return FPluginHeight; }
  HPALETTE PluginPalette() const { return FPluginPalette; }

 protected:
  // A TBitmap or TBigBitmap destination loads the graphic's BMP image; any
  // other destination is left alone, without an error.
  void AssignTo(TPersistent& Dest) override;

 private:
  void ReplacePluginPalette(HPALETTE Value);
  // Chooses the plug-in, lets it decode the file and takes the picture; the
  // result code.
  int32_t DecodeFile(const std::string& FileName);
  // No size, no image, no palette.
  void MakeEmpty();

  TPixelFormat FPluginPixelFormat = pfDevice;
  int32_t FPluginWidth = 0;
  int32_t FPluginHeight = 0;
  HPALETTE FPluginPalette = 0;
};

// The registry descriptor of tsusiegraphic.
const TGraphicClass* tsusiegraphicClass();

// Loads the plug-ins of Folder and registers their extensions (all of them
// when IncludeBuiltins, else all but the built-in formats). Adds to the list
// without clearing it. True when the list holds at least one record.
bool RegisterSusiePlugins(const std::string& Folder, bool IncludeBuiltins);
// False for ".bmp", ".jpg", ".jpe", ".gif", ".jpeg", ".png" and their "*."
// forms, in any letter case; true for every other text.
bool IsNonBuiltinExtension(const std::string& Ext);
// Asks the IsSupported of every record's plug-in, in list order, with the
// file name and the block holding the start of the file; the first non-zero
// answer is returned, with Module the plug-in that gave it. 0 when none.
int32_t FindSusiePlugin(const std::string& FileName, const void* Buffer, uintptr_t& Module);
// The progress routine handed to the plug-ins: always 0 (go on).
int SusieProgress(intptr_t nNum, intptr_t nDenom, intptr_t lData);
// Unloads every loaded plug-in once and clears the list. The extensions stay
// registered: the caller unregisters tsusiegraphic itself.
void FreeSusiePlugins();
// List becomes a copy of SusiePluginList.
void CopySusieList(TsusieinfoList& List);
// The last result code; the code is 0 afterwards.
int32_t SusieLastError();
void SetSusieError(int32_t Code);
