// The canvas of a bitmap: brush fills, pen lines and polygons drawn into the
// bitmap's own pixels, text through the installed rasteriser, and the
// nearest-pixel stretch that Draw, StretchDraw and CopyRect share. Also the
// font's point size and the process-wide text rasteriser slot.
//
// Pixels are handled as pixel values: the bits one pixel holds in its format
// (the colour-table index for pf1bit, pf4bit and pf8bit; the packed 16-bit
// word for pf15bit and pf16bit; b | g << 8 | r << 16 for pf24bit, pf32bit and
// pfDevice). A colour becomes a pixel value once per operation and the mixes
// work on pixel values bit by bit, so for a palette bitmap not-XOR and XOR
// act on the index bits. Bits that carry no colour (the top bit of pf15bit,
// the fourth byte of pf32bit) are never changed by drawing or stretching.
//
// Coordinates arrive as 32-bit logical values; the window origin is taken
// off in 64 bits, and the products of the line, polygon and stretch rules
// are formed in 128 bits, so no coordinate a caller can pass overflows.
// Every loop runs over the pixels inside the bitmap only.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/errors.h"
#include "platform/graphics.h"

namespace {

using i128 = __int128;

// How a format stores a pixel: the storage bits and the bits that hold colour.
struct Layout {
  int32_t bits;
  uint32_t mask;
  bool indexed;
};

Layout LayoutOf(TPixelFormat f) {
  switch (f) {
    case pf1bit: return {1, 0x1u, true};
    case pf4bit: return {4, 0xFu, true};
    case pf8bit: return {8, 0xFFu, true};
    case pf15bit: return {16, 0x7FFFu, false};
    case pf16bit: return {16, 0xFFFFu, false};
    case pf24bit: return {24, 0xFFFFFFu, false};
    case pf32bit:
    case pfDevice: break;
  }
  return {32, 0xFFFFFFu, false};
}

uint32_t ReadValue(const uint8_t* row, int64_t x, int32_t bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: {
      const uint8_t* p = row + 2 * x;
      return p[0] | (static_cast<uint32_t>(p[1]) << 8);
    }
    case 24: {
      const uint8_t* p = row + 3 * x;
      return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
    default: {
      const uint8_t* p = row + 4 * x;
      return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
             (static_cast<uint32_t>(p[3]) << 24);
    }
  }
}

// Stores the colour bits of V; the other bits of the pixel stay.
void WriteValue(uint8_t* row, int64_t x, const Layout& l, uint32_t v) {
  switch (l.bits) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      uint8_t& b = row[x >> 3];
      b = static_cast<uint8_t>((v & 1u) ? (b | bit) : (b & ~bit));
      return;
    }
    case 4: {
      uint8_t& b = row[x >> 1];
      if (x & 1)
        b = static_cast<uint8_t>((b & 0xF0u) | (v & 0x0Fu));
      else
        b = static_cast<uint8_t>((b & 0x0Fu) | ((v & 0x0Fu) << 4));
      return;
    }
    case 8: row[x] = static_cast<uint8_t>(v); return;
    default: break;
  }
  const int32_t bytes = l.bits / 8;
  uint8_t* p = row + bytes * x;
  for (int32_t i = 0; i < bytes; ++i) {
    const uint8_t m = static_cast<uint8_t>(l.mask >> (8 * i));
    p[i] = static_cast<uint8_t>((p[i] & ~m) | ((v >> (8 * i)) & m));
  }
}

struct Rgb {
  uint8_t r, g, b;
};

// The colour-table index nearest to (r, g, b) by squared RGB distance, the
// lowest index on a tie; 0 for an empty table.
uint32_t NearestIndex(const RGBQUAD* table, int32_t n, Rgb c) {
  uint32_t best = 0;
  int32_t bestDist = std::numeric_limits<int32_t>::max();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t dr = table[i].rgbRed - c.r;
    const int32_t dg = table[i].rgbGreen - c.g;
    const int32_t db = table[i].rgbBlue - c.b;
    const int32_t d = dr * dr + dg * dg + db * db;  // at most 3 x 255^2
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

// The pixel value of a colour: 5- and 6-bit channels keep the top bits.
uint32_t Encode(const TBitmap& bmp, const Layout& l, Rgb c) {
  if (l.indexed) {
    // A table longer than the format can index is read only as far as it can.
    const int32_t n = std::min<int32_t>(bmp.ColorTableLength(), 1 << l.bits);
    return NearestIndex(bmp.ColorTable(), n, c);
  }
  switch (bmp.PixelFormat()) {
    case pf15bit: return ((c.r >> 3u) << 10) | ((c.g >> 3u) << 5) | (c.b >> 3u);
    case pf16bit: return ((c.r >> 3u) << 11) | ((c.g >> 2u) << 5) | (c.b >> 3u);
    default: return c.b | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.r) << 16);
  }
}

