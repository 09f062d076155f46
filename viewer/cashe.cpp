// The page cache: slot bookkeeping, the ring's steps and jumps, and the
// lazy and idle-time decoding.
#include "viewer/cashe.h"

#include <exception>
#include <new>

#include "platform/codecs/raster.h"
#include "susiehost/susieplugin.h"
#include "viewer/plugins.h"

namespace {

const char* const kNoPictureText = "The file holds no picture";
const char* const kOutOfMemoryText = "Out of memory";

std::shared_ptr<const TBitmap> EmptyBitmap() {
  static const std::shared_ptr<const TBitmap> empty = std::make_shared<const TBitmap>();
  return empty;
}

}  // namespace

// ---- one slot ----

TCashe::TCashe() : FBitmap(EmptyBitmap()) {}

void TCashe::Drop() {
  FBitmap = EmptyBitmap();
  FError.clear();
}

void TCashe::SetFile(int32_t Index, const std::string& FileName, bool Force) {
  if (!Force && FileName == FFileName) return;
  Drop();
  FUnloaded = 1;
  if (FileName != FFileName) FHeaderRead = false;
  FFileName = FileName;
  FIndex = Index;
}

TDecodedPage DecodePage(const std::string& FileName) {
  TDecodedPage page;
  page.FileName = FileName;
  page.Bitmap = EmptyBitmap();
  try {
    SusieLastError();
    TPicture picture;
    picture.LoadFromFile(FileName);
    auto bitmap = std::make_unique<TBitmap>();
    // The picture object dies here, so the decoded bitmap moves into the
    // page as it is (the same pixels and format an assignment would copy);
    // a page of tens of megabytes is then neither copied nor touched again.
    TGraphic* graphic = picture.Graphic();
    // A plug-in that fails leaves an empty picture and its result code.
    if (dynamic_cast<tsusiegraphic*>(graphic) != nullptr) page.PluginCode = SusieLastError();
    if (auto* decoded = dynamic_cast<TBitmap*>(graphic))
      bitmap->TakeOver(*decoded);
    else if (auto* raster = dynamic_cast<TRasterGraphic*>(graphic))
      bitmap->TakeOver(raster->Bitmap());
    else
      bitmap->Assign(graphic);
    // A file that decodes to no picture (a BMP of width 0, a plug-in that
    // fails) is a failed page like a damaged one, with the reason shown: for
    // a plug-in, the text of its result code.
    if (bitmap->Empty())
      page.Error = FileName + ": " +
                   (page.PluginCode != 0 ? PluginErrorText(page.PluginCode) : std::string(kNoPictureText));
    // When the page leaves the ring (and no view holds it any more) its
    // store serves the next page of the same size.
    else
      page.Bitmap = ShareHandingBack(std::move(bitmap));
  } catch (const std::bad_alloc&) {
    page.Error = FileName + ": " + kOutOfMemoryText;
  } catch (const std::exception& e) {
    // A page that cannot be read (damaged, too large for the memory left,
    // or of an extension whose decoder is gone) stays in the book as an
    // empty page.
    page.Error = e.what();
  }
  if (!page.Error.empty()) page.Bitmap = EmptyBitmap();
  return page;
}

bool TCashe::Load() {
  if (FFileName.empty()) return false;
  // A failed page stays loaded, so the file is not read again on every
  // idle pass.
  TDecodedPage page = DecodePage(FFileName);
  FBitmap = std::move(page.Bitmap);
  FError = std::move(page.Error);
  FUnloaded = 0;
  return true;
}

bool TCashe::Take(const TDecodedPage& Page) {
  if (!IsUnloaded() || Page.FileName != FFileName || !Page.Bitmap) return false;
  FBitmap = Page.Bitmap;
  FError = Page.Error;
  FUnloaded = 0;
  return true;
}

