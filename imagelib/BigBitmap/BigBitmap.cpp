// TBigBitmap: strips, row access, BMP stream input and output, assignment,
// drawing, the strip canvas, the shifted stream over a packed DIB and the
// DIB clipboard format; the unit registers the class for CF_DIB.
//
// Sizes: the stride stays below 65,280 bytes, so stride x rows is below 2^47
// and every size product is done in 64 bits before it meets a 32-bit field.
// A new set of strips is always built beside the old one and installed only
// when complete, so a failure leaves the previous picture as it was.
#include "imagelib/BigBitmap/BigBitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "imagelib/DIBUtils/DIBUtils.h"
#include "platform/clipboard.h"
#include "platform/codecs/codecs.h"
#include "platform/memory.h"

namespace {

// A strip holds at most this many bytes of rows.
constexpr int64_t kStripBytes = 8388608;
// Strides of this many bytes or more are refused.
constexpr int64_t kStrideLimit = 65280;

constexpr int32_t kFileHeaderBytes = static_cast<int32_t>(sizeof(BITMAPFILEHEADER));  // 14
constexpr int32_t kInfoHeaderBytes = static_cast<int32_t>(sizeof(BITMAPINFOHEADER));  // 40

using TStrips = std::vector<std::unique_ptr<TBitmap>>;

[[noreturn]] void Fail(const std::string& message) { throw EBigBitmapError(message); }

// ((bits x width + 31) div 32) x 4, in 64 bits.
int64_t StrideOf(int64_t width, int64_t bits) { return ((width * bits + 31) / 32) * 4; }

// Rows of a full strip for a picture of Height rows and the given stride.
int64_t StripRows(int64_t height, int64_t stride) { return std::min(height, kStripBytes / stride); }

// The colour-table entries of the first strip, at most 256.
uint32_t FirstStripColors(const TStrips& strips, RGBQUAD* table) {
  if (strips.empty()) return 0;
  return GetDIBColorTable(*strips[0], 0, 256, table);
}

// Unlocks a global block on every way out of a scope.
struct TGlobalUnlock {
  HGLOBAL Handle;
  ~TGlobalUnlock() { GlobalUnlock(Handle); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Formats and sizes

TPixelFormat BBPixelFormatToPixelFormat(TBBPixelFormat Format) {
  switch (Format) {
    case 0: return pf1bit;
    case 1: return pf4bit;
    case 2: return pf8bit;
    case 3: return pf24bit;
    default: Fail("BBPixelFormatToPixelFormat: Invalid Pixel Format");
  }
}

TBBPixelFormat PixelFormatToBBPixelFormat(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 0;
    case pf4bit: return 1;
    case pf8bit: return 2;
    case pf24bit: return 3;
    default: Fail("PixelFormatToBBPixelFormat: Invalid Pixel Format");
  }
}

int32_t TBigBitmap::GetPixelBits(TBBPixelFormat Format) {
  switch (Format) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 8;
    case 3: return 24;
    default: Fail("TBigBitmap.GetPixelBits: Invalid Pixel Format");
  }
}

uint32_t CheckedImageSize(const std::string& Routine, int64_t Prefix, int64_t Stride, int64_t Rows, int64_t Limit) {
  // Stride < 2^16 and Rows < 2^31: the product cannot overflow 64 bits.
  const int64_t total = Prefix + Stride * Rows;
  if (Prefix < 0 || Stride < 0 || Rows < 0 || total > Limit || total > int64_t{UINT32_MAX})
    Fail(Routine + ": Too Big Picture");
  return static_cast<uint32_t>(total);
}

// ---------------------------------------------------------------------------
// The strip canvas

void TBigBitmapCanvas::PrepareStrips() {
  if (Owner == nullptr) return;
  const TStrips& strips = Owner->Bitmaps();
  if (strips.empty()) return;
  const int32_t h = strips[0]->Height();
  for (size_t i = 0; i < strips.size(); ++i) {
    TCanvas& c = strips[i]->Canvas();
    c.Font().Assign(FFont);
    c.Brush().Assign(FBrush);
    c.Pen().Assign(FPen);
    c.CopyMode = CopyMode;
    c.TextFlags = TextFlags;
    // i x h never exceeds the picture height, a 32-bit value.
    c.SetWindowOrg(0, static_cast<int32_t>(static_cast<int64_t>(i) * h));
  }
}

void TBigBitmapCanvas::ResetStripOrigins() {
  if (Owner == nullptr) return;
  for (const auto& strip : Owner->Bitmaps()) strip->Canvas().SetWindowOrg(0, 0);
}

void TBigBitmapCanvas::MoveTo(int32_t X, int32_t Y) {
  PrepareStrips();
  if (Owner != nullptr)
    for (const auto& strip : Owner->Bitmaps()) strip->Canvas().MoveTo(X, Y);
  ResetStripOrigins();
}

// ---------------------------------------------------------------------------
// Construction, sizing and rows

TBigBitmap::TBigBitmap() : FCanvas(std::make_unique<TBigBitmapCanvas>()) { FCanvas->Owner = this; }

TBigBitmap::~TBigBitmap() {
  FCanvas.reset();
  FBitmaps.clear();
}

void TBigBitmap::SetBitmaps(int32_t W, int32_t H, TBBPixelFormat Format) {
  if (W < 0) Fail("TBigBitmap.SetBitmaps: Negative Width");
  if (H < 0) Fail("TBigBitmap.SetBitmaps: Negative Height");
  const int32_t bits = GetPixelBits(Format);
  const int64_t stride = StrideOf(W, bits);
  if (stride >= kStrideLimit) Fail("TBigBitmap.SetBitmaps: Too Big Width or Too Many Pixel Bits");

  if (W == 0 || H == 0) {
    FBitmaps.clear();
    FWidth = W;
    FHeight = H;
    FBBPixelFormat = Format;
    SetPaletteModified(true);
    Changed();
    return;
  }

  const int64_t h = StripRows(H, stride);
  const int64_t count = (H + h - 1) / h;
  const TPixelFormat pf = BBPixelFormatToPixelFormat(Format);
  TStrips strips;
  strips.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const int64_t rows = std::min(h, H - i * h);
    auto strip = std::make_unique<TBitmap>();
    strip->SetPixelFormat(pf);
    // A new bitmap's rows are white (the colour-table entry nearest white on
    // the palette formats), which is what filling with the canvas's default
    // brush gives, so no separate fill is needed.
    strip->SetSize(W, static_cast<int32_t>(rows));
    strips.push_back(std::move(strip));
  }

