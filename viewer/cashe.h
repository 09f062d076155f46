// The page cache of the viewer: the decoded bitmaps of up to six pages
// around the current page, kept in a ring that turns with the pages and
// decodes missing pages on first use or in idle time.
//
// Ring layout (N pages, S = Min(N, 6) slots, current page c in slot s):
//   N = 1        one slot holding page 0; no second slot
//   N = 2 .. 6   slot s + k holds page c + k (every page has one slot)
//   N >= 7       slots s - 2 .. s + 3 hold pages c - 2 .. c + 3
// Page and slot numbers wrap. The second slot (the page after the current
// one, the left page of a spread) is s + 1.
//
// Decoded bitmaps are never changed after the decode, so slots, saved copies
// and the views made from them share one bitmap instead of copying it. A page
// that nobody holds any more hands its pixel store back for the next page
// of the same size (platform/codecs/raster.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"

// A page decoded as a slot decodes it: the bitmap (an empty one for a
// failed page), the reason it failed ("" when it did not) and, for a page of
// a plug-in format, the plug-in's result code.
struct TDecodedPage {
  std::string FileName;
  std::shared_ptr<const TBitmap> Bitmap;
  std::string Error;
  int32_t PluginCode = 0;
};
// Decodes FileName through the picture-format registry. A file that cannot
// be decoded (damaged, of an extension no class reads any more, too large
// for the memory left) or that decodes to an empty picture gives an empty
// bitmap and the reason; the plug-in code left by earlier decodes is
// dropped first.
TDecodedPage DecodePage(const std::string& FileName);

// What a jump decodes at once: the current and the second page, the current
// page alone, or nothing (each page is decoded at its first use).
enum class TJumpDecode { CurrentAndSecond, Current, None };

// One slot of the ring.
class TCashe {
 public:
  TCashe();

  // Names another page. With Force false and the same file name nothing
  // changes (not even the index); otherwise the bitmap is dropped and the
  // slot is unloaded.
  void SetFile(int32_t Index, const std::string& FileName, bool Force);
  // Decodes the file (DecodePage); the slot keeps the decoder's own bitmap
  // (taken over, not copied). False with no file name. A failed page gives
  // a loaded slot with an empty bitmap and the reason in Error(), so it is
  // not decoded again at each idle pass or turn; the result is true
  // whenever the slot is loaded.
  bool Load();
  // Loads the slot with Page, decoded elsewhere, when the slot is unloaded
  // and names Page's file (true); otherwise nothing changes.
  bool Take(const TDecodedPage& Page);
  // The page's size without decoding it: the bitmap's when loaded, else the
  // file header's when the file's class reads its header (kept until the
  // slot names another file). False when neither tells.
  bool KnownSize(TPoint& Size);
  void Clear();
  // Takes everything of Other (its bitmap only when Other is loaded).
  void CopyFrom(const TCashe& Other);
  // Takes Other's bitmap when Other is loaded with the same file name (true);
  // otherwise drops this slot's bitmap (false).
  bool TakeFrom(const TCashe& Other);
  // Target := a copy of the page when loaded; otherwise Target is untouched.
  void GetBitmap(TBitmap& Target) const;
  // The shared decoded page (empty bitmap while unloaded).
  const std::shared_ptr<const TBitmap>& SharedBitmap() const { return FBitmap; }

  bool IsUnloaded() const { return FUnloaded != 0; }
  const std::string& GetFileName() const { return FFileName; }
  int32_t Index() const { return FIndex; }
  const std::string& Error() const { return FError; }

 private:
  void Drop();

  std::shared_ptr<const TBitmap> FBitmap;
  int32_t FIndex = 0;
  std::string FFileName;
  uint8_t FUnloaded = 1;
  std::string FError;
  // The header's size of FFileName once read (FHeaderRead).
  bool FHeaderRead = false;
  bool FHeaderKnown = false;
  TPoint FHeaderSize{0, 0};
};

class TCashearray {
 public:
  TCashearray() = default;

