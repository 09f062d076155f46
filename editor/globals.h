// Globals of the editor's main unit that the other windows read: the start-up
// flag and the processor feature that chooses the resamplers' SSE2 members.
#pragma once

// Set while the settings file is being applied to the windows at start-up,
// so handlers that react to a changed control (the batch window's folder
// group) do not act before the windows are shown. Clear otherwise.
extern bool StartingUp;

// The processor has SSE2 (tested once at start-up): the batch run and the
// resize window then use the SSE2 members of the resamplers.
extern bool SSE2Available;