Rgb ColorRgb(TColor c) { return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}; }

// Widens a 5- or 6-bit channel to 8 bits by repeating its top bits, so that
// full intensity stays 255 and zero stays 0.
uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Turns pixel values of one bitmap back into colours. Palette entries are
// decoded once; an index past the colour table reads as black.
class Decoder {
 public:
  explicit Decoder(const TBitmap& bmp) : FFormat(bmp.PixelFormat()), FLayout(LayoutOf(bmp.PixelFormat())) {
    if (FLayout.indexed) {
      const int32_t n = std::min<int32_t>(bmp.ColorTableLength(), 1 << FLayout.bits);
      const RGBQUAD* t = bmp.ColorTable();
      for (int32_t i = 0; i < n; ++i) FTable[i] = Rgb{t[i].rgbRed, t[i].rgbGreen, t[i].rgbBlue};
    }
  }
  Rgb operator()(uint32_t v) const {
    if (FLayout.indexed) return FTable[v & 0xFFu];
    switch (FFormat) {
      case pf15bit: return Rgb{Widen5((v >> 10) & 31u), Widen5((v >> 5) & 31u), Widen5(v & 31u)};
      case pf16bit: return Rgb{Widen5((v >> 11) & 31u), Widen6((v >> 5) & 63u), Widen5(v & 31u)};
      default:
        return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
  }
  const Layout& layout() const { return FLayout; }

 private:
  TPixelFormat FFormat;
  Layout FLayout;
  Rgb FTable[256] = {};
};

uint32_t Mix(TPenMode mode, uint32_t s, uint32_t d) {
  switch (mode) {
    case pmNotXor: return ~(s ^ d);
    case pmXor: return s ^ d;
    case pmCopy: break;
  }
  return s;
}

// Writes one colour in one mix into a bitmap, clipped to the bitmap.
class Painter {
 public:
  Painter(TBitmap& bmp, TColor color, TPenMode mode)
      : FBmp(bmp), FLayout(LayoutOf(bmp.PixelFormat())), FMode(mode), FW(bmp.Width()), FH(bmp.Height()) {
    FValue = Encode(bmp, FLayout, ColorRgb(color));
    // not-XOR with every colour bit set, or XOR with none, gives each pixel
    // back its own bits: such a painter writes nothing at all (the white
    // inside of the selection frame, millions of pixels, costs no pass).
    const uint32_t bits = FValue & FLayout.mask;
    FKeepsPixels = (mode == pmNotXor && bits == FLayout.mask) || (mode == pmXor && bits == 0);
  }
  int64_t Width() const { return FW; }
  int64_t Height() const { return FH; }
  bool KeepsPixels() const { return FKeepsPixels; }

  void Plot(int64_t x, int64_t y) {
    if (FKeepsPixels || x < 0 || y < 0 || x >= FW || y >= FH) return;
    uint8_t* row = FBmp.ScanLine(static_cast<int32_t>(y));
    Put(row, x);
  }
  // Pixels X0 .. X1 - 1 of row Y.
  void Span(int64_t y, int64_t x0, int64_t x1) {
    if (FKeepsPixels || y < 0 || y >= FH) return;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, FW);
    if (x0 >= x1) return;
    uint8_t* row = FBmp.ScanLine(static_cast<int32_t>(y));
    for (int64_t x = x0; x < x1; ++x) Put(row, x);
  }

 private:
  void Put(uint8_t* row, int64_t x) {
    const uint32_t d = FMode == pmCopy ? 0 : ReadValue(row, x, FLayout.bits);
    WriteValue(row, x, FLayout, Mix(FMode, FValue, d));
  }

  TBitmap& FBmp;
  Layout FLayout;
  TPenMode FMode;
  int64_t FW, FH;
  uint32_t FValue = 0;
  bool FKeepsPixels = false;
};

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// ceil(a / b) for b > 0.
i128 CeilDiv(i128 a, i128 b) {
  const i128 q = a / b;
  return (a % b > 0) ? q + 1 : q;
}

