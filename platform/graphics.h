// Pictures and drawing: the graphic base class, the device-independent
// bitmap with its pixel formats and colour table, logical palettes, and the
// canvas that draws on a bitmap with pens, brushes and fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pixelbuffer.h"
#include "platform/types.h"

class TStream;
class TCanvas;
class TBitmap;

// ---------------------------------------------------------------------------
// Objects that can be assigned to one another.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  // The class name used in the cannot-assign message ("TBitmap", ...).
  virtual std::string ClassName() const = 0;
  // Takes the content of Source. The base asks Source to assign itself to this
  // object (AssignTo); nil or a source nobody can take raises EConvertError.
  virtual void Assign(TPersistent* Source);

 protected:
  // Gives this object's content to Dest; the base raises EConvertError.
  virtual void AssignTo(TPersistent& Dest);
};

// ---------------------------------------------------------------------------
// Logical palettes. A palette is a handle into the process's palette table;
// a null, stale or foreign handle is refused (0 or false), never followed.

// Creates a palette from a LOGPALETTE (palVersion 0x300, 0 to 65535 entries).
// Returns 0 for a null record or a version other than 0x300.
HPALETTE CreatePalette(const LOGPALETTE* Palette);
// Creates a palette from entries directly (the usual way in C++ callers).
HPALETTE CreatePaletteFromEntries(const PALETTEENTRY* Entries, uint32_t Count);
// A new palette with the same entries; 0 for an invalid handle.
HPALETTE CopyPalette(HPALETTE Palette);
// Frees the palette; false for an invalid handle.
bool DeleteObject(HPALETTE Palette);
// Copies Count entries from StartIndex into Entries (Entries may be null to
// ask the entry count). Returns the entries copied (or the count); 0 on error.
uint32_t GetPaletteEntries(HPALETTE Palette, uint32_t StartIndex, uint32_t Count, PALETTEENTRY* Entries);
// Palettes alive in this process (for leak tests).
int32_t PaletteHandleCount();

// ---------------------------------------------------------------------------
// The graphic base: the slots every picture class fills.
class TGraphic : public TPersistent {
 public:
  TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  int32_t Width() const { return GetWidth(); }
  int32_t Height() const { return GetHeight(); }
  bool Empty() const { return GetEmpty(); }
  HPALETTE Palette() const { return GetPalette(); }

  virtual void Draw(TCanvas& ACanvas, const TRect& Rect) = 0;
  virtual bool GetEmpty() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual HPALETTE GetPalette() const { return 0; }
  virtual void SetHeight(int32_t Value) = 0;
  virtual void SetWidth(int32_t Value) = 0;
  // Takes ownership of Value.
  virtual void SetPalette(HPALETTE Value);
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  virtual void LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) = 0;
  virtual void SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) = 0;

  // Opens the file and reads it with LoadFromStream; a class that reads
  // files by name in its own way (the plug-in graphic) overrides it.
  virtual void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // The width and height a load of the stream's picture would give, read
  // from its header alone, for classes that can tell them so (false
  // otherwise, and for a header that cannot be read or that a load would
  // refuse at once). A load can still fail after a header that reads well
  // (a damaged or cut file). The stream's position is left anywhere.
  virtual bool ReadSizeFromStream(TStream& Stream, int32_t& W, int32_t& H);
  // The same for a file (false when it cannot be opened).
  virtual bool ReadSizeFromFile(const std::string& FileName, int32_t& W, int32_t& H);

  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  bool PaletteModified() const { return FPaletteModified; }
  void SetPaletteModified(bool Value) { FPaletteModified = Value; }

 protected:
  // Marks the graphic changed.
  void Changed() { FModified = true; }

 private:
  bool FModified = false;
  bool FPaletteModified = false;
};