  FBitmaps = std::move(strips);
  FWidth = W;
  FHeight = H;
  FBBPixelFormat = Format;
  SetPaletteModified(true);
  Changed();
  FCanvas->MoveTo(0, 0);
}

void TBigBitmap::SetWidth(int32_t Value) { SetBitmaps(Value, FHeight, FBBPixelFormat); }
void TBigBitmap::SetHeight(int32_t Value) { SetBitmaps(FWidth, Value, FBBPixelFormat); }
void TBigBitmap::SetBBPixelFormat(TBBPixelFormat Format) { SetBitmaps(FWidth, FHeight, Format); }

uint8_t* TBigBitmap::GetScanline(int32_t Row) {
  if (FBitmaps.empty()) Fail("TBigBitmap.GetScanline: No Bitomaps");
  if (Row < 0 || Row >= FHeight) Fail("TBigBitmap.GetScanline: Index is out of Range");
  const int32_t h = FBitmaps[0]->Height();
  return FBitmaps[static_cast<size_t>(Row / h)]->ScanLine(Row % h);
}

HPALETTE TBigBitmap::GetPalette() const { return FBitmaps.empty() ? 0 : FBitmaps[0]->GetPalette(); }

void TBigBitmap::SetPalette(HPALETTE Value) {
  // Value may be the palette a strip owns (the one GetPalette handed out):
  // every copy is taken before any strip lets go of its palette, and a
  // strip's own palette is freed by that strip, not a second time here.
  bool ownedByStrip = false;
  for (const auto& strip : FBitmaps)
    if (Value != 0 && strip->GetPalette() == Value) ownedByStrip = true;
  std::vector<HPALETTE> copies;
  copies.reserve(FBitmaps.size());
  for (size_t i = 0; i < FBitmaps.size(); ++i) copies.push_back(CopyPalette(Value));
  size_t given = 0;
  try {
    for (; given < FBitmaps.size(); ++given) FBitmaps[given]->SetPalette(copies[given]);
  } catch (...) {
    for (size_t i = given; i < copies.size(); ++i)
      if (copies[i] != 0) DeleteObject(copies[i]);
    if (!ownedByStrip && Value != 0) DeleteObject(Value);
    throw;
  }
  if (!ownedByStrip && Value != 0) DeleteObject(Value);
  SetPaletteModified(true);
  Changed();
}

