// Resamplers: bring a 24-bit picture to a new width and height by
// interpolation (Lanczos-3 over 6 x 6 taps, a four-point cubic over 4 x 4,
// bilinear over 2 x 2) or by integrating the bilinear surface over each
// target pixel's area.
//
// Rules the interpolating members share:
//
// * 24-bit only: another pixel format returns false before anything is made
//   or reported. A new width or height below 1, or an empty source, returns
//   false too (nothing to sample). The same size returns true at once, with
//   no target made and no progress report.
//
// * Geometry: target column x samples the source at u = x * (W / W'), rows
//   alike, with no half-pixel offset: target pixel 0 sits exactly on source
//   pixel 0 and, when growing, the last target columns sample past the last
//   source index. The centre tap c is u truncated, the fraction d = u - c.
//   A tap outside 0 .. size - 1 reads the centre c itself (not the nearest
//   edge) and keeps the weight of its own distance.
//
//             c-2   c-1    c    c+1   c+2   c+3       Lanczos-3 taps
//                   c-1    c    c+1   c+2             cubic taps
//                          c    c+1                   bilinear taps
//                          |--d-->u
//
// * The kernels are never widened: a reduction still reads only the taps
//   next to each sampling position.
//
// * The picture is replaced at the end by moving the finished target into
//   the caller's bitmap object (TBitmap::TakeOver, no copy): an error on the
//   way (no memory) leaves the caller's picture as it was.
//
// * Progress: position 0, maximum 100 and a member's own step, at the start
//   of target rows s, 2s, 3s, ... below the new height, s being the new
//   height divided by the member's spacing (8 or 16, or the bilinear code's);
//   with s = 0 the only report is at row 0. The result is ignored and an
//   empty callback is not called.
//
// The x87 members compute in extended precision (long double) and round to
// single or double where their comments say; the SSE2 members compute in
// double precision throughout and may differ from their x87 twin by one
// level where a value falls on the other side of a rounding boundary.
#pragma once

#include <cstdint>
#include <memory>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/graphics.h"

// 2 = cubic convolution with a = -1, 4 = four-point Lagrange interpolation.
// Any other kind is refused: false, the bitmap untouched.
using CubicKernelKind = uint8_t;

// Lanczos-3 over 6 x 6 taps, single-precision ratio, positions, weights and
// sums; the 36 weights are normalised by their single-precision sum. Reports
// step 10 once after the column table, then step 8 every eighth of the rows.
bool ResampleLanczos(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, TProgressCallback Progress);
bool ResampleLanczosQuiet(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight);

// Cubic over 4 x 4 taps: double ratios and positions, the fraction rounded to
// single, two-dimensional weights rounded to single, double sums. Step 3
// every eighth of the rows.
bool ResampleCubic(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind,
                   TProgressCallback Progress);
// As ResampleCubic with the fraction and the two-dimensional weights in
// double precision; no progress.
bool ResampleCubicQuiet(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind);

// The cubic kernel in double precision throughout, the row taps summed in
// the order c + 2, c - 1, c + 1, c. Step 3 every sixteenth of the rows.
bool ResampleCubicSSE2(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind,
                       TProgressCallback Progress);
// As ResampleCubicSSE2 without progress. Its target is a 24-bit TBigBitmap
// picture, so the new width is limited to what a TBigBitmap row holds: a
// wider one raises EBigBitmapError, the bitmap untouched.
bool ResampleCubicQuietSSE2(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, CubicKernelKind Kind);

// Bilinear over 2 x 2 taps: top and bottom values in double, the vertical
// step in extended precision. ReportInterval 1 reports step 3 every
// sixteenth of the rows, 2 every eighth, any other value every quarter.
bool ResampleBilinear(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, int32_t ReportInterval,
                      TProgressCallback Progress);
// Bilinear as one double-precision sum of four weighted pixels, rounded
// (ties to even) and limited to 0..255; progress as ResampleBilinear.
bool ResampleBilinearSSE2(TBitmap& Bitmap, int32_t NewWidth, int32_t NewHeight, int32_t ReportInterval,
                          TProgressCallback Progress);

// A new 24-bit NewWidth x NewHeight picture whose every pixel is the mean of
// the source's bilinear surface over the area the pixel covers (exact box
// filtering: smooth when growing, free of aliasing when shrinking). The
// source may have any pixel format and is left untouched. Each covered
// interval is 0.000001 short of the pixel's size, so the result is the area
// average scaled slightly below 1 (white enlarged a thousandfold gives 254).
// Reports (10, 100, 0) once, then (0, 100, 9) every eighth of the rows.
// A size below 1 or an empty source gives nullptr; a source of more than
// 2^31 - 1 pixels raises EIntOverflow.
std::unique_ptr<TBitmap> ResampleAreaBilinear(TBitmap& Source, int32_t NewWidth, int32_t NewHeight,
                                              TProgressCallback Progress);
std::unique_ptr<TBitmap> ResampleAreaBilinearQuiet(TBitmap& Source, int32_t NewWidth, int32_t NewHeight);

// Which vector code the double-precision members, the Lanczos members and
// the area resampler run. Every path gives the same bytes; the choice is
// made from the processor unless forced (tests run each path in turn).
// Forcing a path the processor lacks gives SSE2.
enum TResampleVectorPath : uint8_t {
  rvpAuto = 0,  // the widest the processor has
  rvpSSE2 = 1,  // the x86-64 baseline
  rvpAVX2 = 2,
};
void SetResampleVectorPath(TResampleVectorPath Path);
// The path the members run now (never rvpAuto).
TResampleVectorPath ResampleVectorPath();
