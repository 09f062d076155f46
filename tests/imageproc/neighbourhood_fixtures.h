// Small pictures built in code for the neighbourhood-filter tests: pixel
// access, random and smooth pictures, and the window rule the reference
// forms read through.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "imageproc/VCLImageUtils_lumora/neighbourhood_simd.h"
#include "platform/graphics.h"
#include "tests/common/pictures.h"

namespace nbtest {

struct TRGB {
  uint8_t R, G, B;
  bool operator==(const TRGB&) const = default;
};

inline void PrintTo(const TRGB& C, std::ostream* Os) {
  *Os << "(" << int(C.R) << "," << int(C.G) << "," << int(C.B) << ")";
}

using ::MakeBitmap;
using ::RandomPicture;

inline TRGB GetPixel(TBitmap& B, int32_t X, int32_t Y) {
  const uint8_t* P = B.ScanLine(Y) + 3 * X;
  return {P[2], P[1], P[0]};
}

inline void SetPixel(TBitmap& B, int32_t X, int32_t Y, TRGB C) {
  uint8_t* P = B.ScanLine(Y) + 3 * X;
  P[0] = C.B;
  P[1] = C.G;
  P[2] = C.R;
}

inline std::unique_ptr<TBitmap> Filled(int32_t W, int32_t H, TRGB C) {
  auto B = MakeBitmap(W, H);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) SetPixel(*B, X, Y, C);
  return B;
}

// A photograph-like picture: gradients, a few hard-edged blocks and a little
// grain, so that smooth areas, edges and near-equal neighbours all occur.
inline std::unique_ptr<TBitmap> SmoothPicture(int32_t W, int32_t H, uint32_t Seed) {
  auto B = MakeBitmap(W, H);
  std::mt19937 Gen(Seed);
  for (int32_t Y = 0; Y < H; ++Y) {
    uint8_t* Row = B->ScanLine(Y);
    for (int32_t X = 0; X < W; ++X) {
      const bool Block = ((X / 7) + (Y / 5)) % 3 == 0;
      for (int32_t C = 0; C < 3; ++C) {
        int32_t V = (X * (3 + C) + Y * (5 - C)) % 256 + static_cast<int32_t>(Gen() % 9) - 4;
        if (Block) V = 255 - V / (C + 1);
        Row[3 * X + C] = static_cast<uint8_t>(V < 0 ? 0 : V > 255 ? 255 : V);
      }
    }
  }
  return B;
}

// Every pixel byte of every row: 24-bit rows without their padding, rows of
// other formats whole.
inline std::vector<uint8_t> Bytes(const TBitmap& B) {
  std::vector<uint8_t> Out;
  const int64_t RowLen = B.PixelFormat() == pf24bit ? int64_t(B.Width()) * 3 : B.RowBytes();
  for (int32_t Y = 0; Y < B.Height(); ++Y) {
    const uint8_t* Row = B.ScanLine(Y);
    Out.insert(Out.end(), Row, Row + RowLen);
  }
  return Out;
}

// The replacement rule of every window: a row or column outside the picture
// is the centre's own (not the nearest edge two steps out).
inline const uint8_t* WindowPixel(TBitmap& B, int32_t X, int32_t Y, int32_t Dx, int32_t Dy) {
  int32_t Xx = X + Dx, Yy = Y + Dy;
  if (Xx < 0 || Xx >= B.Width()) Xx = X;
  if (Yy < 0 || Yy >= B.Height()) Yy = Y;
  return B.ScanLine(Yy) + 3 * Xx;
}

// The sizes a fast path is compared on: widths 1 to 33 (every remainder of
// the vector steps and the edge columns) at a few heights.
inline std::vector<std::pair<int32_t, int32_t>> CompareSizes() {
  std::vector<std::pair<int32_t, int32_t>> Sizes;
  for (int32_t W = 1; W <= 33; ++W)
    for (int32_t H : {1, 2, 3, 7}) Sizes.emplace_back(W, H);
  return Sizes;
}

// Runs Body once for each instruction path the filters can take on this
// processor (the AVX2 + FMA forms where it has them, then the plain forms),
// naming the path; the default is restored afterwards.
inline void ForEachInstructionPath(const std::function<void(const std::string&)>& Body) {
  std::vector<bool> Paths = {false};
  if (NeighbourAvx2Available()) Paths.insert(Paths.begin(), true);
  for (bool Avx2 : Paths) {
    SetNeighbourAvx2Allowed(Avx2);
    Body(Avx2 ? "avx2" : "plain");
  }
  SetNeighbourAvx2Allowed(true);
}

// The range used where a test needs one that takes some pixels and not
// others: dark and bluish.
constexpr uint8_t SomeRange = 2 | 3 << 4;

// Calls of a progress callback.
struct TProgressLog {
  std::vector<std::tuple<int16_t, int16_t, int32_t>> Calls;
  std::function<int32_t(int16_t, int16_t, int32_t)> Callback() {
    return [this](int16_t P, int16_t M, int32_t S) {
      Calls.emplace_back(P, M, S);
      return 0;
    };
  }
};

}  // namespace nbtest
