// The processor's vector registers between foreign code and the picture
// operations. Code of the window system and its libraries can return with
// the upper halves of the 256-bit registers still in use; until they are
// cleared, each SSE instruction of the picture operations (built for SSE2
// alone) waits on them, which makes those routines two to three times
// slower. Callers clear them after running foreign code (a round of window
// messages) and before running ours.
#pragma once

// VZEROUPPER where the processor and the system have AVX; nothing
// elsewhere. Leaves every SSE register's low 128 bits as they are.
void ClearUpperVectorState();

// Whether the upper halves of the 256-bit registers are in use now, as the
// processor tells it (XGETBV 1); false where it cannot tell.
bool UpperVectorStateInUse();
// Whether UpperVectorStateInUse can tell.
bool CanTellUpperVectorState();
