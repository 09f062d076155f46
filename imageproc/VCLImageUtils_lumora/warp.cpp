// Perspective-like warps: the keystone (rows squeezed towards one edge), the
// band deformation that lays one span of every row onto a moving span, the
// close-up of a column band with foreshortened sides, and the selection
// stretch that resizes a selection about its centre and bends its
// surroundings to meet it.
//
// Single-precision values are formed in extended precision and rounded
// once where they are stored; sizes use ties-to-even rounding.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imagelib/bmptypes/bmptypes.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/imageresize/imageresize.h"
#include "platform/mathx.h"

namespace {

void FillColour(TBitmap& B, TColor Fill) {
  const uint8_t Px[3] = {GetBValue(Fill), GetGValue(Fill), GetRValue(Fill)};
  for (int32_t Y = 0; Y < B.Height(); ++Y) {
    uint8_t* Row = B.ScanLine(Y);
    for (int32_t X = 0; X < B.Width(); ++X) std::memcpy(Row + 3 * static_cast<int64_t>(X), Px, 3);
  }
}

std::unique_ptr<TBitmap> NewBitmap(int32_t W, int32_t H) {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(pf24bit);
  B->SetSize(W, H);
  return B;
}

// The picture inside a one-pixel frame of Fill: pixel (x, y) at (x + 1, y + 1).
std::unique_ptr<TBitmap> Bordered(TBitmap& B, TColor Fill) {
  auto E = NewBitmap(CheckedNarrow(static_cast<int64_t>(B.Width()) + 2), CheckedNarrow(static_cast<int64_t>(B.Height()) + 2));
  FillColour(*E, Fill);
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    std::memcpy(E->ScanLine(Y + 1) + 3, B.ScanLine(Y), 3 * static_cast<size_t>(B.Width()));
  return E;
}

// Copies the block (L, T)-(R, B) of Src out into a new bitmap.
std::unique_ptr<TBitmap> CopyOut(TBitmap& Src, int32_t L, int32_t T, int32_t R, int32_t B) {
  auto Out = NewBitmap(R - L, B - T);
  for (int32_t Y = T; Y < B; ++Y)
    std::memcpy(Out->ScanLine(Y - T), Src.ScanLine(Y) + 3 * static_cast<int64_t>(L), 3 * static_cast<size_t>(R - L));
  return Out;
}

// Draws Src 1:1 into Dst at (X, Y), clipped to Dst.
void Paste(TBitmap& Dst, TBitmap& Src, int32_t X, int32_t Y) {
  const int32_t X0 = std::max(0, X), X1 = std::min(Dst.Width(), X + Src.Width());
  if (X1 <= X0) return;
  for (int32_t SY = 0; SY < Src.Height(); ++SY) {
    const int32_t DY = Y + SY;
    if (DY < 0 || DY >= Dst.Height()) continue;
    std::memcpy(Dst.ScanLine(DY) + 3 * static_cast<int64_t>(X0), Src.ScanLine(SY) + 3 * static_cast<int64_t>(X0 - X),
                3 * static_cast<size_t>(X1 - X0));
  }
}

// One sample between E(ix + 1, row) and E(ix + 2, row), channels red first.
void SampleRow(const uint8_t* ERow, float S, uint8_t* Out) {
  const int64_t IX = static_cast<int64_t>(std::floor(S));
  const float FX = ToSingle(static_cast<long double>(S) - IX);
  const long double G = 1.0L - FX;
  const uint8_t* P = ERow + 3 * (IX + 1);
  for (int Ch = 2; Ch >= 0; --Ch) {
    const float V = ToSingle(P[Ch] * G + P[Ch + 3] * static_cast<long double>(FX));
    Out[Ch] = FloatToByte(V);
  }
}

// Resizes Block to W x H with the area-integrating resampler (Area) or the
// quiet Lanczos one; false when the size cannot be made.
bool ResizeBlock(std::unique_ptr<TBitmap>& Block, int32_t W, int32_t H, bool Area, const TProgressCallback* Progress) {
  if (W < 1 || H < 1) return false;
  if (!Area) return ResampleLanczosQuiet(*Block, W, H);
  auto R = Progress ? ResampleAreaBilinear(*Block, W, H, *Progress) : ResampleAreaBilinearQuiet(*Block, W, H);
  if (!R) return false;
  Block = std::move(R);
  return true;
}

float StrengthFactor(int32_t Amount) { return ToSingle((static_cast<long double>(Amount) + 20) / 20); }

}  // namespace