// ---------------------------------------------------------------------------
// Device-independent bitmap.
//
// Pixel formats and their row layout (rows padded to 4 bytes, row 0 on top):
//   pf1bit   8 pixels a byte, leftmost pixel in the most significant bit
//   pf4bit   2 pixels a byte, leftmost pixel in the high nibble
//   pf8bit   1 byte a pixel, a colour-table index
//   pf15bit  16-bit little-endian x rrrrr ggggg bbbbb
//   pf16bit  16-bit little-endian rrrrr gggggg bbbbb
//   pf24bit  blue, green, red
//   pf32bit  blue, green, red, unused
//   pfDevice the format of a new bitmap: stored as pf32bit
// A new bitmap is pfDevice and 0 x 0. Default colour tables: pf1bit black,
// white; pf4bit the 16 standard VGA colours; pf8bit the grey ramp (i, i, i).
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// Bits a pixel takes in storage for a format (pfDevice: 32).
int32_t PixelFormatBits(TPixelFormat Format);
// Bytes of one row: ((bits x width + 31) div 32) x 4, in 64 bits.
int64_t BytesPerScanline(int32_t Width, int32_t Bits);

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;

  std::string ClassName() const override { return "TBitmap"; }
  void Assign(TPersistent* Source) override;

  TPixelFormat PixelFormat() const { return FPixelFormat; }
  // Changes the format keeping the picture: colours go through the colour
  // table to true colour, true colour goes to a palette format by the nearest
  // colour-table entry (pf1bit: the nearer of black and white, white a set bit).
  // The bitmap takes the new format's default table; the same format is a
  // no-op, and an empty bitmap just records the format.
  void SetPixelFormat(TPixelFormat Value);

  bool GetEmpty() const override { return FWidth == 0 || FHeight == 0; }
  int32_t GetWidth() const override { return FWidth; }
  int32_t GetHeight() const override { return FHeight; }
  // Resizing keeps the top-left part; new pixels are white (on palette
  // formats the table entry nearest white). A negative size raises
  // EInvalidGraphic; more than 2^31 - 1 bytes of rows raise EOutOfResources.
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  void SetSize(int32_t AWidth, int32_t AHeight);
  // A new store of AWidth x AHeight in the present format whose pixels are
  // not filled: they hold whatever the memory last held, and only the bytes
  // after each row's last pixel are zero. For a caller that writes every
  // row's pixels next (a decoder, a copy). Raises as SetSize.
  void SetSizeUnfilled(int32_t AWidth, int32_t AHeight);

  // Row Y (0 = top), RowBytes() long. Y outside 0..Height-1 raises ERangeError.
  uint8_t* ScanLine(int32_t Y);
  const uint8_t* ScanLine(int32_t Y) const;
  int32_t RowBytes() const { return FRowBytes; }

  TCanvas& Canvas();

  // Colour table: 2 entries for pf1bit, up to 16 for pf4bit, up to 256 for
  // pf8bit, none for the true-colour formats.
  int32_t ColorTableLength() const { return static_cast<int32_t>(FColors.size()); }
  const RGBQUAD* ColorTable() const { return FColors.data(); }
  // Writes entries Start.. of the colour table (clipped to the format's
  // maximum; the table grows to Start + Count when shorter). Returns the
  // entries written.
  uint32_t SetColorTable(uint32_t Start, uint32_t Count, const RGBQUAD* Colors);

  // The logical palette the bitmap owns: made from the colour table when the
  // bitmap holds none; 0 for the true-colour formats.
  // The colour table decides what the pixels look like; the palette is only
  // what GetPalette hands out. Writing the table (SetColorTable,
  // SetDIBColorTable) leaves an owned palette as it was, so a caller that
  // wants a palette of the new table calls ReleasePalette and deletes the
  // old one. A format change, a load and Assign(nil) drop the owned palette.
  HPALETTE GetPalette() const override;
  // Takes ownership of Value; the colour table becomes its entries (at most
  // 2^bits of them; a true-colour bitmap just keeps the handle). 0 drops the
  // owned palette; a handle that is not a live palette raises EInvalidGraphic.
  void SetPalette(HPALETTE Value) override;
  // Detaches the owned palette and hands it to the caller (0 when none).
  HPALETTE ReleasePalette();

  // Assign without the copy: takes Source's pixel store, size, format,
  // colour table and palette; Source is left empty (0 x 0, its format kept,
  // with that format's default table). For routines that build a result in
  // a scratch bitmap and then replace the caller's picture with it.
  void TakeOver(TBitmap& Source) noexcept;

  void Draw(TCanvas& ACanvas, const TRect& Rect) override;

  // BMP file image: 14-byte file header, 40-byte info header (bit fields for
  // pf16bit), colour table, rows bottom-up. The reader takes core, info, V4 and
  // V5 headers, BI_RGB, BI_BITFIELDS, BI_RLE8 and BI_RLE4, keeps the pixel
  // format where it is one of ours (other bit-field layouts become pf24bit),
  // and raises EInvalidGraphic for a damaged image, leaving the bitmap as it was.
  // The colour table keeps the length the file gives (biClrUsed is written
  // from it; an empty table is written as a full black one). A bitmap with no
  // rows writes a valid image without pixels, which reads back empty.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;

  // CF_DIB: a packed DIB (info header, colour table, rows) in a global block.
  void LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) override;

 protected:
  void AssignTo(TPersistent& Dest) override;

 private:
  void Reallocate(int32_t AWidth, int32_t AHeight);
  void DropPalette() const;
  // Everything of the BMP image before its rows: file header, info header,
  // masks and colour table.
  std::vector<uint8_t> BmpHead() const;
  // Replaces size, format, rows (top-down, padded) and colour table at once;
  // drops the owned palette. Never throws, so a finished load or conversion
  // can be installed without leaving a half-changed bitmap.
  void TakeImage(TPixelFormat Format, int32_t AWidth, int32_t AHeight, TPixelBuffer&& Pixels,
                 std::vector<RGBQUAD>&& Colors) noexcept;

  TPixelFormat FPixelFormat = pfDevice;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FRowBytes = 0;
  TPixelBuffer FPixels;
  std::vector<RGBQUAD> FColors;
  mutable HPALETTE FPalette = 0;
  std::unique_ptr<TCanvas> FCanvas;
};