bool TCashe::KnownSize(TPoint& Size) {
  if (!IsUnloaded()) {
    Size = Point(FBitmap->Width(), FBitmap->Height());
    return true;
  }
  if (FFileName.empty()) return false;
  if (!FHeaderRead) {
    int32_t w = 0, h = 0;
    FHeaderKnown = TPicture::ReadFileSize(FFileName, w, h);
    FHeaderSize = Point(w, h);
    FHeaderRead = true;
  }
  if (FHeaderKnown) Size = FHeaderSize;
  return FHeaderKnown;
}

void TCashe::Clear() {
  Drop();
  FFileName.clear();
  FUnloaded = 1;
  FHeaderRead = false;
}

void TCashe::CopyFrom(const TCashe& Other) {
  if (!Other.IsUnloaded()) {
    FBitmap = Other.FBitmap;
    FError = Other.FError;
  }
  FIndex = Other.FIndex;
  FFileName = Other.FFileName;
  FUnloaded = Other.FUnloaded;
  FHeaderRead = Other.FHeaderRead;
  FHeaderKnown = Other.FHeaderKnown;
  FHeaderSize = Other.FHeaderSize;
}

bool TCashe::TakeFrom(const TCashe& Other) {
  if (Other.FFileName == FFileName && !Other.IsUnloaded()) {
    FBitmap = Other.FBitmap;
    FError = Other.FError;
    FUnloaded = 0;
    return true;
  }
  Drop();
  FUnloaded = 1;
  return false;
}

void TCashe::GetBitmap(TBitmap& Target) const {
  if (IsUnloaded()) return;
  Target.Assign(const_cast<TBitmap*>(FBitmap.get()));
}

// ---- the ring ----

int32_t TCashearray::WrapPage(int64_t I) const {
  const int64_t n = N();
  return static_cast<int32_t>(((I % n) + n) % n);
}

int32_t TCashearray::WrapSlot(int64_t I) const {
  const int64_t s = S();
  return static_cast<int32_t>(((I % s) + s) % s);
}

void TCashearray::Assign(int32_t Slot, int32_t Page, bool Force) {
  const int32_t p = WrapPage(Page);
  At(WrapSlot(Slot)).SetFile(p, FList[static_cast<size_t>(p)], Force);
}

void TCashearray::Ensure(int32_t Slot) {
  if (Slot < 0 || Slot >= S()) return;
  if (At(Slot).IsUnloaded()) At(Slot).Load();
}

void TCashearray::Clear() {
  FList.clear();
  FSlots.clear();
}

void TCashearray::Arrange(const std::vector<std::string>& Pages, int32_t Start) {
  Clear();
  FList = Pages;
  const int32_t n = N();
  if (n == 0) return;
  for (int32_t i = 0; i < std::min(n, 6); ++i) FSlots.push_back(std::make_unique<TCashe>());
  FCurrentIndex = WrapPage(Start);
  if (n >= 7) {
    // Current page in slot 2: two pages behind, three ahead.
    FCurrentSlot = 2;
    FSecondSlot = 3;
    for (int32_t k = -2; k <= 3; ++k) Assign(2 + k, Start + k, true);
    return;
  }
  FCurrentSlot = 0;
  FSecondSlot = n == 1 ? -1 : 1;
  for (int32_t k = 0; k < n; ++k) Assign(k, Start + k, true);
}

std::vector<int32_t> TCashearray::FillOrder() const {
  if (N() >= 7) return {2, 3, 4, 5, 1, 0};
  std::vector<int32_t> order;
  for (int32_t i = 0; i < S(); ++i) order.push_back(i);
  return order;
}

void TCashearray::Fill(const std::vector<std::string>& Pages, int32_t Start) {
  Arrange(Pages, Start);
  for (int32_t slot : FillOrder()) Ensure(slot);
}

bool TCashearray::FillStep() {
  if (FAbort != 0) return false;
  for (int32_t slot : FillOrder())
    if (At(slot).IsUnloaded()) return At(slot).Load();
  return false;
}

bool TCashearray::Offer(const TDecodedPage& Page) {
  for (auto& slot : FSlots)
    if (slot->Take(Page)) return true;
  return false;
}