void PrepareWhiteCanvas(TBitmap& Bitmap, int32_t Width, int32_t Height) {
  Bitmap.SetHeight(Height);
  Bitmap.SetWidth(Width);
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.Canvas().Brush().Color = clWhite;
  FillColour(Bitmap, clWhite);
}

bool KeystoneWarp(TBitmap& Bitmap, TColor Fill, bool /*Reserved*/, float Amount) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  const float D = Amount;
  if (D == 0) return true;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (!std::isfinite(D) || static_cast<long double>(W) - 1 < 2.0L * D) return false;
  auto E = Bordered(Bitmap, Fill);
  auto Out = NewBitmap(W, H);
  FillColour(*Out, Fill);
  for (int32_t Y = 0; Y < H; ++Y) {
    // Half the width of the span row y is squeezed into.
    const float HalfW = ToSingle(static_cast<long double>(Y) * D / H + static_cast<long double>(W) / 2 - D);
    const uint8_t* ERow = E->ScanLine(Y + 1);
    uint8_t* Row = Out->ScanLine(Y);
    for (int32_t X = 0; X < W; ++X) {
      const float SX = ToSingle((static_cast<long double>(X) - static_cast<long double>(W) / 2) * W /
                                    (2.0L * HalfW) +
                                static_cast<long double>(W) / 2);
      const long double C = std::ceil(static_cast<long double>(SX)), F = std::floor(static_cast<long double>(SX));
      if (!((C >= 0 && C < W) || (F >= 0 && F < W))) continue;
      SampleRow(ERow, SX, Row + 3 * static_cast<int64_t>(X));
    }
  }
  Bitmap.Assign(Out.get());
  return true;
}

bool QuadWarp(TBitmap& Bitmap, int32_t LastLow, int32_t LastHigh, int32_t FirstLow, int32_t FirstHigh, bool Stretching,
              bool Turned) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  auto Frame = CloneBitmap(Bitmap);
  if (Turned) RotateBitmap90Quiet(*Frame, false);
  const int32_t N = Frame->Height(), M = Frame->Width();
  auto E = Bordered(*Frame, clWhite);
  const bool FirstIsSource = Stretching == (LastLow < FirstLow);
  const long double A = FirstIsSource ? FirstLow : LastLow;
  const long double B = FirstIsSource ? FirstHigh : LastHigh;
  const long double Last = static_cast<long double>(M) - 1;
  for (int32_t I = 0; I < N; ++I) {
    // A single row has no span to move along: it takes the first edges.
    const float L = N > 1 ? ToSingle(FirstLow + static_cast<long double>(static_cast<int64_t>(LastLow - FirstLow) * I) / (N - 1))
                          : static_cast<float>(FirstLow);
    const float R = N > 1 ? ToSingle(FirstHigh + static_cast<long double>(static_cast<int64_t>(LastHigh - FirstHigh) * I) / (N - 1))
                          : static_cast<float>(FirstHigh);
    const uint8_t* ERow = E->ScanLine(I + 1);
    uint8_t* Row = Frame->ScanLine(I);
    for (int32_t J = 0; J < M; ++J) {
      float S;
      if (J == 0)
        S = 0;
      else if (J <= L)
        S = ToSingle(J * A / L);
      else if (J < R)
        S = ToSingle(A + (J - static_cast<long double>(L)) * (B - A) / (static_cast<long double>(R) - L));
      else if (Last - R > 0)
        S = ToSingle(Last - (Last - J) * (Last - B) / (Last - R));
      else
        S = static_cast<float>(Last);  // R on (or past) the last column: the end stays in place
      if (!(S >= 0)) S = 0;
      if (S > Last) S = static_cast<float>(Last);
      SampleRow(ERow, S, Row + 3 * static_cast<int64_t>(J));
    }
  }
  if (Turned) RotateBitmap90Quiet(*Frame, true);
  Bitmap.Assign(Frame.get());
  return true;
}

