// The window system's clipboard behind TClipboardBackend. The DIB format is
// exchanged as a picture: what the process puts there other programs can
// take as PNG (encoded in idle steps, platform/qt/qtclipboardpicture.h) or
// BMP, and a picture another program offers (PNG, BMP, ...) is read as a
// DIB. Other formats travel under a MIME type of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clipboard.h"

class TQtClipboardBackend : public TClipboardBackend {
 public:
  bool Open() override { return true; }
  void Close() override {}
  bool HasFormat(uint16_t Format) override;
  bool GetData(uint16_t Format, TByteBlock& Data) override;
  using TClipboardBackend::SetData;
  void SetData(uint16_t Format, const uint8_t* Data, size_t Size) override;
  void Clear() override;
};

// Makes the window system's clipboard the process's clipboard (Clipboard()).
void InstallQtClipboard();