void TCashearray::ForwardPass() {
  const int32_t n = N();
  const int32_t s = FCurrentSlot = WrapSlot(FCurrentSlot + 1);
  const int32_t c = FCurrentIndex = WrapPage(FCurrentIndex + 1);
  Assign(s, c, false);
  Assign(s + 1, c + 1, false);
  FSecondSlot = WrapSlot(s + 1);
  if (n == 2) return;
  Assign(s + 2, c + 2, false);
  if (n == 3) return;
  Assign(s + 3, c + 3, false);
  if (n == 4) return;
  Assign(s - 1, c - 1, false);
  if (n == 5) return;
  // With seven pages or more this slot held c - 2 before the step too, and
  // is reset all the same; it is decoded again on demand or when idle.
  Assign(s - 2, c - 2, n >= 7);
}

void TCashearray::BackwardPass() {
  const int32_t n = N();
  const int32_t s = FCurrentSlot = WrapSlot(FCurrentSlot - 1);
  const int32_t c = FCurrentIndex = WrapPage(FCurrentIndex - 1);
  Assign(s, c, false);
  Assign(s - 1, c - 1, false);
  if (n == 2) {
    FSecondSlot = WrapSlot(s - 1);
    return;
  }
  Assign(s - 2, c - 2, false);
  if (n == 3) {
    FSecondSlot = WrapSlot(s - 2);
    return;
  }
  FSecondSlot = WrapSlot(s + 1);
  Assign(s + 1, c + 1, false);
  if (n == 4) return;
  Assign(s + 2, c + 2, false);
  if (n == 5) return;
  Assign(s + 3, c + 3, n >= 7);
}

void TCashearray::StepForward(bool Once) {
  if (N() <= 1 || S() == 0) return;
  ForwardPass();
  if (!Once) ForwardPass();
}

void TCashearray::StepBackward(bool Once) {
  if (N() <= 1 || S() == 0) return;
  BackwardPass();
  if (!Once) BackwardPass();
}

void TCashearray::Jump(int32_t Index, TJumpDecode Decode) {
  const bool decodeCurrent = Decode != TJumpDecode::None;
  const bool decodeSecond = Decode == TJumpDecode::CurrentAndSecond;
  const int32_t n = N();
  if (n <= 1) {
    FSecondSlot = -1;
    return;
  }
  if (n <= 6) {
    const int32_t slot = FindSlot(Index);
    if (slot == -1) return;
    FCurrentSlot = slot;
    FCurrentIndex = Index;
    if (decodeCurrent) Ensure(slot);
    FSecondSlot = WrapSlot(slot + 1);
    if (decodeSecond) Ensure(FSecondSlot);
    return;
  }
  // Keep the decoded pages of the new window aside (sharing their bitmaps),
  // then lay the window out afresh and hand them back.
  const int32_t window[6] = {WrapPage(Index),     WrapPage(Index + 1), WrapPage(Index + 2),
                             WrapPage(Index + 3), WrapPage(Index - 1), WrapPage(Index - 2)};
  std::vector<TCashe> saved;
  for (int32_t i = 0; i < 6; ++i) {
    const TCashe& slot = At(i);
    if (slot.IsUnloaded()) continue;
    for (int32_t p : window)
      if (slot.Index() == p) {
        saved.emplace_back().CopyFrom(slot);
        break;
      }
  }
  auto take = [&](int32_t Slot, int32_t Page) {
    Assign(Slot, Page, true);
    for (const TCashe& copy : saved)
      if (copy.Index() == WrapPage(Page)) return At(Slot).TakeFrom(copy);
    return false;
  };
  FCurrentIndex = WrapPage(Index);
  FCurrentSlot = 2;
  if (!take(2, Index) && decodeCurrent) Ensure(2);
  if (!take(3, Index + 1) && decodeSecond) Ensure(3);
  FSecondSlot = 3;
  take(4, Index + 2);
  take(5, Index + 3);
  take(1, Index - 1);
  take(0, Index - 2);
}