// ---------------------------------------------------------------------------
// BMP streams

void TBigBitmap::LoadFromStream(TStream& Stream) {
  static const std::string kRoutine = "TBigBitmap.LoadFromStream";
  TSepDIB dib;
  LoadDIBFromStream(dib, Stream);
  const BITMAPINFOHEADER& head = dib.Header;

  // The reader refuses these already; the row arithmetic below relies on it.
  if (head.biWidth < 0 || head.biHeight == INT32_MIN) Fail(kRoutine + ": Invalid Size");
  const int64_t W = head.biWidth;
  const int64_t H = head.biHeight < 0 ? -int64_t{head.biHeight} : int64_t{head.biHeight};
  const bool topDown = head.biHeight < 0;

  // The stride the rows will have once 16- and 32-bit data is 24-bit: known
  // before any conversion, so a picture too wide to hold is refused before
  // anything is expanded.
  const int64_t finalBits = (head.biBitCount == 16 || head.biBitCount == 32) ? 24 : head.biBitCount;
  const int64_t stride = StrideOf(W, finalBits);
  if (stride >= kStrideLimit) Fail(kRoutine + ": Too Big Width or Too Many Pixel Bits");

  if (head.biBitCount == 16 || head.biBitCount == 32) ConvertBitfieldsTo24Bit(dib, dib);
  if (dib.Header.biCompression == BI_RLE4)
    Convert4BitRLETo4BitRGB(dib, dib);
  else if (dib.Header.biCompression == BI_RLE8)
    Convert8BitRLETo8BitRGB(dib, dib);
  if (dib.Header.biCompression != BI_RGB) Fail(kRoutine + ": Invalid Compression");

  TPixelFormat pf;
  switch (dib.Header.biBitCount) {
    case 1: pf = pf1bit; break;
    case 4: pf = pf4bit; break;
    case 8: pf = pf8bit; break;
    case 24: pf = pf24bit; break;
    default: Fail(kRoutine + ": Invalid BitCount");
  }

  if (W == 0 || H == 0) {
    // No rows to divide into strips: an empty graphic of the picture's format.
    FBitmaps.clear();
    FWidth = static_cast<int32_t>(W);
    FHeight = static_cast<int32_t>(H);
    FBBPixelFormat = PixelFormatToBBPixelFormat(pf);
    SetPaletteModified(true);
    Changed();
    return;
  }

  if (static_cast<int64_t>(dib.Bits.size()) < H * stride) Fail(kRoutine + ": Invalid Pixel Data Size");

  const int64_t h = StripRows(H, stride);
  const int64_t count = (H + h - 1) / h;
  TStrips strips;
  strips.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const int64_t r0 = i * h;
    const int64_t rows = std::min(h, H - r0);
    auto strip = std::make_unique<TBitmap>();
    strip->SetPixelFormat(pf);
    strip->SetWidth(static_cast<int32_t>(W));
    const HPALETTE palette = CreateDIBPalette(dib);
    try {
      strip->SetPalette(palette);
    } catch (...) {
      DeleteObject(palette);
      throw;
    }
    strip->SetHeight(static_cast<int32_t>(rows));
    if (strip->RowBytes() != stride) Fail(kRoutine + ": Invalid Pixel Data Size");
    for (int64_t v = 0; v < rows; ++v) {
      const int64_t r = r0 + v;
      const int64_t offset = (topDown ? r : H - 1 - r) * stride;
      std::memcpy(strip->ScanLine(static_cast<int32_t>(v)), dib.Bits.data() + offset, static_cast<size_t>(stride));
    }
    strips.push_back(std::move(strip));
  }

  FBitmaps = std::move(strips);
  FWidth = static_cast<int32_t>(W);
  FHeight = static_cast<int32_t>(H);
  FBBPixelFormat = PixelFormatToBBPixelFormat(FBitmaps[0]->PixelFormat());
  SetPaletteModified(true);
  Changed();
}