// A line from (x0, y0) to (x1, y1) in device pixels, the start pixel drawn and
// the end pixel left out. Step k (0 .. n - 1, n the longer of |dx| and |dy|)
// moves one pixel along the longer axis; the shorter axis is at the nearest
// pixel of k x |d| / n, halves rounded away from the start:
//   minor(k) = floor((2 k |d| + n) / (2 n)).
// A dotted pen draws steps 0, 2, 4, ...: the pattern starts afresh with every
// line, so each LineTo and each polygon edge begins with a drawn pixel. A pen
// wider than 1 draws a square of Width pixels around each step pixel (a
// dotted pen is always 1 wide).
void DrawLine(Painter& p, const TPen& pen, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (pen.Style == psClear) return;
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const bool xMajor = Abs64(dx) >= Abs64(dy);
  const int64_t n = xMajor ? Abs64(dx) : Abs64(dy);
  if (n == 0) return;
  const int64_t dMinor = xMajor ? Abs64(dy) : Abs64(dx);
  const int64_t sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int64_t sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t major0 = xMajor ? x0 : y0;
  const int64_t minor0 = xMajor ? y0 : x0;
  const int64_t majorSize = xMajor ? p.Width() : p.Height();

  const bool dotted = pen.Style == psDot;
  const int64_t w = dotted ? 1 : std::max<int64_t>(pen.Width, 1);
  const int64_t lo = -((w - 1) / 2), hi = lo + w - 1;

  // Steps whose square reaches the bitmap along the longer axis.
  int64_t kFirst = 0, kLast = n - 1;
  if (sMajor > 0) {
    kFirst = std::max(kFirst, -hi - major0);
    kLast = std::min(kLast, majorSize - 1 - lo - major0);
  } else {
    kFirst = std::max(kFirst, major0 + lo - majorSize + 1);
    kLast = std::min(kLast, major0 + hi);
  }
  for (int64_t k = kFirst; k <= kLast; ++k) {
    if (dotted && (k & 1)) continue;
    const i128 num = static_cast<i128>(2) * k * dMinor + n;
    const int64_t minor = minor0 + sMinor * static_cast<int64_t>(num / (static_cast<i128>(2) * n));
    const int64_t major = major0 + sMajor * k;
    const int64_t x = xMajor ? major : minor;
    const int64_t y = xMajor ? minor : major;
    if (w == 1) {
      p.Plot(x, y);
      continue;
    }
    const int64_t yEnd = std::min(y + hi, p.Height() - 1);
    for (int64_t yy = std::max<int64_t>(y + lo, 0); yy <= yEnd; ++yy) p.Span(yy, x + lo, x + hi + 1);
  }
}

struct DevPoint {
  int64_t x, y;
};

// Fills the pixels whose centres lie inside the polygon by the alternate
// (even-odd) rule. Row y is cut at its centre line y + 1/2, which never
// passes through a vertex; an edge from (xa, ya) to (xb, yb), ya < yb, crosses
// it at X = xa + (xb - xa)(2(y - ya) + 1) / (2(yb - ya)) for ya <= y < yb, and
// pixel x is inside a span [Xl, Xr) when Xl <= x + 1/2 < Xr. So each crossing
// becomes the pixel boundary ceil(X - 1/2), computed exactly:
//   ceil(((yb - ya)(2 xa - 1) + (xb - xa)(2(y - ya) + 1)) / (2(yb - ya))).
// Horizontal edges cross no centre line, and a polygon without width or
// height covers no pixel centre.
void FillPolygon(Painter& p, const std::vector<DevPoint>& pts) {
  struct Edge {
    int64_t xa, ya, xb, yb;
  };
  std::vector<Edge> edges;
  int64_t yMin = std::numeric_limits<int64_t>::max(), yMax = std::numeric_limits<int64_t>::min();
  for (size_t i = 0; i < pts.size(); ++i) {
    DevPoint a = pts[i], b = pts[(i + 1) % pts.size()];
    if (a.y == b.y) continue;
    if (a.y > b.y) std::swap(a, b);
    edges.push_back(Edge{a.x, a.y, b.x, b.y});
    yMin = std::min(yMin, a.y);
    yMax = std::max(yMax, b.y);
  }
  if (edges.empty()) return;
  const int64_t rowFirst = std::max<int64_t>(yMin, 0);
  const int64_t rowEnd = std::min<int64_t>(yMax, p.Height());
  std::vector<int64_t> cuts;
  for (int64_t y = rowFirst; y < rowEnd; ++y) {
    cuts.clear();
    for (const Edge& e : edges) {
      if (y < e.ya || y >= e.yb) continue;
      const i128 h = e.yb - e.ya;
      const i128 num = h * (2 * static_cast<i128>(e.xa) - 1) +
                       static_cast<i128>(e.xb - e.xa) * (2 * static_cast<i128>(y - e.ya) + 1);
      i128 c = CeilDiv(num, 2 * h);
      // Only the order and the part inside the bitmap matter past here.
      c = std::clamp<i128>(c, -1, static_cast<i128>(p.Width()) + 1);
      cuts.push_back(static_cast<int64_t>(c));
    }
    std::sort(cuts.begin(), cuts.end());
    for (size_t i = 0; i + 1 < cuts.size(); i += 2) p.Span(y, cuts[i], cuts[i + 1]);
  }
}

