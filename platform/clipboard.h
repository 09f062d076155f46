// The clipboard: data blocks by format, kept by a backend. The programs use
// the window system's clipboard (platform/qt); tests and the library use the
// in-memory backend, which is the default.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/pixelbuffer.h"
#include "platform/types.h"

// Where the clipboard's data lives. Data is handed over as bytes; the
// clipboard turns them into global memory blocks for its callers.
class TClipboardBackend {
 public:
  virtual ~TClipboardBackend() = default;
  // Takes the clipboard for this process; false when it cannot be had.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool HasFormat(uint16_t Format) = 0;
  // The data of Format; false when there is none.
  virtual bool GetData(uint16_t Format, TByteBlock& Data) = 0;
  // Empties the clipboard, then holds Size bytes at Data as Format.
  virtual void SetData(uint16_t Format, const uint8_t* Data, size_t Size) = 0;
  void SetData(uint16_t Format, const std::vector<uint8_t>& Data) { SetData(Format, Data.data(), Data.size()); }
  virtual void Clear() = 0;
};

// Keeps the data in this process.
class TMemoryClipboardBackend : public TClipboardBackend {
 public:
  bool Open() override;
  void Close() override;
  bool HasFormat(uint16_t Format) override;
  bool GetData(uint16_t Format, TByteBlock& Data) override;
  using TClipboardBackend::SetData;
  void SetData(uint16_t Format, const uint8_t* Data, size_t Size) override;
  void Clear() override { FData.clear(); }
  // Makes the next Open fail (for tests of the callers' error paths).
  bool RefuseOpen = false;

 private:
  std::map<uint16_t, TByteBlock> FData;
};

class TClipboard : public TPersistent {
 public:
  explicit TClipboard(std::shared_ptr<TClipboardBackend> Backend);
  ~TClipboard() override;
  std::string ClassName() const override { return "TClipboard"; }

  // Open and Close nest; the backend is opened at the outermost Open. A
  // failing Open raises Exception "Cannot open clipboard".
  void Open();
  void Close();
  bool HasFormat(uint16_t Format);
  // A global block with the data of Format, owned by the clipboard: valid
  // until the clipboard's content is next set or cleared, or the same format
  // is asked again. 0 when there is none.
  HGLOBAL GetAsHandle(uint16_t Format);
  // Puts a global block on the clipboard; the clipboard takes ownership.
  void SetAsHandle(uint16_t Format, HGLOBAL Value);
  void Clear();
  // Puts a graphic on the clipboard through its clipboard format.
  void Assign(TPersistent* Source) override;

  void SetBackend(std::shared_ptr<TClipboardBackend> Backend);

 protected:
  // Gives the clipboard's picture to a graphic (a paste).
  void AssignTo(TPersistent& Dest) override;

 private:
  void FreeHandedOut();
  std::shared_ptr<TClipboardBackend> FBackend;
  int32_t FOpenCount = 0;
  std::map<uint16_t, HGLOBAL> FHandedOut;
};

// The process's clipboard (in-memory backend until a program installs its own).
TClipboard& Clipboard();
