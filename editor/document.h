// The editor's document: the picture as loaded, the 24-bit working bitmap,
// the selection drawn into it, the ten-slot undo ring, reload, the progress
// callback and the effect runner. No widgets: the main window is reached
// through TEditorView, so the whole document runs under a fake view in tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"
#include "platform/types.h"

// Where the progress bar goes, from the sizes of the window around it.
struct TProgressHost {
  int32_t ScrollBoxHeight = 0;      // outer height of the scroll box holding the bar
  bool HorzScrollBarVisible = false;  // the scroll box shows its horizontal bar
  int32_t FormWidth = 0;            // outer width of the main window
};

struct TProgressPlacement {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  friend bool operator==(const TProgressPlacement&, const TProgressPlacement&) = default;
};

// The bar sits in the right half of the window, just above the scroll box's
// bottom edge, or above its horizontal scroll bar when that is shown:
//   top   = box height - 38 (bar visible) or - 24
//   left  = window width div 2
//   width = window width div 2 - 50
TProgressPlacement ProgressBarPlacement(const TProgressHost& Host);

// What the document needs of the main window.
class TEditorView {
 public:
  virtual ~TEditorView() = default;
  // Panel 0 shows hints, panel 1 the status texts.
  virtual void SetStatusText(int32_t Panel, const std::string& Text) = 0;
  // undoitem and undobtn together.
  virtual void SetUndoEnabled(bool Enabled) = 0;
  // The commands that need a selection.
  virtual void SetSelectionCommandsEnabled(bool Enabled) = 0;
  // The working bitmap changed (content or size): show it again.
  virtual void RepaintPicture() = 0;
  // The working bitmap is a new document's picture: show it now, from its
  // top-left corner, before the document goes on. A repaint by default.
  virtual void ShowNewPicture() { RepaintPicture(); }
  // Item index of the strength box (0 "大", 1 "中", 2 "小").
  virtual int32_t StrengthIndex() = 0;
  // The check box "補正" (hosei): the selection stretch also bends the
  // picture around the selection.
  virtual bool HoseiChecked() { return true; }

  // The progress bar (range 0..100).
  virtual TProgressHost ProgressHostMetrics() = 0;
  virtual void PlaceProgressBar(const TProgressPlacement& Placement) = 0;
  virtual void SetProgressPosition(int32_t Position) = 0;
  // Moves the bar by Step, kept inside 0..100.
  virtual void StepProgress(int32_t Step) = 0;
  virtual void ShowProgressBar() = 0;
  virtual void HideProgressBar() = 0;
  virtual void RepaintProgressBar() = 0;
  // Lets the window system handle every pending message.
  virtual void ProcessMessages() = 0;
};

// Arguments the runners derive from the strength box's index.
struct TEffectStrength {
  int32_t s;  // strength 10, 7, 5
  float g;    // gamma step 0.3, 0.2, 0.1
  int32_t r;  // radius 3, 2, 1
  float c;    // clip fraction 0.03, 0.022, 0.015
};
// Index 0, 1, 2 as listed; any other index (the box can only lose its
// choice through a bad settings value) counts as 0, the strongest.
TEffectStrength EffectStrength(int32_t Index);

// Kinds that work on the whole picture even when a selection exists.
bool IsWholePictureKind(int32_t Kind);

class TEditorDocument;

// The document guard. Progress reports let the event loop run, so a user's
// command can arrive while a long job (an effect, the snow or rain pattern,
// a resize, a batch run) is halfway through the picture. Such a job holds
// the document for its whole run with a TDocumentBusy on the stack:
//
//   void Tresizeform::OKClick() {
//     TEditorDocument& doc = Form1->Document;
//     if (doc.Locked()) return;        // another job works, or a band is dragged
//     TDocumentBusy busy(doc);         // held until the scope ends, errors included
//     doc.PushUndo();
//     ... resample, reporting progress ...
//   }
//
// While any hold lives, every command that reads or replaces the picture,
// its file, the selection or the undo ring refuses at once, without a
// message: both runners and the pattern, Undo, Reload, Open and the recent
// files, Clear, Save and Save as, the mouse on the picture, and the window's
// close. A window that adds such a command tests the same guard first:
// Locked() for a command that works on the pixels as they stand (a band
// being dragged has its frame in them), Busy() for one that replaces the
// whole document, which then calls EndDrag() before it starts. Holds nest;
// the document is free again when the last one ends.
class TDocumentBusy {
 public:
  explicit TDocumentBusy(TEditorDocument& Doc);
  ~TDocumentBusy();
  TDocumentBusy(const TDocumentBusy&) = delete;
  TDocumentBusy& operator=(const TDocumentBusy&) = delete;

 private:
  TEditorDocument& FDoc;
};

