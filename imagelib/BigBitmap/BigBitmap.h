// BigBitmap: a graphic for pictures too large for one platform bitmap. The
// picture (1, 4, 8 or 24 bits a pixel) is kept as a column of full-width
// strips of at most 8 MiB of pixels each, with row access across the strips,
// BMP stream input and output, drawing, a canvas that carries its drawing
// attributes into every strip, and the DIB clipboard format.
//
// Geometry shared by every operation: the row stride is
// ((bits x Width + 31) div 32) x 4 bytes and stays below 65,280; a strip holds
// h = min(Height, 8,388,608 div stride) rows, all strips but the last have h
// rows, and picture row r lies in strip r div h at strip row r mod h. A width
// or height of 0 means no strips (an empty graphic).
//
// Every failing load or sizing leaves the previous picture untouched. Bytes
// from outside (streams, clipboard blocks) are checked against their real
// size before anything is allocated, read or written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"
#include "platform/types.h"

class TBigBitmap;

class EBigBitmapError : public Exception {
 public:
  explicit EBigBitmapError(const std::string& message) : Exception(message) {}
};

// 0 = 1 bit, 1 = 4 bits, 2 = 8 bits, 3 = 24 bits a pixel.
using TBBPixelFormat = uint8_t;

// pf1bit, pf4bit, pf8bit, pf24bit for 0..3; any other value raises
// EBigBitmapError.
TPixelFormat BBPixelFormatToPixelFormat(TBBPixelFormat Format);
// The inverse of BBPixelFormatToPixelFormat; other pixel formats raise
// EBigBitmapError.
TBBPixelFormat PixelFormatToBBPixelFormat(TPixelFormat Format);

// The drawing attributes of a TBigBitmap: they are copied into every strip's
// own canvas before the strips are drawn on, and the strip canvases' window
// origins are shifted so that picture coordinates reach the right rows.
class TBigBitmapCanvas {
 public:
  TBigBitmapCanvas() = default;
  TBigBitmapCanvas(const TBigBitmapCanvas&) = delete;
  TBigBitmapCanvas& operator=(const TBigBitmapCanvas&) = delete;

  TBrush& Brush() { return FBrush; }
  TFont& Font() { return FFont; }
  TPen& Pen() { return FPen; }
  int32_t TextFlags = 0;
  DWORD CopyMode = SRCCOPY;
  // The graphic whose strips this canvas serves (set by TBigBitmap).
  TBigBitmap* Owner = nullptr;

  // Gives every strip canvas a copy of the font, brush and pen, the copy mode
  // and text flags, and the window origin (0, i x h) for strip i.
  void PrepareStrips();
  // Sets every strip canvas's window origin back to (0, 0).
  void ResetStripOrigins();
  // Moves the pen of every strip canvas to the picture point (X, Y).
  void MoveTo(int32_t X, int32_t Y);

 private:
  TBrush FBrush;
  TFont FFont;
  TPen FPen;
};

class TBigBitmap : public TGraphic {
 public:
  TBigBitmap();
  ~TBigBitmap() override;

  std::string ClassName() const override { return "TBigBitmap"; }

  // The strips, top strip first.
  const std::vector<std::unique_ptr<TBitmap>>& Bitmaps() const { return FBitmaps; }
  TBBPixelFormat BBPixelFormat() const { return FBBPixelFormat; }
  TBigBitmapCanvas& Canvas() { return *FCanvas; }

  // Replaces every strip by blank (white) strips of the given size and
  // format; the content is not kept. Raises EBigBitmapError for a negative
  // size, an unknown format or a stride of 65,280 bytes or more.
  void SetBitmaps(int32_t W, int32_t H, TBBPixelFormat Format);
  // SetBitmaps(Width, Height, Format).
  void SetBBPixelFormat(TBBPixelFormat Format);
  // Address of picture row Row (0 = top) inside its strip, stride bytes long.
  uint8_t* GetScanline(int32_t Row);
  // Bits a pixel for a format code: 1, 4, 8, 24.
  static int32_t GetPixelBits(TBBPixelFormat Format);

  void Assign(TPersistent* Source) override;
  void Draw(TCanvas& ACanvas, const TRect& Rect) override;
  bool GetEmpty() const override { return FWidth == 0 || FHeight == 0; }
  int32_t GetHeight() const override { return FHeight; }
  int32_t GetWidth() const override { return FWidth; }
  // The first strip's palette (owned by the strip); 0 without strips.
  HPALETTE GetPalette() const override;
  void SetHeight(int32_t Value) override;
  // Every strip gets its own copy of Value; Value itself is then freed (the
  // graphic takes ownership), unless it is a strip's own palette.
  void SetPalette(HPALETTE Value) override;
  void SetWidth(int32_t Value) override;

  // Reads one BMP image (any form the BMP reader takes) from the stream's
  // position; 16- and 32-bit pictures become 24-bit, run-length data is
  // expanded. A picture of width or height 0 loads as an empty graphic.
  void LoadFromStream(TStream& Stream) override;
  // Writes a BMP image: 40-byte info header, BI_RGB, rows bottom-up, the
  // first strip's colour table. An empty graphic writes nothing.
  void SaveToStream(TStream& Stream) override;
  // CF_DIB only: a packed DIB (no file header) in a global block.
  void LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) override;
  // A new CF_DIB block (0 for an empty graphic); no palette is handed out.
  void SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) override;

 protected:
  void AssignTo(TPersistent& Dest) override;

 private:
  std::vector<std::unique_ptr<TBitmap>> FBitmaps;
  TBBPixelFormat FBBPixelFormat = 2;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::unique_ptr<TBigBitmapCanvas> FCanvas;
};

// The registry descriptor of TBigBitmap (registered for CF_DIB while the
// unit is linked in).
const TGraphicClass* TBigBitmapClass();

// A stream over two blocks it neither copies nor owns: logical bytes
// 0 .. HeaderSize - 1 are the header block, the rest the body block. It shows
// a packed DIB behind a separate file header as one BMP file. Seek enforces
// no bounds; Read and Write never go past either block.
class TShiftedMemoryStream : public TStream {
 public:
  TShiftedMemoryStream(void* HeaderBlock, int32_t HeaderSize, void* BodyBlock, int32_t BodySize);

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Seek(int32_t Offset, uint16_t Origin) override;
  int32_t Size() override;

 private:
  // Copies between Buffer and the blocks at the position; ToBlocks picks the
  // direction. Returns the bytes moved.
  int32_t Transfer(uint8_t* Buffer, int32_t Count, bool ToBlocks);

  uint8_t* FHeaderBlock;
  int32_t FHeaderSize;
  uint8_t* FBodyBlock;
  int32_t FBodySize;
  int32_t FPosition = 0;
};

// The 14-byte file header for a packed DIB of BlockSize bytes at Block: the
// pixel offset is 14 plus the header, the masks of a 40-byte bit-field header
// and the colour table. Raises EInvalidGraphic "Invalid Clipbboard Data" for
// a planes x bits product without a known table size, and "Invalid Clipbboard
// data" when the block is shorter than the header and table it announces (or
// too large for a 32-bit file size); nothing outside the block is read.
void BuildFileHeader(const void* Block, int64_t BlockSize, BITMAPFILEHEADER& FileHeader);

// The byte count of a saved image: Prefix (file or info header and colour
// table) plus Stride x Rows. Raises EBigBitmapError "<Routine>: Too Big
// Picture" when it exceeds Limit, so no size field ever wraps.
uint32_t CheckedImageSize(const std::string& Routine, int64_t Prefix, int64_t Stride, int64_t Rows, int64_t Limit);