void TBigBitmap::SaveToStream(TStream& Stream) {
  if (GetEmpty() || FBitmaps.empty()) return;
  const int64_t bits = GetPixelBits(FBBPixelFormat);
  const int64_t stride = StrideOf(FWidth, bits);
  RGBQUAD table[256] = {};
  const uint32_t colors = bits == 24 ? 0 : FirstStripColors(FBitmaps, table);
  const int64_t offBits = kFileHeaderBytes + kInfoHeaderBytes + 4 * int64_t{colors};
  const uint32_t fileSize = CheckedImageSize("TBigBitmap.SaveToStream", offBits, stride, FHeight, UINT32_MAX);

  BITMAPFILEHEADER fh{};
  fh.bfType = BMP_SIGNATURE;
  fh.bfSize = fileSize;
  fh.bfOffBits = static_cast<DWORD>(offBits);
  BITMAPINFOHEADER ih{};
  ih.biSize = static_cast<DWORD>(kInfoHeaderBytes);
  ih.biWidth = FWidth;
  ih.biHeight = FHeight;  // positive: rows bottom-up
  ih.biPlanes = 1;
  ih.biBitCount = static_cast<WORD>(bits);
  ih.biCompression = BI_RGB;
  ih.biClrUsed = colors;
  Stream.WriteBuffer(&fh, kFileHeaderBytes);
  Stream.WriteBuffer(&ih, kInfoHeaderBytes);
  if (colors > 0) Stream.WriteBuffer(table, static_cast<int32_t>(4 * colors));

  // Our strips keep their rows top-down, so each strip goes out row by row
  // from its last row to its first.
  for (size_t i = FBitmaps.size(); i-- > 0;) {
    TBitmap& strip = *FBitmaps[i];
    for (int32_t v = strip.Height() - 1; v >= 0; --v)
      Stream.WriteBuffer(strip.ScanLine(v), static_cast<int32_t>(stride));
  }
}

// ---------------------------------------------------------------------------
// Assignment

namespace {

// Gives a decoded picture to the graphic: 24 bits, through a BMP stream.
void LoadTwentyFourBits(TBigBitmap& Target, TBitmap& Decoded) {
  Decoded.SetPixelFormat(pf24bit);
  TMemoryStream stream;
  Decoded.SaveToStream(stream);
  stream.SetPosition(0);
  Target.LoadFromStream(stream);
}

}  // namespace

