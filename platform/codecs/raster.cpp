// The shared behaviour of the picture-file classes (see raster.h).
#include "platform/codecs/raster.h"

#include "platform/errors.h"
#include "platform/streams.h"

void TRasterGraphic::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (Source == nullptr) {
    auto empty = std::make_unique<TBitmap>();
    empty->SetPixelFormat(pf24bit);
    TakeBitmap(std::move(empty));
    return;
  }
  const TBitmap* from = nullptr;
  if (auto* bitmap = dynamic_cast<TBitmap*>(Source))
    from = bitmap;
  else if (auto* raster = dynamic_cast<TRasterGraphic*>(Source))
    from = raster->FBitmap.get();
  if (from != nullptr) {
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
  FBitmap = std::move(Decoded);
  Changed();
}

std::vector<uint8_t> ReadRestOfStream(TStream& Stream) {
  const int64_t position = Stream.Position();
  const int64_t size = Stream.Size();
  const int64_t count = size > position ? size - position : 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  if (count > 0 && Stream.Read(bytes.data(), static_cast<int32_t>(count)) != count)
    throw EInvalidGraphic("The picture data ends early");
  return bytes;
}
