// Globals of the editor's main unit that the other windows read: the start-up
// flag and the processor features (only SSE2 chooses code paths: the
// resamplers' SSE2 members).
#pragma once

// Set while the settings file is being applied to the windows at start-up
// (from the main window's settings to the end of the resize window's),
// so handlers that react to a changed control (the batch window's folder
// group) do not act before the windows are shown. Clear otherwise.
extern bool StartingUp;

// The processor has SSE2 (tested once at start-up): the batch run and the
// resize window then use the SSE2 members of the resamplers.
extern bool SSE2Available;

// The processor's MMX and SSE, tested at start-up beside SSE2; kept, though
// no code path depends on them.
extern bool MMXAvailable;
extern bool SSEAvailable;
