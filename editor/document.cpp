// The editor's document: undo ring, reload, progress callback and the frame
// of the effect runner around the routines of its kind table.
#include "editor/document.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/codecs/raster.h"
#include "platform/errors.h"

namespace {

const char* const kBusyText = "　処理中・・・・・・";
const char* const kDoneText = "　処理完了";
const char* const kUndoneText = "　アンドゥ 完了";
const char* const kReloadedText = "　リロード完了";
// File header and info header of a 24-bit BMP image: the part of an undo
// snapshot before its rows.
constexpr int64_t kBmpHeaderBytes = 14 + 40;

// Copies the Width x Height block at (SrcX, SrcY) of Source to (DstX, DstY) of
// Target. Both rectangles lie inside their bitmaps. 24-bit to 24-bit is a
// plain row copy; anything else goes through the platform's rectangle copy,
// which for equal sizes copies pixel for pixel too.
void CopyBlock(TBitmap& Target, int32_t DstX, int32_t DstY, const TBitmap& Source, int32_t SrcX, int32_t SrcY,
               int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return;
  if (Target.PixelFormat() != pf24bit || Source.PixelFormat() != pf24bit) {
    StretchBitmap(Target, Bounds(DstX, DstY, Width, Height), Source, Bounds(SrcX, SrcY, Width, Height));
    return;
  }
  const size_t bytes = static_cast<size_t>(Width) * 3;
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* from = Source.ScanLine(SrcY + y) + static_cast<size_t>(SrcX) * 3;
    uint8_t* to = Target.ScanLine(DstY + y) + static_cast<size_t>(DstX) * 3;
    std::memcpy(to, from, bytes);
  }
}

// The size of a snapshot as WriteSnapshot writes a 24-bit picture: the
// 54-byte head of a 24-bit BMP without compression or colour table, then
// the rows, bottom-up, each padded to 4 bytes. False for anything else.
bool Snapshot24Size(TMemoryStream& Slot, int32_t& Width, int32_t& Height) {
  if (Slot.Size() < kBmpHeaderBytes) return false;
  const uint8_t* p = Slot.Memory();
  const auto u16 = [p](int o) { return uint32_t{p[o]} | uint32_t{p[o + 1]} << 8; };
  const auto u32 = [&u16](int o) { return u16(o) | u16(o + 2) << 16; };
  if (p[0] != 'B' || p[1] != 'M' || u32(10) != kBmpHeaderBytes || u32(14) != 40 || u16(26) != 1 || u16(28) != 24 ||
      u32(30) != 0 || u32(46) != 0)
    return false;
  const auto w = static_cast<int32_t>(u32(18)), h = static_cast<int32_t>(u32(22));
  if (w <= 0 || h <= 0) return false;
  const int64_t rowBytes = (int64_t{w} * 3 + 3) / 4 * 4;
  if (kBmpHeaderBytes + rowBytes * h != Slot.Size()) return false;
  Width = w;
  Height = h;
  return true;
}

// The 24-bit bitmap a graphic keeps its picture in, or nullptr.
TBitmap* Bitmap24Of(TGraphic* Graphic) {
  TBitmap* b = dynamic_cast<TBitmap*>(Graphic);
  if (auto* raster = dynamic_cast<TRasterGraphic*>(Graphic)) b = &raster->Bitmap();
  return b && b->PixelFormat() == pf24bit && b->Palette() == 0 ? b : nullptr;
}

// A 24-bit copy of Graphic for the working bitmap. A picture that already
// is 24-bit is copied row by row into a spare store (an earlier picture's),
// which spares the first touch of fresh memory; others go through the
// platform's assignment and format change.
std::unique_ptr<TBitmap> WorkingCopy(TGraphic* Graphic) {
  if (TBitmap* b = Bitmap24Of(Graphic); b && !b->Empty()) {
    auto copy = SpareBitmap(b->Width(), b->Height());
    CopyBlock(*copy, 0, 0, *b, 0, 0, b->Width(), b->Height());
    return copy;
  }
  auto image = std::make_unique<TBitmap>();
  image->Assign(Graphic);
  image->SetPixelFormat(pf24bit);
  return image;
}