// What one run of a runner hands to a kind's routine. The routine works on
// Work (the selection's pixels, or the whole picture for the whole-picture
// kinds and when there is no selection). A kind that ends the selection calls
// ClearSelection and resets HadSelection, so the result replaces the whole
// picture; a kind that moves the frame changes Anchor and Corner; a
// whole-picture kind that keeps the selection sets ReplacesPicture, so its
// result replaces the picture and the frame is drawn again around it.
struct TEffectArgs {
  TEditorDocument& Doc;
  TBitmap& Work;
  TEffectStrength Strength;
  uint8_t Range;
  TProgressCallback Progress;
  bool& HadSelection;
  TPoint& Anchor;
  TPoint& Corner;
  bool Surround = true;  // the check box "補正"
  bool ReplacesPicture = false;
};

using TEffectRoutine = std::function<void(TEffectArgs&)>;

// One row of the runner's table: the routine of a kind.
struct TEffectKind {
  int32_t Kind;
  TEffectRoutine Run;
};

// The kinds of ApplyEffect (0 to 68) and of ApplyCodedEffect (0 to 21, the
// 3 x 3 engine and the colour emphasis).
const std::vector<TEffectKind>& EffectKindTable();
const std::vector<TEffectKind>& CodedKindTable();

class TEditorDocument {
 public:
  static constexpr int32_t UndoSlots = 10;

  explicit TEditorDocument(TEditorView& View);
  TEditorDocument(const TEditorDocument&) = delete;
  TEditorDocument& operator=(const TEditorDocument&) = delete;

  TEditorView& View() { return FView; }

  // --- the picture --------------------------------------------------------
  // The file as loaded (any graphic class); the source of Reload. A document
  // exists exactly when it holds a graphic. Effects never change it.
  TPicture backImage;
  // The working bitmap, shown 1:1 in the window; nullptr without a picture.
  TBitmap* Image() { return FImage.get(); }
  bool HasDocument() const { return backImage.Graphic() != nullptr; }

  // Makes Graphic the document: backImage takes it, the working bitmap
  // becomes a 24-bit copy, the selection and the undo ring are emptied.
  // A 24-bit picture hands its own pixels to the working bitmap, which is
  // shown at once (ShowNewPicture); backImage gets its copy of them after
  // that, into a store had before anything changed, so the new picture is
  // on the screen one copy of it sooner.
  void AssignDocument(std::unique_ptr<TGraphic> Graphic);
  // The same for a picture already loaded (a file read through the
  // picture-format registry). Nothing changes when the picture is empty or
  // cannot be turned into a bitmap: the error is raised first.
  void AssignDocument(TPicture&& Loaded);
  // Ends the document: no picture, no working bitmap. The selection and the
  // undo ring are the caller's.
  void CloseDocument();

  // --- the selection ------------------------------------------------------
  // Left and Top inclusive, Right and Bottom exclusive; (0, 0, 0, 0) for none.
  TRect FSelRect{0, 0, 0, 0};
  // A selection exists and its frame is drawn in the working bitmap.
  bool FHasSelection = false;
  // Two opposite corners of the drawn frame, in picture coordinates.
  TPoint FBandAnchor{0, 0};
  TPoint FBandCorner{0, 0};

  // Draws the frame through Anchor and Corner: a closed dotted polygon in
  // the not-XOR mix with the white brush, so the inside keeps its pixels and
  // a second drawing of the same frame restores every pixel.
  void DrawSelectionFrame(TPoint Anchor, TPoint Corner);
  // Removes the drawn frame from the pixels; the selection stays.
  void EraseSelectionFrame();
  // Forgets the selection without touching the pixels (callers erase the
  // frame first when it is drawn).
  void ClearSelection();
  // The state a finished rubber-band drag leaves: any old frame erased, the
  // frame drawn through Anchor and Corner (both inside the picture) and
  // FSelRect the rectangle they span, right and bottom made exclusive.
  void SetSelection(TPoint Anchor, TPoint Corner);

  // --- the undo ring ------------------------------------------------------
  // Slot 0 holds the oldest snapshot, FUndoTop the newest (-1: empty). A
  // snapshot is the working bitmap as a BMP file image.
  std::array<std::unique_ptr<TMemoryStream>, UndoSlots> FUndoStreams;
  int32_t FUndoTop = -1;
  // Changed since loaded or saved.
  bool Modified = false;

  // Takes a snapshot of the working bitmap (modified flag set, Undo
  // enabled). A push that runs out of memory raises and leaves the ring and
  // the flag as they were.
  void PushUndo();
  void Undo();
  void ClearUndo();

  // Restores the picture as loaded.
  void Reload();

  // The working bitmap takes Result's pixels, size and format without a
  // copy (Result is left empty) and keeps its frame pen; its old pixel store
  // is kept for the next work bitmap of the same size. Callers repaint.
  void ReplaceImage(TBitmap& Result);
  // A 24-bit copy of Area (inside the picture) of the working bitmap, for a
  // command to work on; its store is a spare one (the picture's own old
  // store after an earlier command) where there is one of the size, so the
  // copy does not first fault in fresh memory.
  std::unique_ptr<TBitmap> WorkCopy(const TRect& Area);