bool CloseUp(TBitmap& Bitmap, int32_t Amount, TRect& Band, TProgressCallback Progress, bool CropBack) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  if (Band == TRect{}) return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const int32_t Left = Band.Left, Right = Band.Right;
  if (Left < 0 || Right > W || Left >= Right || H < 1) return false;
  const float F = StrengthFactor(Amount);
  const int32_t SelW = Right - Left, RightW = W - Right;
  const int32_t NewLeftW = CheckedNarrow(Round(static_cast<long double>(Left) * F));
  const int32_t NewSelW = CheckedNarrow(Round(static_cast<long double>(SelW) * F));
  const int32_t NewRightW = CheckedNarrow(Round(static_cast<long double>(RightW) * F));
  const int32_t D = CheckedNarrow(Trunc((static_cast<long double>(H) * F - H) / 2));
  const int32_t NewH = CheckedNarrow(static_cast<int64_t>(H) + 2 * static_cast<int64_t>(D));
  if (NewSelW < 1 || NewH < 1) return false;
  int32_t DLeft, DRight;
  if (Left > RightW) {
    DLeft = D;
    DRight = CheckedNarrow(static_cast<int64_t>(D) * RightW / Left);
  } else {
    DRight = D;
    DLeft = RightW == 0 ? 0 : CheckedNarrow(static_cast<int64_t>(D) * Left / RightW);
  }

  // An outer part of width 0 (the band at an edge), or one that rounds to
  // width 0, contributes nothing.
  auto Side = [&](int32_t From, int32_t Width, int32_t NewW, int32_t Dk, bool IsLeft) -> std::unique_ptr<TBitmap> {
    if (Width == 0 || NewW < 1) return nullptr;
    auto Part = std::make_unique<TBitmap>();
    PrepareWhiteCanvas(*Part, Width, H);
    Paste(*Part, *CopyOut(Bitmap, From, 0, From + Width, H), 0, 0);
    if (!ResampleLanczosQuiet(*Part, NewW, NewH)) return nullptr;
    RotateBitmap90(*Part, IsLeft, Progress);  // the outer edge on top
    KeystoneWarp(*Part, clWhite, false, static_cast<float>(Dk));
    RotateBitmap90(*Part, !IsLeft, Progress);
    return Part;
  };
  auto LeftPart = Side(0, Left, NewLeftW, DLeft, true);
  auto Middle = CopyOut(Bitmap, Left, 0, Right, H);
  if (!ResampleLanczosQuiet(*Middle, NewSelW, NewH)) return false;
  auto RightPart = Side(Right, RightW, NewRightW, DRight, false);

  const int32_t LW = LeftPart ? NewLeftW : 0, RW = RightPart ? NewRightW : 0;
  auto O = std::make_unique<TBitmap>();
  PrepareWhiteCanvas(*O, CheckedNarrow(static_cast<int64_t>(LW) + NewSelW + RW), NewH);
  if (LeftPart) Paste(*O, *LeftPart, 0, 0);
  Paste(*O, *Middle, LW, 0);
  if (RightPart) Paste(*O, *RightPart, LW + NewSelW, 0);
  if (CropBack) {
    // Rows D .. D + H - 1 of the magnified picture; rows it lacks (a
    // shrinking amount) stay white.
    auto C = std::make_unique<TBitmap>();
    PrepareWhiteCanvas(*C, O->Width(), H);
    Paste(*C, *O, 0, -D);
    O = std::move(C);
  }
  Bitmap.Assign(O.get());
  return true;
}