// A graphic that is being let go gives its pixel store to the spares, for
// the next picture of its size (a decoder's or a working copy's).
void RetireGraphic(TGraphic* Graphic) {
  if (TBitmap* b = Bitmap24Of(Graphic)) {
    auto store = std::make_unique<TBitmap>();
    store->TakeOver(*b);
    HandBackBitmap(std::move(store));
  }
}

}  // namespace

TProgressPlacement ProgressBarPlacement(const TProgressHost& Host) {
  TProgressPlacement p;
  p.Top = Host.ScrollBoxHeight - (Host.HorzScrollBarVisible ? 38 : 24);
  p.Left = Host.FormWidth / 2;
  p.Width = Host.FormWidth / 2 - 50;
  return p;
}

TEffectStrength EffectStrength(int32_t Index) {
  switch (Index) {
    case 1:
      return {7, 0.2f, 2, 0.022f};
    case 2:
      return {5, 0.1f, 1, 0.015f};
    default:
      return {10, 0.3f, 3, 0.03f};
  }
}

bool IsWholePictureKind(int32_t Kind) {
  static constexpr int32_t kWhole[] = {29, 30, 31, 32, 33, 34, 35, 54};
  return std::find(std::begin(kWhole), std::end(kWhole), Kind) != std::end(kWhole);
}

TDocumentBusy::TDocumentBusy(TEditorDocument& Doc) : FDoc(Doc) { ++FDoc.FBusy; }
TDocumentBusy::~TDocumentBusy() { --FDoc.FBusy; }

TEditorDocument::TEditorDocument(TEditorView& View) : EffectKinds(EffectKindTable()), CodedKinds(CodedKindTable()), FView(View) {
  for (auto& slot : FUndoStreams) slot = std::make_unique<TMemoryStream>();
}

void TEditorDocument::SetFramePen() {
  if (!FImage) return;
  TPen& pen = FImage->Canvas().Pen();
  pen.Style = psDot;
  pen.Mode = pmNotXor;
}

void TEditorDocument::AssignDocument(std::unique_ptr<TGraphic> Graphic) {
  if (!Graphic) throw EInvalidGraphic("No picture");
  TGraphic* graphic = Graphic.get();
  TakeDocument(graphic, false, [&] { backImage.SetGraphic(std::move(Graphic)); });
}

void TEditorDocument::AssignDocument(TPicture&& Loaded) {
  if (!Loaded.Graphic()) throw EInvalidGraphic("No picture");
  TakeDocument(Loaded.Graphic(), true, [&] { backImage = std::move(Loaded); });
}

template <typename TInstall>
void TEditorDocument::TakeDocument(TGraphic* Graphic, bool RefuseEmpty, TInstall&& Install) {
  TBitmap* decoded = Bitmap24Of(Graphic);
  if (!decoded || decoded->Empty()) {
    auto image = WorkingCopy(Graphic);
    if (RefuseEmpty && image->Empty()) throw EInvalidGraphic("The picture is empty");
    RetireGraphic(backImage.Graphic());
    Install();
    TakeWorkingBitmap(std::move(image));
    FView.ShowNewPicture();
    return;
  }
  // The only step that can fail comes before any change.
  std::unique_ptr<TBitmap> kept = SpareBitmap(decoded->Width(), decoded->Height());
  auto image = std::make_unique<TBitmap>();
  image->TakeOver(*decoded);
  RetireGraphic(backImage.Graphic());
  Install();
  const TBitmap& shown = *image;
  TakeWorkingBitmap(std::move(image));
  // The graphic (decoded, the same object in backImage now) gets its copy
  // of the picture however the showing ends.
  struct TKeepCopy {
    TBitmap& Kept;
    TBitmap& Graphic;
    const TBitmap& Shown;
    ~TKeepCopy() {
      CopyBlock(Kept, 0, 0, Shown, 0, 0, Shown.Width(), Shown.Height());
      Graphic.TakeOver(Kept);
    }
  };
  TKeepCopy keep{*kept, *decoded, shown};
  FView.ShowNewPicture();
}