  // Empties the page list and frees every slot.
  void Clear();
  // Rebuilds the ring around Start and decodes every slot. Pages must not be
  // empty and Start must be one of its indices.
  void Fill(const std::vector<std::string>& Pages, int32_t Start);
  // The same ring with nothing decoded: each slot is decoded at its first
  // use or by FillStep.
  void Arrange(const std::vector<std::string>& Pages, int32_t Start);
  // Decodes the first unloaded slot in the order in which Fill decodes
  // them (true), whatever the size of the ring; false when every slot is
  // loaded or FAbort is set.
  bool FillStep();
  // An unloaded slot of Page's file takes Page instead of decoding it.
  bool Offer(const TDecodedPage& Page);
  // Turn the ring one page (Once) or two pages; nothing is decoded.
  void StepForward(bool Once);
  void StepBackward(bool Once);
  // Re-centres the ring on Index, keeping the decoded pages that stay in it;
  // decodes at most the current and the second page, as Decode says (the
  // pages it leaves are decoded at their first use or in idle time).
  void Jump(int32_t Index, TJumpDecode Decode = TJumpDecode::CurrentAndSecond);
  // The slot holding page Index (the last match), -1 when none.
  int32_t FindSlot(int32_t Index) const;
  bool AnyUnloaded() const;

  // Copies of the current, second or given slot's page, decoding it first
  // when needed. GetSlotBitmap leaves Target alone for a slot that does not
  // exist.
  void GetCurrentBitmap(TBitmap& Target);
  void GetSecondBitmap(TBitmap& Target);
  void GetSlotBitmap(int32_t Slot, TBitmap& Target);
  // The same pages shared (no copy); nullptr for a slot that does not exist.
  std::shared_ptr<const TBitmap> CurrentBitmap();
  std::shared_ptr<const TBitmap> SecondBitmap();
  std::shared_ptr<const TBitmap> SlotBitmap(int32_t Slot);

  // Page sizes (X width, Y height), decoding when needed. PageSize gives
  // (0, 0) and decodes nothing for a page outside the ring.
  TPoint PageSize(int32_t Index);
  TPoint CurrentPageSize();
  TPoint SecondPageSize();
  // PageSize without decoding where the page's file header tells the size
  // (FromHeader then true): the decoded size when the slot is loaded, else
  // the header's, else the page is decoded. A header can promise a size
  // that the decode then does not give (a damaged or cut file).
  TPoint KnownPageSize(int32_t Index, bool& FromHeader);
  // The decode error of page Index when its slot holds one ("" otherwise).
  std::string PageError(int32_t Index) const;

  // Decodes the unloaded slots, walking the ring in the direction of travel
  // from the page ahead; stops after the slot in hand when FAbort is set.
  // True when the walk got round to the current slot.
  bool IdleFill(bool Forward);
  // One step of the same walk: decodes the first unloaded slot along it and
  // gives true, or false when there is none, the ring has fewer than six
  // slots or FAbort is set.
  bool IdleFillStep(bool Forward);

  int32_t CurrentSlot() const { return FCurrentSlot; }
  int32_t SecondSlot() const { return FSecondSlot; }
  int32_t CurrentIndex() const { return FCurrentIndex; }
  int32_t SlotCount() const { return static_cast<int32_t>(FSlots.size()); }
  const TCashe& Slot(int32_t I) const { return *FSlots[static_cast<size_t>(I)]; }
  const std::vector<std::string>& Pages() const { return FList; }

  // Set by the main window for the whole of every page operation.
  uint8_t FAbort = 1;

 private:
  int32_t N() const { return static_cast<int32_t>(FList.size()); }
  int32_t S() const { return static_cast<int32_t>(FSlots.size()); }
  int32_t WrapPage(int64_t I) const;
  int32_t WrapSlot(int64_t I) const;
  void Assign(int32_t Slot, int32_t Page, bool Force);
  void Ensure(int32_t Slot);
  TCashe& At(int32_t Slot) { return *FSlots[static_cast<size_t>(Slot)]; }
  void ForwardPass();
  void BackwardPass();
  // The slots in the order in which Fill decodes them.
  std::vector<int32_t> FillOrder() const;

  std::vector<std::string> FList;
  std::vector<std::unique_ptr<TCashe>> FSlots;
  int32_t FCurrentIndex = -1;
  int32_t FSecondSlot = -1;
  int32_t FCurrentSlot = -1;
};