// The colour-table calls made on a bitmap's canvas: entries Start.. of the
// bitmap's table. Return the entries copied; 0 for a true-colour bitmap.
uint32_t GetDIBColorTable(const TBitmap& Bitmap, uint32_t Start, uint32_t Count, RGBQUAD* Colors);
uint32_t SetDIBColorTable(TBitmap& Bitmap, uint32_t Start, uint32_t Count, const RGBQUAD* Colors);

// ---------------------------------------------------------------------------
// Drawing attributes.

enum TPenStyle { psSolid, psDot, psClear };
// How a pen or brush colour S mixes with the pixel D: pmCopy D = S,
// pmNotXor D = not (S xor D) bit by bit, pmXor D = S xor D.
enum TPenMode { pmCopy, pmNotXor, pmXor };
enum TBrushStyle { bsSolid, bsClear };

class TPen {
 public:
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  void Assign(const TPen& Source) { *this = Source; }
};

class TBrush {
 public:
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  void Assign(const TBrush& Source) { *this = Source; }
};

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t SHIFTJIS_CHARSET = 128;

class TFont {
 public:
  std::string Name = "IPAPGothic";
  // Height in pixels: negative for the character height, positive for the
  // cell height. Size is in points at 96 pixels an inch.
  int32_t Height = -12;
  TColor Color = clBlack;
  uint32_t Style = 0;  // TFontStyle bits
  uint8_t Charset = DEFAULT_CHARSET;
  int32_t Size() const;
  void SetSize(int32_t Points);
  void Assign(const TFont& Source) { *this = Source; }
};

// Text drawing is done by a rasteriser that the window-system layer installs;
// without one the text calls raise EInvalidGraphic.
class TTextRasterizer {
 public:
  virtual ~TTextRasterizer() = default;
  virtual int32_t TextWidth(const TFont& Font, const std::string& Text) = 0;
  virtual int32_t TextHeight(const TFont& Font, const std::string& Text) = 0;
  // Draws Text with its top-left at (X, Y) of Target (device pixels, already
  // clipped by the caller to Clip), its background filled with Background
  // when Opaque.
  virtual void TextOut(TBitmap& Target, const TRect& Clip, int32_t X, int32_t Y, const TFont& Font,
                       const std::string& Text, bool Opaque, TColor Background) = 0;
};
void SetTextRasterizer(std::shared_ptr<TTextRasterizer> Rasterizer);
std::shared_ptr<TTextRasterizer> GetTextRasterizer();