void TEditorDocument::TakeWorkingBitmap(std::unique_ptr<TBitmap> Image) {
  HandBackBitmap(std::move(FImage));
  FImage = std::move(Image);
  // A band being dragged had its frame in the old pixels, which are gone.
  FDragging = false;
  ClearSelection();
  ClearUndo();
  SetFramePen();
  FView.RepaintPicture();
}

void TEditorDocument::CloseDocument() {
  FDragging = false;
  backImage.SetGraphic(nullptr);
  FImage.reset();
  FView.RepaintPicture();
}

// ---------------------------------------------------------------------------
// Selection frame.

void TEditorDocument::DrawSelectionFrame(TPoint Anchor, TPoint Corner) {
  if (!FImage) return;
  SetFramePen();
  FImage->Canvas().Polygon({Anchor, Point(Corner.X, Anchor.Y), Corner, Point(Anchor.X, Corner.Y)});
}

void TEditorDocument::EraseSelectionFrame() {
  if (FHasSelection) DrawSelectionFrame(FBandAnchor, FBandCorner);
}

void TEditorDocument::ClearSelection() {
  FSelRect = Rect(0, 0, 0, 0);
  FHasSelection = false;
  FView.SetSelectionCommandsEnabled(false);
}

void TEditorDocument::SetSelection(TPoint Anchor, TPoint Corner) {
  if (!FImage) return;
  EraseSelectionFrame();
  FBandAnchor = Anchor;
  FBandCorner = Corner;
  DrawSelectionFrame(Anchor, Corner);
  FSelRect = Rect(std::min(Anchor.X, Corner.X), std::min(Anchor.Y, Corner.Y), std::max(Anchor.X, Corner.X) + 1,
                  std::max(Anchor.Y, Corner.Y) + 1);
  FHasSelection = true;
  FView.SetSelectionCommandsEnabled(true);
  FView.RepaintPicture();
}

void TEditorDocument::EndDrag() {
  if (!FDragging) return;
  FDragging = false;
  DrawSelectionFrame(FBandAnchor, FBandCorner);
  FView.RepaintPicture();
}

TRect TEditorDocument::SelectionOnPicture() const {
  TRect r = FSelRect;
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, FImage->Width());
  r.Bottom = std::min(r.Bottom, FImage->Height());
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// ---------------------------------------------------------------------------
// Undo ring.

void TEditorDocument::PushUndo() {
  if (auto oldest = PushUndoKeepingOldest()) KeepSpareUndoStream(std::move(oldest));
}

// Writes the working bitmap's snapshot into Slot. The stream is sized once
// to the snapshot instead of growing step by step.
void TEditorDocument::WriteSnapshot(TMemoryStream& Slot, TBitmap* Picture) {
  if (!Picture) Picture = FImage.get();
  if (!Picture) {
    Slot.Clear();
    return;
  }
  const int64_t expected = kBmpHeaderBytes + int64_t{Picture->RowBytes()} * Picture->Height();
  if (Slot.Size() < expected && expected <= INT32_MAX) Slot.SetSize(static_cast<int32_t>(expected));
  Slot.SetPosition(0);
  Picture->SaveToStream(Slot);
  Slot.SetSize(Slot.Position());
}

