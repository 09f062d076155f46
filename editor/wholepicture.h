// The start and the end shared by the commands that replace the whole
// working picture (resize, tilt correction, canvas enlargement, pattern).
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "editor/document.h"
#include "platform/codecs/raster.h"
#include "platform/errors.h"

// Before a command replaces the whole picture: a selection (one made while
// the command's window was open) is taken out of the pixels and forgotten,
// so its frame enters neither the undo snapshot nor the result.
inline void EndSelectionForWholePicture(TEditorDocument& Doc) {
  if (Doc.FHasSelection) {
    Doc.EraseSelectionFrame();
    Doc.ClearSelection();
  }
}

// The selection ended, then the snapshot taken; a command that then runs
// out of memory takes the snapshot back.
inline TUndoPush SnapshotWholePicture(TEditorDocument& Doc) {
  EndSelectionForWholePicture(Doc);
  return TUndoPush(Doc);
}

// The end of a whole-picture command whose selection has ended: Result
// replaces the picture and Show puts it on the screen (its repaint and a
// round of messages); the snapshot of the picture it replaced is taken
// after that, so the result does not wait for it. Lack of memory (raised as
// EOutOfMemory) or another error before the snapshot is in the ring puts
// that picture back and repaints it.
template <typename TShow>
void ReplaceWholePictureShowingFirst(TEditorDocument& Doc, TBitmap& Result, TShow&& Show) {
  std::unique_ptr<TBitmap> before;
  try {
    auto kept = std::make_unique<TBitmap>();
    kept->TakeOver(*Doc.Image());
    before = std::move(kept);
    Doc.ReplaceImage(Result);
    Show();
    TUndoPush snapshot(Doc, before.get());
  } catch (...) {
    if (before) {
      Doc.ReplaceImage(*before);
      Doc.View().RepaintPicture();
    }
    try {
      throw;
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
  }
  HandBackBitmap(std::move(before));
}