void TBigBitmap::Assign(TPersistent* Source) {
  if (auto* source = dynamic_cast<TBigBitmap*>(Source)) {
    if (source == this) return;
    TStrips strips;
    strips.reserve(source->FBitmaps.size());
    for (const auto& from : source->FBitmaps) {
      auto strip = std::make_unique<TBitmap>();
      strip->Assign(from.get());
      strips.push_back(std::move(strip));
    }
    FBitmaps = std::move(strips);
    FWidth = source->FWidth;
    FHeight = source->FHeight;
    FBBPixelFormat = source->FBBPixelFormat;
    SetPaletteModified(true);
    Changed();
    return;
  }
  if (auto* clipboard = dynamic_cast<TClipboard*>(Source)) {
    clipboard->Open();
    try {
      LoadFromClipboardFormat(CF_DIB, clipboard->GetAsHandle(CF_DIB), 0);
    } catch (...) {
      clipboard->Close();
      throw;
    }
    clipboard->Close();
    return;
  }
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(Source)) {
    TBitmap decoded;
    decoded.Assign(jpeg);
    LoadTwentyFourBits(*this, decoded);
    return;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
    // The caller's bitmap itself becomes 24-bit.
    bitmap->SetPixelFormat(pf24bit);
    TMemoryStream stream;
    bitmap->SaveToStream(stream);
    stream.SetPosition(0);
    LoadFromStream(stream);
    return;
  }
  if (auto* gif = dynamic_cast<TGIFImage*>(Source)) {
    TBitmap decoded;
    decoded.Assign(&gif->Bitmap());
    LoadTwentyFourBits(*this, decoded);
    return;
  }
  if (auto* png = dynamic_cast<TPNGObject*>(Source)) {
    TBitmap decoded;
    png->AssignTo(decoded);
    LoadTwentyFourBits(*this, decoded);
    return;
  }
  if (Source == nullptr) {
    SetWidth(0);
    SetHeight(0);
    return;
  }
  TGraphic::Assign(Source);
}

void TBigBitmap::AssignTo(TPersistent& Dest) {
  if (auto* dest = dynamic_cast<TBitmap*>(&Dest)) {
    if (GetEmpty()) {
      // Nothing to save: the bitmap becomes empty in this graphic's format.
      dest->Assign(nullptr);
      dest->SetPixelFormat(BBPixelFormatToPixelFormat(FBBPixelFormat));
      return;
    }
    TMemoryStream stream;
    SaveToStream(stream);
    stream.SetPosition(0);
    dest->LoadFromStream(stream);
    return;
  }
  TGraphic::AssignTo(Dest);
}

// ---------------------------------------------------------------------------
// Drawing

void TBigBitmap::Draw(TCanvas& ACanvas, const TRect& Rect) {
  if (GetEmpty() || FBitmaps.empty()) return;
  FCanvas->PrepareStrips();
  FCanvas->ResetStripOrigins();
  const int64_t dw = int64_t{Rect.Right} - Rect.Left;
  const int64_t dh = int64_t{Rect.Bottom} - Rect.Top;
  if (dw == 0 || dh == 0) return;
  // Band edges t x dh div Height, truncating: neighbouring strips share an
  // edge, so no row is left out or drawn twice. |t x dh div Height| <= |dh|,
  // so each edge lies between Top and Bottom.
  int64_t t = 0;
  for (const auto& strip : FBitmaps) {
    const int64_t rows = strip->Height();
    const int64_t top = Rect.Top + t * dh / FHeight;
    const int64_t bottom = Rect.Top + (t + rows) * dh / FHeight;
    ACanvas.StretchDraw(::Rect(Rect.Left, static_cast<int32_t>(top), Rect.Right, static_cast<int32_t>(bottom)), *strip);
    t += rows;
  }
}

// ---------------------------------------------------------------------------
// The shifted stream

TShiftedMemoryStream::TShiftedMemoryStream(void* HeaderBlock, int32_t HeaderSize, void* BodyBlock, int32_t BodySize)
    : FHeaderBlock(static_cast<uint8_t*>(HeaderBlock)),
      FHeaderSize(std::max(HeaderSize, 0)),
      FBodyBlock(static_cast<uint8_t*>(BodyBlock)),
      FBodySize(std::max(BodySize, 0)) {}

int32_t TShiftedMemoryStream::Size() {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{FHeaderSize} + FBodySize, INT32_MAX));
}