namespace {

// The stretch along one axis. Vertical works on rows; the horizontal twin
// runs the same steps on a turned copy's geometry by exchanging the axes.
bool StretchSelection(TBitmap& Bitmap, int32_t Amount, TProgressCallback Progress, bool Surround, TRect& Selection,
                      bool Vertical) {
  if (Bitmap.PixelFormat() != pf24bit) return false;
  const TRect& S = Selection;
  if (static_cast<int64_t>(S.Right) < static_cast<int64_t>(S.Left) + 5 ||
      static_cast<int64_t>(S.Bottom) < static_cast<int64_t>(S.Top) + 5)
    return false;
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  const int32_t Left = std::max(S.Left, 4), Top = std::max(S.Top, 4);
  const int32_t Right = std::min(S.Right, W - 5), Bottom = std::min(S.Bottom, H - 5);
  const int32_t SW = Right - Left, SH = Bottom - Top;
  if (SW < 5 || SH < 5) return false;
  const float F = StrengthFactor(Amount);
  const bool Grow = Amount > 0;

  // Along: the axis being resized (rows for vertical); Across: the other.
  const int32_t Lo = Vertical ? Top : Left, Hi = Vertical ? Bottom : Right;
  const int32_t CLo = Vertical ? Left : Top, CHi = Vertical ? Right : Bottom;
  const int32_t Len = Hi - Lo, CLen = CHi - CLo;
  const int32_t Size = Vertical ? H : W, CSize = Vertical ? W : H;
  const int32_t NewLen = CheckedNarrow(Round(static_cast<long double>(Len) * F));
  const int32_t Side = CheckedNarrow(std::llabs(Round(static_cast<long double>(CLen) * F - CLen)));
  int32_t NLo = Grow ? Lo - (NewLen - Len) / 2 : Lo + (Len - NewLen) / 2;
  NLo = std::max(NLo, 0);
  const int32_t NHi = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(NLo) + NewLen, Size));
  int32_t OLo = Grow ? 2 * NLo - Lo : 2 * Lo - NLo;
  int32_t OHi = Grow ? 2 * NHi - Hi : 2 * Hi - NHi;
  OLo = std::max(OLo, 0);
  OHi = std::min(OHi, Size);
  const int32_t SLo = std::max(CLo - Side, 0), SHi = std::min(CHi + Side, CSize);

  // Blocks in along/across coordinates.
  auto Out = [&](int32_t A0, int32_t A1, int32_t C0, int32_t C1) {
    return Vertical ? CopyOut(Bitmap, C0, A0, C1, A1) : CopyOut(Bitmap, A0, C0, A1, C1);
  };
  auto Resize = [&](std::unique_ptr<TBitmap>& B, int32_t NewAlong, bool Area, bool WithProgress) {
    const TProgressCallback* P = WithProgress ? &Progress : nullptr;
    return Vertical ? ResizeBlock(B, B->Width(), NewAlong, Area, P) : ResizeBlock(B, NewAlong, B->Height(), Area, P);
  };
  auto Put = [&](TBitmap& Z, TBitmap& B, int32_t A0, int32_t C0) {
    if (Vertical)
      Paste(Z, B, C0, A0);
    else
      Paste(Z, B, A0, C0);
  };

  auto Block = Out(Lo, Hi, CLo, CHi);
  // The block is shrunk by area integration (quiet for vertical, with
  // progress for horizontal) and enlarged by the quiet Lanczos.
  if (!Resize(Block, NHi - NLo, !Grow, !Vertical && !Grow)) return false;
  auto Z = CloneBitmap(Bitmap);
  Put(*Z, *Block, NLo, CLo);

  if (Surround) {
    // Parts beyond the block's ends: shrunk when stretching (area; with
    // progress for vertical), enlarged when compressing (quiet Lanczos).
    const bool Shrink = Amount >= 0;
    if (OLo < NLo && OLo < Lo) {
      auto Part = Out(OLo, Lo, CLo, CHi);
      if (!Resize(Part, NLo - OLo, Shrink, Vertical && Shrink)) return false;
      Put(*Z, *Part, OLo, CLo);
    }
    if (OHi > NHi && OHi > Hi) {
      auto Part = Out(Hi, OHi, CLo, CHi);
      if (!Resize(Part, OHi - NHi, Shrink, Vertical && Shrink)) return false;
      Put(*Z, *Part, NHi, CLo);
    }
    // The side bands: at their outer edge the old span Lo .. Hi stays, at
    // the edge touching the selection it meets the new span.
    if (SLo < CLo) {
      auto Band = Out(OLo, OHi, SLo, CLo);
      if (Vertical)
        QuadWarp(*Band, Lo - OLo, Hi - OLo, NLo - OLo, NHi - OLo, Shrink, true);
      else
        QuadWarp(*Band, NLo - OLo, NHi - OLo, Lo - OLo, Hi - OLo, Shrink, false);
      Put(*Z, *Band, OLo, SLo);
    }
    if (CHi < SHi) {
      auto Band = Out(OLo, OHi, CHi, SHi);
      if (Vertical)
        QuadWarp(*Band, NLo - OLo, NHi - OLo, Lo - OLo, Hi - OLo, Shrink, true);
      else
        QuadWarp(*Band, Lo - OLo, Hi - OLo, NLo - OLo, NHi - OLo, Shrink, false);
      Put(*Z, *Band, OLo, CHi);
    }
  }
  Bitmap.Assign(Z.get());
  Selection = Vertical ? Rect(Left, NLo, Right, NHi) : Rect(NLo, Top, NHi, Bottom);
  return true;
}

}  // namespace

bool StretchSelectionVert(TBitmap& Bitmap, int32_t Amount, TProgressCallback Progress, bool Surround, TRect& Selection) {
  return StretchSelection(Bitmap, Amount, Progress, Surround, Selection, true);
}

bool StretchSelectionHorz(TBitmap& Bitmap, int32_t Amount, TProgressCallback Progress, bool Surround, TRect& Selection) {
  return StretchSelection(Bitmap, Amount, Progress, Surround, Selection, false);
}
