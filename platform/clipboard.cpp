// The clipboard and its in-memory backend.
#include "platform/clipboard.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/memory.h"

// RefuseOpen fails a single Open only: it is reset here, so the call after a refused Open succeeds
// again.
bool TMemoryClipboardBackend::Open() {
  if (RefuseOpen) {
    RefuseOpen = false;
    return false;
  }
  return true;
}

void TMemoryClipboardBackend::Close() {}

bool TMemoryClipboardBackend::HasFormat(uint16_t Format) { return FData.count(Format) != 0; }

bool TMemoryClipboardBackend::GetData(uint16_t Format, TByteBlock& Data) {
  auto it = FData.find(Format);
  if (it == FData.end()) return false;
  Data = it->second;
  return true;
}

// Clearing first means the backend holds at most one format after any set, so HasFormat for every
// other format then returns false; Size 0 still stores a present, empty block.
void TMemoryClipboardBackend::SetData(uint16_t Format, const uint8_t* Data, size_t Size) {
  FData.clear();
  FData[Format].assign(Data, Data + Size);
}

TClipboard::TClipboard(std::shared_ptr<TClipboardBackend> Backend) : FBackend(std::move(Backend)) {}

TClipboard::~TClipboard() { FreeHandedOut(); }

void TClipboard::SetBackend(std::shared_ptr<TClipboardBackend> Backend) {
  // Blocks handed out from the old backend's data are freed before the switch, so none outlives
  // the content it was copied from.
  FreeHandedOut();
  FBackend = std::move(Backend);
}

void TClipboard::FreeHandedOut() {
  for (auto& [format, h] : FHandedOut) GlobalFree(h);
  FHandedOut.clear();
}

void TClipboard::Open() {
  // Only the outermost Open reaches the backend, and the count rises only after it succeeds, so a
  // refused Open leaves the count at 0.
  if (FOpenCount == 0 && !FBackend->Open()) throw Exception("Cannot open clipboard");
  ++FOpenCount;
}

void TClipboard::Close() {
  // An unmatched Close is ignored, so the count never drops below zero.
  if (FOpenCount == 0) return;
  if (--FOpenCount == 0) FBackend->Close();
}

bool TClipboard::HasFormat(uint16_t Format) {
  Open();
  bool has = FBackend->HasFormat(Format);
  Close();
  return has;
}

HGLOBAL TClipboard::GetAsHandle(uint16_t Format) {
  Open();
  TByteBlock data;
  bool has = false;
  try {
    has = FBackend->GetData(Format, data);
  } catch (...) {
    // Closing before rethrowing keeps the open count balanced when the backend raises.
    Close();
    throw;
  }
  Close();
  // The clipboard keeps one block per format; asking again replaces it.
  auto old = FHandedOut.find(Format);
  if (old != FHandedOut.end()) {
    GlobalFree(old->second);
    FHandedOut.erase(old);
  }
  if (!has) return 0;
  // A present but empty format still gets a block; the memcpy below is skipped for it.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, data.size());
  if (h == 0) return 0;
  void* p = GlobalLock(h);
  if (p == nullptr) {
    GlobalFree(h);
    return 0;
  }
  if (!data.empty()) std::memcpy(p, data.data(), data.size());
  GlobalUnlock(h);
  FHandedOut[Format] = h;
  return h;
}

void TClipboard::SetAsHandle(uint16_t Format, HGLOBAL Value) {
  // The clipboard owns Value from here on, whatever happens.
  const size_t size = GlobalSize(Value);
  const auto* p = static_cast<const uint8_t*>(GlobalLock(Value));
  if (p == nullptr) {
    GlobalFree(Value);
    throw EOutOfResources("Cannot lock clipboard data");
  }
  // TRelease unlocks and frees Value on every exit after the lock succeeds, including when the
  // backend raises; p stays valid through SetData.
  struct TRelease {
    HGLOBAL H;
    ~TRelease() {
      GlobalUnlock(H);
      GlobalFree(H);
    }
  } release{Value};
  // A block this clipboard handed out and now gets back is the caller's.
  for (auto it = FHandedOut.begin(); it != FHandedOut.end(); ++it)
    if (it->second == Value) {
      // Dropping the entry here stops FreeHandedOut below from freeing Value a second time after
      // TRelease frees it.
      FHandedOut.erase(it);
      break;
    }
  FreeHandedOut();
  Open();
  try {
    FBackend->SetData(Format, p, size);
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TClipboard::Clear() {
  FreeHandedOut();
  Open();
  FBackend->Clear();
  Close();
}

void TClipboard::Assign(TPersistent* Source) {
  auto* graphic = dynamic_cast<TGraphic*>(Source);
  if (graphic == nullptr) {
    TPersistent::Assign(Source);
    return;
  }
  uint16_t format = 0;
  HGLOBAL data = 0;
  HPALETTE palette = 0;
  graphic->SaveToClipboardFormat(format, data, palette);
  // Only the data block goes on the clipboard, so the palette is deleted here.
  if (palette != 0) DeleteObject(palette);
  if (data == 0) throw EInvalidGraphic("Cannot copy an empty picture to the clipboard");
  SetAsHandle(format, data);
}

void TClipboard::AssignTo(TPersistent& Dest) {
  auto* graphic = dynamic_cast<TGraphic*>(&Dest);
  if (graphic == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // This outer Open holds the backend open across GetAsHandle's own Open and Close pair, so it is
  // opened once.
  Open();
  try {
    // h stays owned by the clipboard through FHandedOut; the graphic only reads it.
    HGLOBAL h = GetAsHandle(CF_DIB);
    if (h == 0) throw EInvalidGraphic("The clipboard holds no picture");
    graphic->LoadFromClipboardFormat(CF_DIB, h, 0);
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

TClipboard& Clipboard() {
  // Built on first call; its destructor at exit frees any blocks still handed out.
  static TClipboard clipboard(std::make_shared<TMemoryClipboardBackend>());
  return clipboard;
}