// The snapshot is written whole before the ring moves, so a push that runs
// out of memory leaves the ring and the modified flag as they were: a ring
// with room writes into its next slot (empty until now), a full ring into a
// stream of its own, since its oldest snapshot must survive a failed push
// (and, kept by the caller, a failed command).
std::unique_ptr<TMemoryStream> TEditorDocument::PushUndoKeepingOldest(TBitmap* Picture) {
  const bool full = FUndoTop >= UndoSlots - 1;
  std::unique_ptr<TMemoryStream> fresh;
  if (full) {
    fresh = FSpareUndoStream ? std::move(FSpareUndoStream) : std::make_unique<TMemoryStream>();
  } else if (FSpareUndoStream && FUndoStreams[FUndoTop + 1]->Size() == 0) {
    // The empty slot takes the spare stream, whose memory is already there.
    std::swap(FUndoStreams[FUndoTop + 1], FSpareUndoStream);
  }
  TMemoryStream& slot = full ? *fresh : *FUndoStreams[FUndoTop + 1];
  try {
    WriteSnapshot(slot, Picture);
  } catch (...) {
    slot.Clear();
    throw;
  }
  std::unique_ptr<TMemoryStream> oldest;
  if (!full) {
    ++FUndoTop;
  } else {
    // Full ring: every snapshot moves down one slot and the oldest is lost.
    // Moving the stream objects leaves the same bytes in the same slots as
    // copying each stream into the one below would.
    std::rotate(FUndoStreams.begin(), FUndoStreams.begin() + 1, FUndoStreams.end());
    oldest = std::move(FUndoStreams[FUndoTop]);
    FUndoStreams[FUndoTop] = std::move(fresh);
  }
  Modified = true;
  FView.SetUndoEnabled(true);
  return oldest;
}

TUndoPush::TUndoPush(TEditorDocument& Doc, TBitmap* Picture) : FDoc(&Doc), FWasModified(Doc.Modified) {
  FOldest = Doc.PushUndoKeepingOldest(Picture);
}

TUndoPush::~TUndoPush() {
  if (FPushed && FOldest) FDoc->KeepSpareUndoStream(std::move(FOldest));
}

void TEditorDocument::KeepSpareUndoStream(std::unique_ptr<TMemoryStream> Stream) {
  FSpareUndoStream = std::move(Stream);
}

void TUndoPush::TakeBack() {
  if (!FPushed) return;
  FPushed = false;
  FDoc->TakeBackUndo(std::move(FOldest), FWasModified);
}

void TEditorDocument::TakeBackUndo(std::unique_ptr<TMemoryStream> Oldest, bool WasModified) {
  if (FUndoTop < 0) return;
  if (Oldest) {
    // The ring was full: the snapshots move back up and the oldest returns.
    std::rotate(FUndoStreams.rbegin(), FUndoStreams.rbegin() + 1, FUndoStreams.rend());
    FUndoStreams[0] = std::move(Oldest);
  } else {
    FUndoStreams[FUndoTop]->Clear();
    --FUndoTop;
  }
  Modified = WasModified;
  FView.SetUndoEnabled(FUndoTop >= 0);
}

// Refused while an effect works: the runner has already taken its snapshot
// and will place its result into the picture and the selection it started
// from, so a restore in between would be overwritten and leave the ring one
// step out of line with the picture.
void TEditorDocument::Undo() {
  if (Locked()) return;
  if (FUndoTop < 0 || FUndoStreams[FUndoTop]->Size() == 0) return;
  auto emptied = std::make_unique<TMemoryStream>();
  if (!FImage) FImage = std::make_unique<TBitmap>();
  if (FHasSelection) {
    FHasSelection = false;
    DrawSelectionFrame(FBandAnchor, FBandCorner);
    FSelRect = Rect(0, 0, 0, 0);
  }
  TMemoryStream& slot = *FUndoStreams[FUndoTop];
  if (!RestoreSnapshot24(slot)) {
    slot.SetPosition(0);
    FImage->LoadFromStream(slot);
  }
  SetFramePen();
  FView.RepaintPicture();
  // The slot is emptied; its stream, the size of a snapshot, serves the
  // next push.
  KeepSpareUndoStream(std::exchange(FUndoStreams[FUndoTop], std::move(emptied)));
  --FUndoTop;
  if (FUndoTop < 0) {
    FUndoTop = -1;
    FView.SetUndoEnabled(false);
    Modified = false;
  }
  FView.SetStatusText(1, kUndoneText);
}