int32_t Saturate32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

TRect Offset(const TRect& r, TPoint by) {
  return Rect(Saturate32(int64_t{r.Left} - by.X), Saturate32(int64_t{r.Top} - by.Y),
              Saturate32(int64_t{r.Right} - by.X), Saturate32(int64_t{r.Bottom} - by.Y));
}

// Source pixel of destination pixel I of a span of DW taken from a span of SW
// starting at S0: S0 + (2i + 1) sw div (2 dw), i.e. the source pixel under the
// centre of the destination pixel.
int64_t StretchSource(int64_t s0, int64_t i, int64_t sw, int64_t dw) {
  return s0 + static_cast<int64_t>((static_cast<i128>(2) * i + 1) * sw / (static_cast<i128>(2) * dw));
}

// Rounds half away from zero, as the system's MulDiv does; a result outside
// the 32-bit range is clamped.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  const int64_t p = int64_t{a} * b;
  const int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
  return Saturate32(q);
}

std::shared_ptr<TTextRasterizer>& RasterizerSlot() {
  static std::shared_ptr<TTextRasterizer> slot;
  return slot;
}

TTextRasterizer& Rasterizer() {
  TTextRasterizer* r = RasterizerSlot().get();
  if (!r) throw EInvalidGraphic("No text rasterizer installed");
  return *r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Font size in points at 96 pixels an inch: Size = -Height x 72 / 96 and
// Height = -Size x 96 / 72, each rounded half away from zero.
int32_t TFont::Size() const { return -MulDiv(Height, 72, 96); }
void TFont::SetSize(int32_t Points) { Height = -MulDiv(Points, 96, 72); }

void SetTextRasterizer(std::shared_ptr<TTextRasterizer> Rasterizer) { RasterizerSlot() = std::move(Rasterizer); }
std::shared_ptr<TTextRasterizer> GetTextRasterizer() { return RasterizerSlot(); }

// ---------------------------------------------------------------------------
TCanvas::TCanvas(TBitmap& Target) : FTarget(Target) {}

TRect TCanvas::ClipRect() const {
  return Rect(FOrigin.X, FOrigin.Y, Saturate32(int64_t{FOrigin.X} + FTarget.Width()),
              Saturate32(int64_t{FOrigin.Y} + FTarget.Height()));
}

// Always a plain copy of the brush colour, whatever the pen's mix. An
// inverted rectangle is not turned round: it fills nothing.
void TCanvas::FillRect(const TRect& R) {
  if (FBrush.Style == bsClear) return;
  const int64_t top = std::max<int64_t>(int64_t{R.Top} - FOrigin.Y, 0);
  const int64_t bottom = std::min<int64_t>(int64_t{R.Bottom} - FOrigin.Y, FTarget.Height());
  const int64_t left = int64_t{R.Left} - FOrigin.X;
  const int64_t right = int64_t{R.Right} - FOrigin.X;
  if (top >= bottom || left >= right) return;
  Painter p(FTarget, FBrush.Color, pmCopy);
  p.Span(top, left, right);
  // Formats whose pixels are whole bytes of colour repeat the first row's
  // bytes; the others keep per-pixel bits and are written pixel by pixel.
  const TPixelFormat f = FTarget.PixelFormat();
  if (f == pf8bit || f == pf16bit || f == pf24bit) {
    const int64_t bytes = PixelFormatBits(f) / 8;
    const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(right, FTarget.Width());
    if (x0 >= x1) return;
    const uint8_t* first = FTarget.ScanLine(static_cast<int32_t>(top)) + bytes * x0;
    for (int64_t y = top + 1; y < bottom; ++y)
      std::memcpy(FTarget.ScanLine(static_cast<int32_t>(y)) + bytes * x0, first,
                  static_cast<size_t>(bytes * (x1 - x0)));
    return;
  }
  for (int64_t y = top + 1; y < bottom; ++y) p.Span(y, left, right);
}

void TCanvas::MoveTo(int32_t X, int32_t Y) { FPenPos = Point(X, Y); }

void TCanvas::LineTo(int32_t X, int32_t Y) {
  if (!FTarget.Empty()) {
    Painter p(FTarget, FPen.Color, FPen.Mode);
    DrawLine(p, FPen, int64_t{FPenPos.X} - FOrigin.X, int64_t{FPenPos.Y} - FOrigin.Y, int64_t{X} - FOrigin.X,
             int64_t{Y} - FOrigin.Y);
  }
  FPenPos = Point(X, Y);
}

// The inside first, then the outline over it, both in the pen's mix; the pen
// position is neither used nor moved.
void TCanvas::Polygon(const std::vector<TPoint>& Points) {
  if (Points.empty() || FTarget.Empty()) return;
  std::vector<DevPoint> pts;
  pts.reserve(Points.size());
  for (const TPoint& q : Points) pts.push_back(DevPoint{int64_t{q.X} - FOrigin.X, int64_t{q.Y} - FOrigin.Y});
  if (FBrush.Style == bsSolid) {
    Painter fill(FTarget, FBrush.Color, FPen.Mode);
    if (!fill.KeepsPixels()) FillPolygon(fill, pts);
  }
  if (FPen.Style != psClear) {
    Painter outline(FTarget, FPen.Color, FPen.Mode);
    for (size_t i = 0; i < pts.size(); ++i) {
      const DevPoint& a = pts[i];
      const DevPoint& b = pts[(i + 1) % pts.size()];
      DrawLine(outline, FPen, a.x, a.y, b.x, b.y);
    }
  }
}

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic& Graphic) {
  Graphic.Draw(*this, Rect(X, Y, Saturate32(int64_t{X} + Graphic.Width()), Saturate32(int64_t{Y} + Graphic.Height())));
}

