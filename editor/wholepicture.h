// The start shared by the commands that replace the whole working picture
// (resize, tilt correction, canvas enlargement).
#pragma once

#include "editor/document.h"

// Before a command replaces the whole picture: a selection (one made while
// the command's window was open) is taken out of the pixels and forgotten,
// so its frame enters neither the undo snapshot nor the result; then the
// snapshot is taken. A command that then runs out of memory takes the
// snapshot back.
inline TUndoPush SnapshotWholePicture(TEditorDocument& Doc) {
  if (Doc.FHasSelection) {
    Doc.EraseSelectionFrame();
    Doc.ClearSelection();
  }
  return TUndoPush(Doc);
}
