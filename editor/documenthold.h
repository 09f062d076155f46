// How the resize, tilt and canvas commands keep the document to themselves:
// a command that finds the document busy does nothing, and a command that
// works holds it busy until it ends, so the commands that messages processed
// meanwhile would start (effects, undo, reload, these windows) refuse. And
// how they begin to change the whole picture.
#pragma once

#include "editor/document.h"

// Another command works on the document (or a band is being dragged).
inline bool DocumentBusy(const TEditorDocument& Doc) { return Doc.Locked(); }

// Holds the document busy for its lifetime; released on every way out.
class TDocumentHold {
 public:
  explicit TDocumentHold(TEditorDocument& Doc) : FDoc(Doc) { FDoc.FBusy = true; }
  ~TDocumentHold() { FDoc.FBusy = false; }
  TDocumentHold(const TDocumentHold&) = delete;
  TDocumentHold& operator=(const TDocumentHold&) = delete;

 private:
  TEditorDocument& FDoc;
};

// Before a command replaces the whole picture: a selection (one made while
// the command's window was open) is taken out of the pixels and forgotten,
// so its frame enters neither the undo snapshot nor the result; then the
// snapshot is taken.
inline void SnapshotWholePicture(TEditorDocument& Doc) {
  if (Doc.FHasSelection) {
    Doc.EraseSelectionFrame();
    Doc.ClearSelection();
  }
  Doc.PushUndo();
}
