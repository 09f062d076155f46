// Globals of the editor's main unit.
#include "editor/globals.h"

#include "imagelib/usemmx/usemmx.h"

bool StartingUp = false;
bool SSE2Available = HasSSE2();
