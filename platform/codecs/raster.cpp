// The shared behaviour of the picture-file classes (see raster.h).
#include "platform/codecs/raster.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/errors.h"

// A self-assignment changes nothing. A null source installs an empty 24-bit bitmap. A TBitmap or
// another picture-file object is copied, and anything else goes to TGraphic::Assign.
void TRasterGraphic::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (Source == nullptr) {
    auto empty = std::make_unique<TBitmap>();
    empty->SetPixelFormat(pf24bit);
    TakeBitmap(std::move(empty));
    return;
  }
  const TBitmap* from = nullptr;
  // The source is a plain bitmap, or the bitmap another picture-file object holds.
  if (auto* bitmap = dynamic_cast<TBitmap*>(Source))
    from = bitmap;
  else if (auto* raster = dynamic_cast<TRasterGraphic*>(Source))
    from = raster->FBitmap.get();
  if (from != nullptr) {
    // The copy is made and converted in a new bitmap, so the source keeps its format. If the copy
    // or the conversion raises, TakeBitmap is never reached and the old picture stays.
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(const_cast<TBitmap*>(from));
    copy->SetPixelFormat(pf24bit);
    TakeBitmap(std::move(copy));
    return;
  }
  TGraphic::Assign(Source);
}

void TRasterGraphic::AssignTo(TPersistent& Dest) {
  if (auto* dest = dynamic_cast<TBitmap*>(&Dest)) {
    dest->Assign(FBitmap.get());
    return;
  }
  TGraphic::AssignTo(Dest);
}

void TRasterGraphic::Draw(TCanvas& ACanvas, const TRect& Rect) { FBitmap->Draw(ACanvas, Rect); }

void TRasterGraphic::SetWidth(int32_t) { throw EInvalidGraphic("The size of a " + ClassName() + " cannot be changed"); }

void TRasterGraphic::SetHeight(int32_t) { throw EInvalidGraphic("The size of a " + ClassName() + " cannot be changed"); }

void TRasterGraphic::LoadFromClipboardFormat(uint16_t, HGLOBAL, HPALETTE) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TRasterGraphic::SaveToClipboardFormat(uint16_t& AFormat, HGLOBAL& AData, HPALETTE& APalette) {
  FBitmap->SaveToClipboardFormat(AFormat, AData, APalette);
}

// Each pointer points into FBitmap or into Scratch. Scratch must outlive the returned rows, and
// the picture must not be replaced while they are in use.
std::vector<uint8_t*> TRasterGraphic::Rows24(TBitmap& Scratch) {
  TBitmap* source = FBitmap.get();
  if (source->PixelFormat() != pf24bit) {
    Scratch.Assign(source);
    Scratch.SetPixelFormat(pf24bit);
    source = &Scratch;
  }
  std::vector<uint8_t*> rows(static_cast<size_t>(source->Height()));
  for (int32_t y = 0; y < source->Height(); ++y) rows[static_cast<size_t>(y)] = source->ScanLine(y);
  return rows;
}

void TRasterGraphic::TakeBitmap(std::unique_ptr<TBitmap> Decoded) {
  // The new bitmap is installed before Changed() runs, so anything told of the change already sees
  // the new picture.
  FBitmap = std::move(Decoded);
  Changed();
}

namespace {

// At most three spares are kept, together at most 256 MB (256 << 20 bytes).
constexpr size_t kMostSpares = 3;
constexpr int64_t kMostSpareBytes = int64_t{256} << 20;

struct TSpares {
  std::mutex Lock;
  std::deque<std::unique_ptr<TBitmap>> List;  // oldest first
};

// Never destroyed: a shared bitmap may be let go after static destruction
// began.
TSpares& Spares() {
  static TSpares* spares = new TSpares;
  return *spares;
}

// The row size includes any padding. The product is taken in 64 bits, so a large picture cannot
// overflow an int32_t here.
int64_t StoreBytes(const TBitmap& b) { return int64_t{b.RowBytes()} * b.Height(); }

}  // namespace

std::unique_ptr<TBitmap> SpareBitmap(int32_t W, int32_t H) {
  std::unique_ptr<TBitmap> bitmap;
  {
    TSpares& s = Spares();
    std::lock_guard<std::mutex> guard(s.Lock);
    // The list is searched oldest first, and the first spare of exactly W x H is taken out of it
    // while the lock is held.
    for (auto it = s.List.begin(); it != s.List.end(); ++it)
      if ((*it)->Width() == W && (*it)->Height() == H) {
        bitmap = std::move(*it);
        s.List.erase(it);
        break;
      }
  }
  if (bitmap) {
    // The bytes after the pixels of each row are zero in a new bitmap;
    // the pixels themselves are the caller's to write.
    const size_t used = static_cast<size_t>(W) * 3;
    // For example, W = 5 gives 15 used bytes; with a RowBytes of 16, one padding byte per row is
    // cleared.
    const size_t padding = static_cast<size_t>(bitmap->RowBytes()) - used;
    if (padding != 0)
      for (int32_t y = 0; y < H; ++y) std::memset(bitmap->ScanLine(y) + used, 0, padding);
    return bitmap;
  }
  // A new store, not filled first: its rows are the caller's to write.
  bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSizeUnfilled(W, H);
  return bitmap;
}

void HandBackBitmap(std::unique_ptr<TBitmap> Bitmap) {
  // A bitmap that cannot be a spare is freed when the parameter goes out of scope.
  if (!Bitmap || Bitmap->Empty() || Bitmap->PixelFormat() != pf24bit || Bitmap->Palette() != 0) return;
  // A bitmap larger than the whole byte limit is never kept.
  if (StoreBytes(*Bitmap) > kMostSpareBytes) return;
  // This is declared before the guard, so it is destroyed after the lock is released, and the
  // freeing of large stores does not hold other threads.
  std::deque<std::unique_ptr<TBitmap>> dropped;  // freed outside the lock
  TSpares& s = Spares();
  std::lock_guard<std::mutex> guard(s.Lock);
  s.List.push_back(std::move(Bitmap));
  int64_t bytes = 0;
  for (const auto& b : s.List) bytes += StoreBytes(*b);
  // The oldest spares go first. The one just added is at the back and is within the byte limit on
  // its own, so the loop stops before reaching it.
  while (s.List.size() > kMostSpares || bytes > kMostSpareBytes) {
    bytes -= StoreBytes(*s.List.front());
    dropped.push_back(std::move(s.List.front()));
    s.List.pop_front();
  }
}

std::shared_ptr<const TBitmap> ShareHandingBack(std::unique_ptr<TBitmap> Bitmap) {
  // The deleter must not throw. If HandBackBitmap raises, the bitmap is still freed through its
  // unique_ptr.
  return std::shared_ptr<const TBitmap>(Bitmap.release(), [](const TBitmap* b) noexcept {
    std::unique_ptr<TBitmap> owned(const_cast<TBitmap*>(b));
    try {
      HandBackBitmap(std::move(owned));
    } catch (...) {
      // No room to keep it: it is simply freed.
    }
  });
}

void ReleaseSpareBitmaps() {
  std::deque<std::unique_ptr<TBitmap>> dropped;
  TSpares& s = Spares();
  std::lock_guard<std::mutex> guard(s.Lock);
  // The spares move into dropped under the lock and are freed after the guard lets the lock go.
  dropped.swap(s.List);
}