// ---------------------------------------------------------------------------
// A canvas draws on one bitmap. Coordinates are logical: the window origin is
// subtracted to get bitmap pixels. All drawing is clipped to the bitmap.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& Target);

  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  TFont& Font() { return FFont; }
  // Raster operation used by Draw, StretchDraw and CopyRect (only SRCCOPY).
  DWORD CopyMode = SRCCOPY;
  int32_t TextFlags = 0;

  // The whole bitmap, in logical coordinates.
  TRect ClipRect() const;
  TPoint WindowOrg() const { return FOrigin; }
  void SetWindowOrg(int32_t X, int32_t Y) { FOrigin = Point(X, Y); }
  TPoint PenPos() const { return FPenPos; }
  void SetPenPos(TPoint P) { FPenPos = P; }

  // Fills Rect (right and bottom exclusive) with the brush; on a palette
  // bitmap the nearest colour-table index is written.
  void FillRect(const TRect& Rect);
  // Straight lines with the pen; LineTo leaves out the end point.
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  // Fills the polygon's inside with the brush (alternate rule) and draws its
  // closed outline with the pen, both in the pen's mix.
  void Polygon(const std::vector<TPoint>& Points);

  // Draws Graphic at (X, Y) at its own size.
  void Draw(int32_t X, int32_t Y, TGraphic& Graphic);
  // Draws Graphic stretched into Rect (nearest pixel).
  void StretchDraw(const TRect& Rect, TGraphic& Graphic);
  // Copies Source rectangle of Canvas into Dest of this canvas, stretching by
  // nearest pixel when the sizes differ.
  void CopyRect(const TRect& Dest, TCanvas& Canvas, const TRect& Source);

  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  int32_t TextWidth(const std::string& Text);
  int32_t TextHeight(const std::string& Text);

  TBitmap& Bitmap() { return FTarget; }

 private:
  TBitmap& FTarget;
  TPen FPen;
  TBrush FBrush;
  TFont FFont;
  TPoint FOrigin;
  TPoint FPenPos;
};

// Copies the rectangle Src of Source into Dest of Target, stretching by
// nearest pixel: destination pixel i of a span of dw takes source pixel
// (2i + 1) x sw div (2 dw) of a span of sw. Both rectangles are in bitmap
// pixels; the parts outside either bitmap are left out. Formats may differ.
void StretchBitmap(TBitmap& Target, const TRect& Dest, const TBitmap& Source, const TRect& Src);

// ---------------------------------------------------------------------------
// The picture-format registry: which graphic class reads a file extension or
// a clipboard format. A class is named by its descriptor's address.
struct TGraphicClass {
  const char* Name;
  std::unique_ptr<TGraphic> (*Create)();
};

// The descriptor of the platform bitmap class.
const TGraphicClass* TBitmapClass();

// A picture holds one graphic of whatever class read it.
class TPicture : public TPersistent {
 public:
  TPicture() = default;
  std::string ClassName() const override { return "TPicture"; }

  // Extension with its dot, matched without regard to case ("*.bmp" -> ".bmp").
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 const TGraphicClass* GraphicClass);
  static void RegisterClipboardFormat(uint16_t AFormat, const TGraphicClass* GraphicClass);
  // Removes every extension and clipboard format of the class.
  static void UnregisterGraphicClass(const TGraphicClass* GraphicClass);
  // The class registered last for an extension or format; nullptr when none.
  static const TGraphicClass* FileFormatClass(const std::string& Extension);
  static const TGraphicClass* ClipboardFormatClass(uint16_t AFormat);
  static bool SupportsClipboardFormat(uint16_t AFormat) { return ClipboardFormatClass(AFormat) != nullptr; }

  // Reads a file through the class of its extension. An unknown extension or
  // a failed read raises EInvalidGraphic, and so does at once anything but a
  // regular file (a named pipe, a device, a folder: "not a picture file");
  // a file that cannot be opened raises EFOpenError. The picture keeps what
  // it held.
  void LoadFromFile(const std::string& FileName);
  // The size LoadFromFile would give the picture, from the file's header
  // alone (TGraphic::ReadSizeFromFile of the extension's class); false for
  // an unknown extension or a class that cannot tell.
  static bool ReadFileSize(const std::string& FileName, int32_t& W, int32_t& H);
  // Reads clipboard data through the class registered for its format.
  void LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette);

  TGraphic* Graphic() const { return FGraphic.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> Value) { FGraphic = std::move(Value); }
  int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

 protected:
  void AssignTo(TPersistent& Dest) override;

 private:
  std::unique_ptr<TGraphic> FGraphic;
};