void TCanvas::StretchDraw(const TRect& R, TGraphic& Graphic) { Graphic.Draw(*this, R); }

void TCanvas::CopyRect(const TRect& Dest, TCanvas& Canvas, const TRect& Source) {
  StretchBitmap(FTarget, Offset(Dest, FOrigin), Canvas.Bitmap(), Offset(Source, Canvas.WindowOrg()));
}

// Text goes to the rasteriser in device pixels, clipped to the whole bitmap,
// with an opaque background in the brush colour when the brush is solid. The
// pen position stays where it was.
void TCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  TTextRasterizer& r = Rasterizer();
  r.TextOut(FTarget, Rect(0, 0, FTarget.Width(), FTarget.Height()), Saturate32(int64_t{X} - FOrigin.X),
            Saturate32(int64_t{Y} - FOrigin.Y), FFont, Text, FBrush.Style == bsSolid, FBrush.Color);
}

int32_t TCanvas::TextWidth(const std::string& Text) { return Rasterizer().TextWidth(FFont, Text); }
int32_t TCanvas::TextHeight(const std::string& Text) { return Rasterizer().TextHeight(FFont, Text); }

// ---------------------------------------------------------------------------
// Nearest-pixel stretch. Destination columns and rows outside Target are not
// visited; those whose source pixel lies outside Source are left as they are.
// Because the source coordinate grows with the destination coordinate, the
// columns that find a source pixel form one run, found once.
//
// Three ways, all giving the same pixels: pf24bit to pf24bit at equal sizes
// copies row runs; pf24bit to pf24bit stretched copies 3 bytes a pixel through
// a column table; any other pair decodes each source pixel to a colour and
// encodes it into the target's format (the nearest colour-table entry for a
// palette target).
void StretchBitmap(TBitmap& Target, const TRect& Dest, const TBitmap& Source, const TRect& Src) {
  const int64_t dw = int64_t{Dest.Right} - Dest.Left, dh = int64_t{Dest.Bottom} - Dest.Top;
  const int64_t sw = int64_t{Src.Right} - Src.Left, sh = int64_t{Src.Bottom} - Src.Top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || Target.Empty() || Source.Empty()) return;
  const int64_t tw = Target.Width(), th = Target.Height();
  const int64_t srcW = Source.Width(), srcH = Source.Height();

  // Destination columns inside the target whose source column is inside the
  // source: the source column never falls as the destination column grows,
  // so both ends are found by bisection.
  int64_t dx0 = std::max<int64_t>(Dest.Left, 0), dx1 = std::min<int64_t>(Dest.Right, tw);
  auto firstWhere = [](int64_t a, int64_t b, auto pred) {  // first x in [a, b) with pred, else b
    while (a < b) {
      const int64_t mid = a + (b - a) / 2;
      if (pred(mid))
        b = mid;
      else
        a = mid + 1;
    }
    return a;
  };
  auto sourceCol = [&](int64_t dx) { return StretchSource(Src.Left, dx - Dest.Left, sw, dw); };
  dx0 = firstWhere(dx0, dx1, [&](int64_t dx) { return sourceCol(dx) >= 0; });
  dx1 = firstWhere(dx0, dx1, [&](int64_t dx) { return sourceCol(dx) >= srcW; });
  if (dx0 >= dx1) return;
  const int64_t dy0 = std::max<int64_t>(Dest.Top, 0), dy1 = std::min<int64_t>(Dest.Bottom, th);
  if (dy0 >= dy1) return;

  std::vector<int32_t> cols(static_cast<size_t>(dx1 - dx0));
  for (int64_t dx = dx0; dx < dx1; ++dx)
    cols[static_cast<size_t>(dx - dx0)] = static_cast<int32_t>(StretchSource(Src.Left, dx - Dest.Left, sw, dw));

  // Drawing a bitmap onto itself reads from a copy of the rows it needs, so
  // rows written early are not read again as source.
  std::vector<uint8_t> snapshot;
  int64_t snapFirst = 0;
  if (&Target == &Source) {
    int64_t first = srcH, last = -1;
    for (int64_t dy = dy0; dy < dy1; ++dy) {
      const int64_t sy = StretchSource(Src.Top, dy - Dest.Top, sh, dh);
      if (sy < 0 || sy >= srcH) continue;
      first = std::min(first, sy);
      last = std::max(last, sy);
    }
    if (last < first) return;
    const int64_t rb = Source.RowBytes();
    snapshot.resize(static_cast<size_t>((last - first + 1) * rb));
    for (int64_t sy = first; sy <= last; ++sy)
      std::memcpy(snapshot.data() + (sy - first) * rb, Source.ScanLine(static_cast<int32_t>(sy)),
                  static_cast<size_t>(rb));
    snapFirst = first;
  }
  auto sourceRow = [&](int64_t sy) -> const uint8_t* {
    if (!snapshot.empty()) return snapshot.data() + (sy - snapFirst) * Source.RowBytes();
    return Source.ScanLine(static_cast<int32_t>(sy));
  };

  const bool both24 = Target.PixelFormat() == pf24bit && Source.PixelFormat() == pf24bit;
  const Layout tl = LayoutOf(Target.PixelFormat());
  const Decoder decode(Source);
  const int32_t sBits = decode.layout().bits;
  // A palette target asks for the nearest entry once per distinct run of colour.
  bool haveLast = false;
  Rgb lastRgb{0, 0, 0};
  uint32_t lastValue = 0;

  for (int64_t dy = dy0; dy < dy1; ++dy) {
    const int64_t sy = StretchSource(Src.Top, dy - Dest.Top, sh, dh);
    if (sy < 0 || sy >= srcH) continue;
    uint8_t* out = Target.ScanLine(static_cast<int32_t>(dy));
    const uint8_t* in = sourceRow(sy);
    if (both24 && dw == sw) {
      std::memcpy(out + 3 * dx0, in + 3 * int64_t{cols[0]}, static_cast<size_t>(3 * (dx1 - dx0)));
    } else if (both24) {
      uint8_t* o = out + 3 * dx0;
      for (int32_t sx : cols) {
        const uint8_t* s = in + 3 * int64_t{sx};
        o[0] = s[0];
        o[1] = s[1];
        o[2] = s[2];
        o += 3;
      }
    } else {
      for (int64_t dx = dx0; dx < dx1; ++dx) {
        const Rgb c = decode(ReadValue(in, cols[static_cast<size_t>(dx - dx0)], sBits));
        if (!haveLast || c.r != lastRgb.r || c.g != lastRgb.g || c.b != lastRgb.b) {
          lastValue = Encode(Target, tl, c);
          lastRgb = c;
          haveLast = true;
        }
        WriteValue(out, dx, tl, lastValue);
      }
    }
  }
}