  // --- the guard ----------------------------------------------------------
  // Long jobs that hold the document (see TDocumentBusy below): the runners,
  // the pattern command, and any window that works on the picture while its
  // progress reports let the event loop run. Read it; change it only
  // through TDocumentBusy.
  int32_t FBusy = 0;
  // The rubber band is being dragged: its frame stands in the pixels while
  // the mouse button is down, so nothing may process or save them then.
  bool FDragging = false;
  // A long job holds the document.
  bool Busy() const { return FBusy > 0; }
  // Busy, or a band is being dragged: the commands that read or change the
  // pixels in place (effects, Undo, Reload, Save) refuse.
  bool Locked() const { return Busy() || FDragging; }
  // Ends a rubber-band drag: its frame is drawn once more, which takes it out
  // of the pixels, and the button's release then does nothing. Commands that
  // replace the whole document call it before they start.
  void EndDrag();

  // --- effects ------------------------------------------------------------
  // Application range passed to every routine that takes one.
  uint8_t ApplyRange = 0;
  // The runners' tables: the first row of a kind is its routine; a kind
  // without a row runs nothing.
  std::vector<TEffectKind> EffectKinds;
  std::vector<TEffectKind> CodedKinds;

  // The progress callback of every effect; always returns 0.
  int32_t ReportProgress(int16_t Position, int16_t Max, int32_t Step);
  TProgressCallback ProgressCallback();

  // Runs effect Kind on the selection or on the whole picture. A run that
  // runs out of memory leaves the picture, its selection frame, the undo
  // ring and the modified flag as they were and raises EOutOfMemory, for
  // the window to report; any other error passes on as it came.
  void ApplyEffect(int32_t Kind);
  // The same frame for the 3 x 3 engine and the colour emphasis: every kind
  // is local, and the bar moves by a step of 10 once the work bitmap is made.
  void ApplyCodedEffect(int32_t Kind);

 private:
  friend class TUndoPush;
  // Writes the snapshot (a BMP file image) of Picture, or of the working
  // bitmap when it is nullptr, into Slot.
  void WriteSnapshot(TMemoryStream& Slot, TBitmap* Picture);
  // PushUndo, handing back the stream a full ring lets go of (the oldest
  // snapshot; nullptr when the ring had room), so that TakeBackUndo can
  // restore the ring exactly. Picture: the picture as it was, when the
  // working bitmap has already taken a command's result.
  std::unique_ptr<TMemoryStream> PushUndoKeepingOldest(TBitmap* Picture = nullptr);
  // Takes the newest snapshot out again: the ring, Undo's state and the
  // modified flag become what they were before the push.
  void TakeBackUndo(std::unique_ptr<TMemoryStream> Oldest, bool WasModified);
  // The oldest snapshot's stream, let go of by a full ring once its command
  // has succeeded, or the stream of the slot an Undo emptied, is the next
  // push's stream: its memory is already mapped and of a snapshot's size.
  void KeepSpareUndoStream(std::unique_ptr<TMemoryStream> Stream);
  // Undo's reader of a snapshot of a 24-bit picture; false (nothing done)
  // for a snapshot of another kind, which the platform's reader then takes.
  bool RestoreSnapshot24(TMemoryStream& Slot);
  // The frame pen: dotted, not-XOR. A loaded bitmap gets it again.
  void SetFramePen();
  // The new document's working bitmap: the old one goes to the spares, the
  // selection and the undo ring are emptied, and the picture is shown.
  void TakeWorkingBitmap(std::unique_ptr<TBitmap> Image);
  // AssignDocument's common part: the working bitmap from Graphic, which
  // Install then makes backImage's graphic.
  template <typename TInstall>
  void TakeDocument(TGraphic* Graphic, bool RefuseEmpty, TInstall&& Install);
  // The part of the selection that lies on the picture.
  TRect SelectionOnPicture() const;
  // The frame both runners share.
  void RunEffect(int32_t Kind, const std::vector<TEffectKind>& Kinds, bool WholeKind, bool CodedProgress);

  TEditorView& FView;
  std::unique_ptr<TBitmap> FImage;
  std::unique_ptr<TMemoryStream> FSpareUndoStream;
};

// The snapshot of a command that may still run out of memory before its
// result replaces the picture: made like PushUndo (which raises, the ring
// untouched, when the snapshot itself cannot have the memory), and taken
// back by TakeBack, which leaves the ring (a full ring's oldest snapshot
// included), Undo's state and the modified flag as they were before it.
class TUndoPush {
 public:
  explicit TUndoPush(TEditorDocument& Doc, TBitmap* Picture = nullptr);
  TUndoPush(TUndoPush&&) = default;
  ~TUndoPush();
  void TakeBack();
  // Runs Work (the part of the command before its result replaces the
  // picture); when Work runs out of memory the snapshot is taken back and
  // EOutOfMemory raised.
  template <typename TWork>
  void TakingBackOnLackOfMemory(TWork&& Work) {
    try {
      Work();
    } catch (const std::bad_alloc&) {
      TakeBack();
      throw EOutOfMemory();
    } catch (const EOutOfMemory&) {
      TakeBack();
      throw;
    }
  }

 private:
  TEditorDocument* FDoc;
  bool FWasModified;
  std::unique_ptr<TMemoryStream> FOldest;
  bool FPushed = true;
};
