// What the clipboard fuzz targets share: a run that no palette or global
// handle may outlive, the input read as a packed DIB from a global block,
// and the round trip of a loaded picture through the clipboard format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_bmp.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/memory.h"

namespace fuzz_clipboard {

// Runs Body; aborts when a palette or global handle outlives it.
template <class TBody>
void WithoutHandleLeaks(const TBody& Body) {
  const int32_t palettes = PaletteHandleCount();
  const int32_t globals = GlobalHandleCount();
  Body();
  if (PaletteHandleCount() != palettes || GlobalHandleCount() != globals) std::abort();
}

// Reads the input, handed over as a packed DIB in a global block, into
// Picture. False when the reader raised one of the platform's exceptions;
// aborts when it left the block locked.
template <class TPicture>
bool LoadClipboardDIB(TPicture& Picture, const uint8_t* Data, size_t Size) {
  const HGLOBAL block = fuzz_bmp::GlobalBlockOf(Data, Size);
  bool loaded = true;
  try {
    Picture.LoadFromClipboardFormat(CF_DIB, block, 0);
  } catch (const Exception&) {
    loaded = false;
  }
  if (GlobalUnlock(block)) std::abort();  // a lock was left behind
  GlobalFree(block);
  return loaded;
}

// Puts Picture on the clipboard format and reads the copy back; aborts when
// the copy is no bare DIB or Same(Again, Picture) is false.
template <class TPicture, class TSame>
void CheckClipboardRoundTrip(TPicture& Picture, const TSame& Same) {
  uint16_t format = 0;
  HGLOBAL copy = 0;
  HPALETTE palette = 0;
  Picture.SaveToClipboardFormat(format, copy, palette);
  if (format != CF_DIB || copy == 0 || palette != 0) std::abort();
  TPicture again;
  again.LoadFromClipboardFormat(format, copy, 0);
  GlobalFree(copy);
  if (!Same(again, Picture)) std::abort();
}

}  // namespace fuzz_clipboard
