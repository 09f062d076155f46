// The pattern sprites, drawn in code: snow flakes as stars, crosses, rings
// and dots, rain streaks as slanting lines with a brighter core, each in the
// size of its slot, white (colour 15 of the VGA table) on black (colour 0).
#include "editor/framemain.h"

#include <cstdlib>

namespace {

struct TSlot {
  const char* Name;
  int32_t Width, Height;
};

// Child order of the frame: the index the pattern command picks by.
constexpr TSlot kSlots[TFrame1::ImageCount] = {
    {"Image1", 12, 12},  {"Image2", 12, 12},  {"Image3", 12, 12},  {"Image4", 12, 12},  {"Image5", 12, 12},
    {"Image6", 8, 8},    {"Image7", 8, 8},    {"Image8", 8, 8},    {"Image9", 8, 8},    {"Image10", 8, 8},
    {"Image11", 6, 6},   {"Image12", 6, 6},   {"Image13", 6, 6},   {"Image14", 6, 6},   {"Image15", 6, 6},
    {"Image17", 4, 30},  {"Image18", 4, 50},  {"Image19", 3, 15},  {"Image20", 3, 25},  {"Image21", 2, 10},
    {"Image22", 2, 20},  {"Image16", 3, 15},
};

constexpr uint8_t kWhite = 15;  // of the 16 standard colours

// A 4-bit sprite of the slot's size, all black.
void Blank(TBitmap& B, const TSlot& Slot) {
  B.SetPixelFormat(pf4bit);
  B.SetSize(Slot.Width, Slot.Height);
  for (int32_t y = 0; y < Slot.Height; ++y)
    for (int32_t i = 0; i < B.RowBytes(); ++i) B.ScanLine(y)[i] = 0;
}

void Plot(TBitmap& B, int32_t X, int32_t Y) {
  if (X < 0 || Y < 0 || X >= B.Width() || Y >= B.Height()) return;
  uint8_t& byte = B.ScanLine(Y)[X / 2];
  byte = X % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (kWhite << 4)) : static_cast<uint8_t>((byte & 0xF0) | kWhite);
}

// Bresenham's line, both ends included.
void Line(TBitmap& B, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
  const int32_t dx = std::abs(X1 - X0), sx = X0 < X1 ? 1 : -1;
  const int32_t dy = -std::abs(Y1 - Y0), sy = Y0 < Y1 ? 1 : -1;
  int32_t err = dx + dy;
  for (;;) {
    Plot(B, X0, Y0);
    if (X0 == X1 && Y0 == Y1) return;
    const int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      X0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      Y0 += sy;
    }
  }
}

// Pixels whose centre lies within R of (Cx, Cy), in doubled coordinates so
// that even sizes centre between pixels. Ring: only those beyond R - 2.
void Disc(TBitmap& B, int32_t R2, bool Ring) {
  const int32_t n = B.Width();
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      const int32_t dx = 2 * x + 1 - n, dy = 2 * y + 1 - n;
      const int32_t d = dx * dx + dy * dy;
      if (d <= R2 * R2 && (!Ring || d > (R2 - 3) * (R2 - 3))) Plot(B, x, y);
    }
}

// The flake designs, each drawn to fill an N x N square.
void Flake(TBitmap& B, int32_t Design) {
  const int32_t n = B.Width(), m = n - 1, c = n / 2;
  switch (Design) {
    case 0:  // a six-armed star
      Line(B, c, 0, c, m);
      Line(B, 1, n / 4, m - 1, m - n / 4);
      Line(B, 1, m - n / 4, m - 1, n / 4);
      break;
    case 1:  // an eight-armed star
      Line(B, c, 0, c, m);
      Line(B, 0, c, m, c);
      Line(B, 1, 1, m - 1, m - 1);
      Line(B, 1, m - 1, m - 1, 1);
      break;
    case 2:  // a cross with a branch near each tip
      Line(B, c, 0, c, m);
      Line(B, 0, c, m, c);
      Line(B, c - 2, 1, c + 2, 1);
      Line(B, c - 2, m - 1, c + 2, m - 1);
      Line(B, 1, c - 2, 1, c + 2);
      Line(B, m - 1, c - 2, m - 1, c + 2);
      break;
    case 3:  // a ring round a dot
      Disc(B, n, true);
      Plot(B, c, c);
      Plot(B, c - 1, c - 1);
      break;
    default:  // a round flake
      Disc(B, n - 2, false);
      break;
  }
}

// A streak falling from top right to bottom left: one pixel a row on the
// slant, with its upper half a pixel wider where the slot allows.
void Streak(TBitmap& B, int32_t Variant) {
  const int32_t w = B.Width(), h = B.Height();
  for (int32_t y = 0; y < h; ++y) {
    const int32_t x = (w - 1) - (y * w) / h;
    Plot(B, x, y);
    if (w > 2 && y < h / 2 + Variant % 3) Plot(B, x - 1, y);
  }
}

}  // namespace

TFrame1::TFrame1() {
  for (int32_t i = 0; i < ImageCount; ++i) {
    TBitmap& b = FImages[static_cast<size_t>(i)];
    Blank(b, kSlots[i]);
    if (i < 15)
      Flake(b, i % 5);
    else
      Streak(b, i);
  }
}

const char* TFrame1::ImageName(int32_t Index) {
  return Index >= 0 && Index < ImageCount ? kSlots[Index].Name : "";
}
