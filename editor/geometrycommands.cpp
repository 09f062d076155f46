// The main window's commands that open the resize, tilt and canvas windows:
// a selection is taken out of the pixels and forgotten first, since each of
// them works on the whole picture.
#include "editor/Unit4.h"
#include "editor/Unit7.h"
#include "editor/main.h"
#include "editor/resizeform.h"

namespace {

// Refused while another command works on the document: its selection and
// pixels are that command's until it ends.
void ShowGeometryWindow(TForm1& Form, QWidget* Window) {
  if (!Window || Form.Document.Locked()) return;
  if (Form.Document.FHasSelection) {
    Form.Document.EraseSelectionFrame();
    Form.Document.ClearSelection();
    Form.RepaintPicture();
  }
  Window->show();
  Window->raise();
  Window->activateWindow();
}

}  // namespace

void TForm1::resize1Click() { ShowGeometryWindow(*this, resizeform); }
void TForm1::frip_xClick() { ShowGeometryWindow(*this, Form4); }
void TForm1::N42Click() { ShowGeometryWindow(*this, Form7); }
