// The common ground of the picture-file classes: each keeps its picture
// decoded as a 24-bit bitmap, draws through it, and hands it to a bitmap
// that is assigned from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics.h"

class TRasterGraphic : public TGraphic {
 public:
  // The decoded picture: pf24bit, or an empty bitmap before a load. A load
  // or an assignment installs a new bitmap, so a reference taken before one
  // no longer belongs to this object. A caller done with the graphic may
  // take the picture over without a copy (TBitmap::TakeOver), which leaves
  // the graphic empty.
  TBitmap& Bitmap() { return *FBitmap; }
  const TBitmap& Bitmap() const { return *FBitmap; }

  // Takes a copy of a bitmap (converted to 24 bits; the source is left as it
  // was) or of another picture-file object; nil empties the picture.
  void Assign(TPersistent* Source) override;
  // A bitmap destination receives a copy of the 24-bit picture. Public so
  // that callers can hand the picture to a bitmap explicitly.
  void AssignTo(TPersistent& Dest) override;

  void Draw(TCanvas& ACanvas, const TRect& Rect) override;
  bool GetEmpty() const override { return FBitmap->Empty(); }
  int32_t GetWidth() const override { return FBitmap->Width(); }
  int32_t GetHeight() const override { return FBitmap->Height(); }
  // The file classes have no size of their own to change: both raise
  // EInvalidGraphic.
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;

  // Only the platform bitmap reads clipboard data; saving gives the picture
  // as a packed DIB.
  void LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) override;

 protected:
  // Installs a finished picture (the load succeeded) and marks the graphic
  // changed; a failed load never gets here, so the old picture stays.
  void TakeBitmap(std::unique_ptr<TBitmap> Decoded);
  // The held picture as 24-bit rows for an encoder, top row first: the
  // picture's own rows, or those of a 24-bit copy made in Scratch when a
  // caller changed its format through Bitmap().
  std::vector<uint8_t*> Rows24(TBitmap& Scratch);

 private:
  std::unique_ptr<TBitmap> FBitmap = std::make_unique<TBitmap>();
};

// The largest picture any file class decodes: its pixel count is checked
// before anything is allocated.
constexpr int64_t kMaxDecodedPixels = int64_t{1} << 28;

// Spare pixel stores. The first touch of fresh memory costs a page fault for
// every 4 KB (on some machines as much as decoding the picture), so the
// large pictures that a viewer makes over and over at the same size (pages,
// fitted views) reuse the store of one that nobody holds any more.
// A W x H 24-bit bitmap whose every row the caller overwrites: a spare of
// exactly that size (its pixels stale, its row padding zero as in a new
// bitmap), or a new one whose pixels are not filled either
// (TBitmap::SetSizeUnfilled). Raises like TBitmap::SetSize.
std::unique_ptr<TBitmap> SpareBitmap(int32_t W, int32_t H);
// Keeps a bitmap as a spare: only non-empty 24-bit ones without a palette;
// the three most recent (at most 256 MB together), older ones are freed.
void HandBackBitmap(std::unique_ptr<TBitmap> Bitmap);
// Shares Bitmap; it is handed back when its last holder lets go.
std::shared_ptr<const TBitmap> ShareHandingBack(std::unique_ptr<TBitmap> Bitmap);
// Frees every spare.
void ReleaseSpareBitmaps();