int32_t TShiftedMemoryStream::Seek(int32_t Offset, uint16_t Origin) {
  int64_t target;
  switch (Origin) {
    case soFromBeginning: target = Offset; break;
    case soFromCurrent: target = int64_t{FPosition} + Offset; break;
    case soFromEnd: target = int64_t{Size()} + Offset; break;
    default: return FPosition;
  }
  // No bounds are enforced, but the position stays a 32-bit value.
  FPosition = static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
  return FPosition;
}

int32_t TShiftedMemoryStream::Transfer(uint8_t* Buffer, int32_t Count, bool ToBlocks) {
  const int64_t size = int64_t{FHeaderSize} + FBodySize;
  if (FPosition < 0 || Count < 0 || FPosition >= size) return 0;
  const int64_t n = std::min<int64_t>(Count, size - FPosition);
  int64_t pos = FPosition;
  int64_t done = 0;
  if (pos < FHeaderSize) {
    const int64_t part = std::min<int64_t>(n, FHeaderSize - pos);
    uint8_t* block = FHeaderBlock + pos;
    if (ToBlocks)
      std::memcpy(block, Buffer, static_cast<size_t>(part));
    else
      std::memcpy(Buffer, block, static_cast<size_t>(part));
    done += part;
    pos += part;
  }
  if (done < n) {
    const int64_t part = n - done;
    uint8_t* block = FBodyBlock + (pos - FHeaderSize);
    if (ToBlocks)
      std::memcpy(block, Buffer + done, static_cast<size_t>(part));
    else
      std::memcpy(Buffer + done, block, static_cast<size_t>(part));
  }
  FPosition = static_cast<int32_t>(FPosition + n);
  return static_cast<int32_t>(n);
}

int32_t TShiftedMemoryStream::Read(void* Buffer, int32_t Count) {
  return Transfer(static_cast<uint8_t*>(Buffer), Count, false);
}

int32_t TShiftedMemoryStream::Write(const void* Buffer, int32_t Count) {
  // Transfer only reads from Buffer in this direction.
  return Transfer(const_cast<uint8_t*>(static_cast<const uint8_t*>(Buffer)), Count, true);
}

// ---------------------------------------------------------------------------
// The clipboard

void BuildFileHeader(const void* Block, int64_t BlockSize, BITMAPFILEHEADER& FileHeader) {
  // Both headers' fields lie in the first 12 (core) or 40 (info) bytes; the
  // block must hold them before one is read. The file size BlockSize + 14
  // must fit its 32-bit field.
  if (Block == nullptr || BlockSize < static_cast<int64_t>(sizeof(BITMAPCOREHEADER)) ||
      BlockSize > int64_t{UINT32_MAX} - kFileHeaderBytes)
    throw EInvalidGraphic("Invalid Clipbboard data");
  const auto* bytes = static_cast<const uint8_t*>(Block);
  DWORD headerSize;
  std::memcpy(&headerSize, bytes, sizeof(headerSize));

  int64_t headerBytes;
  if (headerSize >= static_cast<DWORD>(kInfoHeaderBytes)) {
    if (BlockSize < kInfoHeaderBytes) throw EInvalidGraphic("Invalid Clipbboard data");
    BITMAPINFOHEADER ih;
    std::memcpy(&ih, bytes, sizeof(ih));
    headerBytes = headerSize;
    if (ih.biCompression == BI_BITFIELDS && headerSize == static_cast<DWORD>(kInfoHeaderBytes)) headerBytes += 12;
    if (ih.biClrUsed != 0) {
      headerBytes += 4 * int64_t{ih.biClrUsed};
    } else {
      switch (uint32_t{ih.biPlanes} * ih.biBitCount) {
        case 1: headerBytes += 8; break;
        case 4: headerBytes += 64; break;
        case 8: headerBytes += 1024; break;
        case 16: case 24: case 32: break;
        default: throw EInvalidGraphic("Invalid Clipbboard Data");
      }
    }
  } else {
    BITMAPCOREHEADER ch;
    std::memcpy(&ch, bytes, sizeof(ch));
    headerBytes = headerSize;
    switch (uint32_t{ch.bcPlanes} * ch.bcBitCount) {
      case 1: headerBytes += 6; break;
      case 4: headerBytes += 48; break;
      case 8: headerBytes += 768; break;
      case 24: break;
      default: throw EInvalidGraphic("Invalid Clipbboard Data");
    }
  }
  // The header and colour table it announces must lie inside the block.
  if (headerBytes > BlockSize) throw EInvalidGraphic("Invalid Clipbboard data");

  FileHeader = BITMAPFILEHEADER{};
  FileHeader.bfType = BMP_SIGNATURE;
  FileHeader.bfSize = static_cast<DWORD>(BlockSize + kFileHeaderBytes);
  FileHeader.bfOffBits = static_cast<DWORD>(kFileHeaderBytes + headerBytes);
}