// A snapshot of a 24-bit picture is copied row by row into the working
// bitmap when that has the snapshot's size, else into a spare store: the
// same pixels, size and format as the platform's stream reader gives,
// without a fresh block for every undo.
bool TEditorDocument::RestoreSnapshot24(TMemoryStream& Slot) {
  int32_t w = 0, h = 0;
  if (!Snapshot24Size(Slot, w, h)) return false;
  std::unique_ptr<TBitmap> spare;
  TBitmap* target = FImage.get();
  if (target->PixelFormat() != pf24bit || target->Palette() != 0 || target->Width() != w || target->Height() != h) {
    spare = SpareBitmap(w, h);
    target = spare.get();
  }
  const size_t used = static_cast<size_t>(w) * 3;
  const size_t rowBytes = static_cast<size_t>(target->RowBytes());
  const uint8_t* rows = Slot.Memory() + kBmpHeaderBytes;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* to = target->ScanLine(y);
    std::memcpy(to, rows + static_cast<size_t>(h - 1 - y) * rowBytes, used);
    if (rowBytes > used) std::memset(to + used, 0, rowBytes - used);
  }
  // A store of another size goes back to the memory kept for blocks of its
  // length (the next resize's result is one).
  if (spare) {
    FImage->TakeOver(*spare);
    SetFramePen();
  }
  return true;
}

void TEditorDocument::ClearUndo() {
  for (int32_t i = 0; i <= FUndoTop && i < UndoSlots; ++i) FUndoStreams[i]->Clear();
  FSpareUndoStream.reset();
  FView.SetUndoEnabled(false);
  FUndoTop = -1;
  Modified = false;
}

// Refused while an effect works, for the same reason as Undo: the runner's
// result would land on the reloaded picture.
void TEditorDocument::Reload() {
  if (Locked()) return;
  if (!HasDocument()) return;
  ClearSelection();
  ClearUndo();
  if (!FImage) FImage = std::make_unique<TBitmap>();
  auto copy = WorkingCopy(backImage.Graphic());
  ReplaceImage(*copy);
  FView.RepaintPicture();
  FView.SetStatusText(1, kReloadedText);
  Modified = false;
}

// ---------------------------------------------------------------------------
// Progress.

int32_t TEditorDocument::ReportProgress(int16_t Position, int16_t Max, int32_t Step) {
  if (Position > Max) return 0;
  if (Step != 0) {
    FView.StepProgress(Step);
  } else if (Position == 0) {
    FView.PlaceProgressBar(ProgressBarPlacement(FView.ProgressHostMetrics()));
    FView.SetProgressPosition(0);
    FView.ShowProgressBar();
  } else if (Position >= 1 && Position <= 100) {
    FView.SetProgressPosition(Position);
  } else {
    return 0;
  }
  FView.RepaintProgressBar();
  FView.ProcessMessages();
  return 0;
}

TProgressCallback TEditorDocument::ProgressCallback() {
  return [this](int16_t Position, int16_t Max, int32_t Step) { return ReportProgress(Position, Max, Step); };
}

// ---------------------------------------------------------------------------
// The runner.

void TEditorDocument::ApplyEffect(int32_t Kind) { RunEffect(Kind, EffectKinds, IsWholePictureKind(Kind), false); }

void TEditorDocument::ApplyCodedEffect(int32_t Kind) { RunEffect(Kind, CodedKinds, false, true); }

void TEditorDocument::ReplaceImage(TBitmap& Result) {
  auto old = std::make_unique<TBitmap>();
  old->TakeOver(*FImage);
  FImage->TakeOver(Result);
  HandBackBitmap(std::move(old));
  SetFramePen();
}

std::unique_ptr<TBitmap> TEditorDocument::WorkCopy(const TRect& Area) {
  if (FImage->PixelFormat() == pf24bit) {
    auto work = SpareBitmap(Area.Right - Area.Left, Area.Bottom - Area.Top);
    CopyBlock(*work, 0, 0, *FImage, Area.Left, Area.Top, work->Width(), work->Height());
    return work;
  }
  auto work = std::make_unique<TBitmap>();
  work->Assign(FImage.get());
  work->SetPixelFormat(pf24bit);
  return work;
}