int32_t TCashearray::FindSlot(int32_t Index) const {
  int32_t found = -1;
  for (int32_t i = 0; i < S(); ++i)
    if (FSlots[static_cast<size_t>(i)]->Index() == Index) found = i;
  return found;
}

bool TCashearray::AnyUnloaded() const {
  for (const auto& slot : FSlots)
    if (slot->IsUnloaded()) return true;
  return false;
}

void TCashearray::GetCurrentBitmap(TBitmap& Target) {
  if (FCurrentSlot < 0 || FCurrentSlot >= S()) return;
  Ensure(FCurrentSlot);
  At(FCurrentSlot).GetBitmap(Target);
}

void TCashearray::GetSecondBitmap(TBitmap& Target) {
  if (FSecondSlot < 0 || FSecondSlot >= S()) return;
  Ensure(FSecondSlot);
  At(FSecondSlot).GetBitmap(Target);
}

void TCashearray::GetSlotBitmap(int32_t Slot, TBitmap& Target) {
  if (Slot < 0 || Slot > N() - 1 || Slot > 5 || Slot >= S()) return;
  Ensure(Slot);
  At(Slot).GetBitmap(Target);
}

std::shared_ptr<const TBitmap> TCashearray::SlotBitmap(int32_t Slot) {
  if (Slot < 0 || Slot > N() - 1 || Slot > 5 || Slot >= S()) return nullptr;
  Ensure(Slot);
  return At(Slot).SharedBitmap();
}

std::shared_ptr<const TBitmap> TCashearray::CurrentBitmap() { return SlotBitmap(FCurrentSlot); }

std::shared_ptr<const TBitmap> TCashearray::SecondBitmap() { return SlotBitmap(FSecondSlot); }

TPoint TCashearray::PageSize(int32_t Index) {
  const int32_t slot = FindSlot(Index);
  if (slot == -1) return Point(0, 0);
  Ensure(slot);
  const TBitmap& b = *At(slot).SharedBitmap();
  return Point(b.Width(), b.Height());
}

TPoint TCashearray::CurrentPageSize() {
  auto b = CurrentBitmap();
  return b ? Point(b->Width(), b->Height()) : Point(0, 0);
}

TPoint TCashearray::SecondPageSize() {
  auto b = SecondBitmap();
  return b ? Point(b->Width(), b->Height()) : Point(0, 0);
}

TPoint TCashearray::KnownPageSize(int32_t Index, bool& FromHeader) {
  FromHeader = false;
  const int32_t slot = FindSlot(Index);
  if (slot == -1) return Point(0, 0);
  TPoint size{0, 0};
  if (At(slot).IsUnloaded() && At(slot).KnownSize(size)) {
    FromHeader = true;
    return size;
  }
  return PageSize(Index);
}

std::string TCashearray::PageError(int32_t Index) const {
  const int32_t slot = FindSlot(Index);
  return slot == -1 ? std::string() : FSlots[static_cast<size_t>(slot)]->Error();
}

bool TCashearray::IdleFill(bool Forward) {
  if (!AnyUnloaded()) return false;
  if (S() < 6) return false;
  int32_t i = Forward ? FSecondSlot : WrapSlot(FCurrentSlot - 1);
  if (i < 0) return false;
  Ensure(i);
  for (;;) {
    if (FAbort != 0) return false;
    if (i == FCurrentSlot) return true;
    i = WrapSlot(Forward ? i + 1 : i - 1);
    Ensure(i);
  }
}

bool TCashearray::IdleFillStep(bool Forward) {
  if (FAbort != 0 || S() < 6) return false;
  int32_t i = Forward ? FSecondSlot : WrapSlot(FCurrentSlot - 1);
  if (i < 0) return false;
  for (int32_t k = 0; k < S(); ++k, i = WrapSlot(Forward ? i + 1 : i - 1))
    if (At(i).IsUnloaded()) {
      At(i).Load();
      return true;
    }
  return false;
}