void TBigBitmap::LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE) {
  if (AFormat != CF_DIB) throw EInvalidGraphic("Invalid Clipbboard Data");
  const size_t size = GlobalSize(AData);
  // The stream over the block has 32-bit positions, 14 of them taken by the
  // file header.
  if (size <= 11 || size > static_cast<size_t>(INT32_MAX - kFileHeaderBytes))
    throw EInvalidGraphic("Invalid Clipbboard data");
  void* block = GlobalLock(AData);
  if (block == nullptr) throw EInvalidGraphic("Invalid Clipbboard data");
  TGlobalUnlock unlock{AData};
  BITMAPFILEHEADER fh;
  BuildFileHeader(block, static_cast<int64_t>(size), fh);
  TShiftedMemoryStream stream(&fh, kFileHeaderBytes, block, static_cast<int32_t>(size));
  LoadFromStream(stream);
}

void TBigBitmap::SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE&) {
  AFormat = CF_DIB;
  AData = 0;
  if (GetEmpty() || FBitmaps.empty()) return;
  RGBQUAD table[256];
  const uint32_t colors = FirstStripColors(FBitmaps, table);
  const int64_t stride = StrideOf(FWidth, GetPixelBits(FBBPixelFormat));
  // The block is written through a stream of 32-bit positions whose first 14
  // bytes are the dropped file header.
  const uint32_t size = CheckedImageSize("TBigBitmap.SaveToClipboardFormat", kInfoHeaderBytes + 4 * int64_t{colors},
                                         stride, FHeight, INT32_MAX - kFileHeaderBytes);
  const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
  if (handle == 0) throw EBigBitmapError("Cannot Allocate Memory");
  try {
    void* block = GlobalLock(handle);
    if (block == nullptr) throw EBigBitmapError("Cannnot Lock Memory for CLipboard");
    TGlobalUnlock unlock{handle};
    uint8_t scratch[kFileHeaderBytes];
    TShiftedMemoryStream stream(scratch, kFileHeaderBytes, block, static_cast<int32_t>(size));
    SaveToStream(stream);
  } catch (...) {
    GlobalFree(handle);
    throw;
  }
  AData = handle;
}

// ---------------------------------------------------------------------------
// Registration: the class reads CF_DIB data for the picture-format registry
// for as long as the program runs. The registrar lives in this file, which
// every user of the class links, so a static library cannot leave it out.

const TGraphicClass* TBigBitmapClass() {
  static const TGraphicClass cls{"TBigBitmap",
                                 []() -> std::unique_ptr<TGraphic> { return std::make_unique<TBigBitmap>(); }};
  return &cls;
}

namespace {

struct TBigBitmapRegistrar {
  TBigBitmapRegistrar() { TPicture::RegisterClipboardFormat(CF_DIB, TBigBitmapClass()); }
  ~TBigBitmapRegistrar() { TPicture::UnregisterGraphicClass(TBigBitmapClass()); }
  TBigBitmapRegistrar(const TBigBitmapRegistrar&) = delete;
  TBigBitmapRegistrar& operator=(const TBigBitmapRegistrar&) = delete;
};

const TBigBitmapRegistrar Registrar;

}  // namespace