void TEditorDocument::RunEffect(int32_t Kind, const std::vector<TEffectKind>& Kinds, bool WholeKind,
                                bool CodedProgress) {
  // A second command arriving through the messages a progress report
  // processes is refused here, as are pictures too small for the 3 x 3
  // neighbourhoods of the filters.
  if (!FImage || FImage->Height() < 3 || FImage->Width() < 3 || Locked()) return;

  bool hadSelection = FHasSelection;
  TPoint anchor = FBandAnchor;
  TPoint corner = FBandCorner;
  const TEffectStrength strength = EffectStrength(FView.StrengthIndex());
  const bool surround = FView.HoseiChecked();

  FView.SetStatusText(1, kBusyText);
  // The hold starts before the first progress report: that report already
  // processes pending messages, and a command run there would change the
  // selection remembered above.
  TDocumentBusy busy(*this);
  std::optional<TUndoPush> snapshot;
  // Lack of memory anywhere in the run takes it back: the picture is
  // replaced only by the last step, so it is still the one the run began
  // with; its frame is drawn again and the snapshot taken out of the ring.
  // The picture as it was, once a result without a selection has replaced
  // it and until its snapshot is taken.
  std::unique_ptr<TBitmap> before;
  auto putBack = [&] {
    if (!before) return;
    FImage->TakeOver(*before);
    SetFramePen();
    before.reset();
  };
  auto takeBack = [&] {
    FView.HideProgressBar();
    putBack();
    if (snapshot) snapshot->TakeBack();
    if (hadSelection) DrawSelectionFrame(FBandAnchor, FBandCorner);
    FView.RepaintPicture();
    FView.SetStatusText(1, "");
  };
  try {
    ReportProgress(0, 100, 0);
    // With a selection the result may go back into the picture's own
    // pixels, so the snapshot comes first. Without one the result replaces
    // the whole picture and the old pixels stay as they are until then: the
    // snapshot is taken from them once the result is on the screen.
    if (hadSelection) {
      EraseSelectionFrame();
      snapshot.emplace(*this);
    }

    // The work bitmap: the selection's pixels, or the whole picture. Its
    // store comes from the spares (the picture's own old store after an
    // earlier command), so the copy does not first fault in fresh memory.
    std::unique_ptr<TBitmap> work = WorkCopy(hadSelection && !WholeKind ? SelectionOnPicture()
                                                                        : Rect(0, 0, FImage->Width(), FImage->Height()));
    if (CodedProgress)
      ReportProgress(0, 100, 10);
    else
      ReportProgress(10, 100, 0);

    TEffectArgs args{*this, *work, strength, ApplyRange, ProgressCallback(), hadSelection, anchor, corner};
    args.Surround = surround;
    for (const TEffectKind& row : Kinds) {
      if (row.Kind != Kind) continue;
      row.Run(args);
      break;
    }
    ReportProgress(90, 100, 0);

    if (hadSelection) {
      if (args.ReplacesPicture) {
        ReplaceImage(*work);
      } else if (!WholeKind) {
        const TRect sel = SelectionOnPicture();
        CopyBlock(*FImage, sel.Left, sel.Top, *work, 0, 0, std::min(work->Width(), sel.Right - sel.Left),
                  std::min(work->Height(), sel.Bottom - sel.Top));
        HandBackBitmap(std::move(work));
      }
      DrawSelectionFrame(anchor, corner);
      FBandAnchor = anchor;
      FBandCorner = corner;
    } else if (snapshot) {
      // A kind that ended the selection: its snapshot was taken first.
      ReplaceImage(*work);
    } else {
      before = std::make_unique<TBitmap>();
      before->TakeOver(*FImage);
      FImage->TakeOver(*work);
      SetFramePen();
    }
    FView.RepaintPicture();
    ReportProgress(100, 100, 0);
    if (before) {
      snapshot.emplace(*this, before.get());
      HandBackBitmap(std::move(before));
    }
  } catch (const std::bad_alloc&) {
    takeBack();
    throw EOutOfMemory();
  } catch (const EOutOfMemory&) {
    takeBack();
    throw;
  } catch (...) {
    FView.HideProgressBar();
    // An error ends the program; the ring keeps the snapshot of the picture
    // the command began with, as when it is taken first.
    putBack();
    if (!snapshot) {
      try {
        snapshot.emplace(*this);
      } catch (...) {
      }
    }
    throw;
  }
  FView.HideProgressBar();
  FView.SetStatusText(1, kDoneText);
}
