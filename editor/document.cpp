// The editor's document: undo ring, reload, progress callback and the frame
// of the effect runner around the routines of its kind table.
#include "editor/document.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/errors.h"

namespace {

const char* const kBusyText = "　処理中・・・・・・";
const char* const kDoneText = "　処理完了";
const char* const kUndoneText = "　アンドゥ 完了";
const char* const kReloadedText = "　リロード完了";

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

// The rows of the tone table: each passes the work bitmap, its amount, the
// range and the progress callback in the routine's own parameter order.
std::vector<TEffectKind> MakeToneKinds() {
  using A = TEffectArgs;
  return {
      {2, [](A& a) { AdjustContrast(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {3, [](A& a) { AdjustContrast(a.Work, -a.Strength.s, a.Range, a.Progress); }},
      // 3s in extended precision: 30, 21 or 15 per cent.
      {4, [](A& a) { MatrixSaturation(a.Work, a.Range, a.Progress, static_cast<long double>(3 * a.Strength.s)); }},
      {5, [](A& a) { MatrixSaturation(a.Work, a.Range, a.Progress, static_cast<long double>(-3 * a.Strength.s)); }},
      {6, [](A& a) { AdjustBrightness(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {7, [](A& a) { AdjustBrightness(a.Work, -a.Strength.s, a.Range, a.Progress); }},
      // 1 + g and 1 - g are formed in single precision (1.3f, not 1.3).
      {9, [](A& a) { AdjustGamma(a.Work, a.Range, a.Progress, static_cast<float>(1.0f + a.Strength.g)); }},
      {10, [](A& a) { AdjustGamma(a.Work, a.Range, a.Progress, static_cast<float>(1.0f - a.Strength.g)); }},
      {11, [](A& a) { AdjustLightness(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {12, [](A& a) { AdjustLightness(a.Work, -a.Strength.s, a.Range, a.Progress); }},
      {13, [](A& a) { HighlightContrast(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {14, [](A& a) { ShadowContrast(a.Work, a.Strength.s, a.Range, a.Progress); }},
      {57, [](A& a) { SwapChannels(a.Work, 0, a.Range, a.Progress); }},  // red and green
      {58, [](A& a) { SwapChannels(a.Work, 1, a.Range, a.Progress); }},  // red and blue
      {59, [](A& a) { SwapChannels(a.Work, 2, a.Range, a.Progress); }},  // green and blue
  };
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

const std::vector<TEffectKind>& ToneEffectKinds() {
  static const std::vector<TEffectKind> kinds = MakeToneKinds();
  return kinds;
}

TDocumentBusy::TDocumentBusy(TEditorDocument& Doc) : FDoc(Doc) { ++FDoc.FBusy; }
TDocumentBusy::~TDocumentBusy() { --FDoc.FBusy; }

TEditorDocument::TEditorDocument(TEditorView& View) : EffectKinds(ToneEffectKinds()), FView(View) {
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
  auto image = std::make_unique<TBitmap>();
  image->Assign(Graphic.get());
  image->SetPixelFormat(pf24bit);
  backImage.SetGraphic(std::move(Graphic));
  FImage = std::move(image);
  // A band being dragged had its frame in the old pixels, which are gone.
  FDragging = false;
  ClearSelection();
  ClearUndo();
  SetFramePen();
  FView.RepaintPicture();
}

void TEditorDocument::AssignDocument(TPicture&& Loaded) {
  if (!Loaded.Graphic()) throw EInvalidGraphic("No picture");
  auto image = std::make_unique<TBitmap>();
  image->Assign(Loaded.Graphic());
  image->SetPixelFormat(pf24bit);
  if (image->Empty()) throw EInvalidGraphic("The picture is empty");
  backImage = std::move(Loaded);
  FImage = std::move(image);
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

void TEditorDocument::PushUndo() { PushUndoKeepingOldest(); }

// The snapshot is written into a stream of its own before the ring moves,
// so a push that runs out of memory leaves the ring and the modified flag
// as they were.
std::unique_ptr<TMemoryStream> TEditorDocument::PushUndoKeepingOldest() {
  auto snapshot = std::make_unique<TMemoryStream>();
  if (FImage) FImage->SaveToStream(*snapshot);
  std::unique_ptr<TMemoryStream> oldest;
  if (FUndoTop < UndoSlots - 1) {
    ++FUndoTop;
  } else {
    // Full ring: every snapshot moves down one slot and the oldest is lost.
    // Moving the stream objects leaves the same bytes in the same slots as
    // copying each stream into the one below would.
    std::rotate(FUndoStreams.begin(), FUndoStreams.begin() + 1, FUndoStreams.end());
    oldest = std::move(FUndoStreams[FUndoTop]);
  }
  FUndoStreams[FUndoTop] = std::move(snapshot);
  Modified = true;
  FView.SetUndoEnabled(true);
  return oldest;
}

TUndoPush::TUndoPush(TEditorDocument& Doc) : FDoc(&Doc), FWasModified(Doc.Modified) {
  FOldest = Doc.PushUndoKeepingOldest();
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
  if (!FImage) FImage = std::make_unique<TBitmap>();
  if (FHasSelection) {
    FHasSelection = false;
    DrawSelectionFrame(FBandAnchor, FBandCorner);
    FSelRect = Rect(0, 0, 0, 0);
  }
  TMemoryStream& slot = *FUndoStreams[FUndoTop];
  slot.SetPosition(0);
  FImage->LoadFromStream(slot);
  SetFramePen();
  FView.RepaintPicture();
  slot.Clear();
  --FUndoTop;
  if (FUndoTop < 0) {
    FUndoTop = -1;
    FView.SetUndoEnabled(false);
    Modified = false;
  }
  FView.SetStatusText(1, kUndoneText);
}

void TEditorDocument::ClearUndo() {
  for (int32_t i = 0; i <= FUndoTop && i < UndoSlots; ++i) FUndoStreams[i]->Clear();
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
  FImage->Assign(backImage.Graphic());
  FImage->SetPixelFormat(pf24bit);
  SetFramePen();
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

void TEditorDocument::ApplyEffect(int32_t Kind) {
  // A second command arriving through the messages a progress report
  // processes is refused here, as are pictures too small for the 3 x 3
  // neighbourhoods of the filters.
  if (!FImage || FImage->Height() < 3 || FImage->Width() < 3 || Locked()) return;

  bool hadSelection = FHasSelection;
  TPoint anchor = FBandAnchor;
  TPoint corner = FBandCorner;
  const TEffectStrength strength = EffectStrength(FView.StrengthIndex());
  const bool whole = IsWholePictureKind(Kind);

  FView.SetStatusText(1, kBusyText);
  // The hold starts before the first progress report: that report already
  // processes pending messages, and a command run there would change the
  // selection remembered above.
  TDocumentBusy busy(*this);
  std::optional<TUndoPush> snapshot;
  // Lack of memory anywhere in the run takes it back: the picture is
  // replaced only by the last step, so it is still the one the run began
  // with; its frame is drawn again and the snapshot taken out of the ring.
  auto takeBack = [&] {
    FView.HideProgressBar();
    if (snapshot) snapshot->TakeBack();
    if (hadSelection) DrawSelectionFrame(FBandAnchor, FBandCorner);
    FView.RepaintPicture();
    FView.SetStatusText(1, "");
  };
  try {
    ReportProgress(0, 100, 0);
    if (hadSelection) EraseSelectionFrame();
    snapshot.emplace(*this);

    TBitmap work;
    work.SetPixelFormat(pf24bit);
    if (hadSelection && !whole) {
      const TRect sel = SelectionOnPicture();
      work.SetSize(sel.Right - sel.Left, sel.Bottom - sel.Top);
      CopyBlock(work, 0, 0, *FImage, sel.Left, sel.Top, work.Width(), work.Height());
    } else {
      work.Assign(FImage.get());
    }
    work.SetPixelFormat(pf24bit);
    ReportProgress(10, 100, 0);

    for (const TEffectKind& row : EffectKinds) {
      if (row.Kind != Kind) continue;
      TEffectArgs args{*this, work, strength, ApplyRange, ProgressCallback(), hadSelection, anchor, corner};
      row.Run(args);
      break;
    }
    ReportProgress(90, 100, 0);

    if (hadSelection) {
      if (!whole) {
        const TRect sel = SelectionOnPicture();
        CopyBlock(*FImage, sel.Left, sel.Top, work, 0, 0, std::min(work.Width(), sel.Right - sel.Left),
                  std::min(work.Height(), sel.Bottom - sel.Top));
      }
      DrawSelectionFrame(anchor, corner);
      FBandAnchor = anchor;
      FBandCorner = corner;
    } else {
      FImage->Assign(&work);
      SetFramePen();
    }
    FView.RepaintPicture();
    ReportProgress(100, 100, 0);
  } catch (const std::bad_alloc&) {
    takeBack();
    throw EOutOfMemory();
  } catch (const EOutOfMemory&) {
    takeBack();
    throw;
  } catch (...) {
    FView.HideProgressBar();
    throw;
  }
  FView.HideProgressBar();
  FView.SetStatusText(1, kDoneText);
}
