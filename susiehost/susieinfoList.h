// The plug-in host's records: one Tsusieinfo per picture extension that a
// loaded plug-in announces and the host accepts, kept in the growable list
// TsusieinfoList, which is copied whole, record by record.
#pragma once

#include <cstdint>

// One accepted extension. The texts are fixed-width byte arrays: a shorter
// text is followed by NUL bytes, a text as long as its field has no NUL, and
// readers take at most the field's width. Records are zeroed (padding
// included) before they are filled, and copied byte for byte.
struct Tsusieinfo {
  // The plug-in's file name without folder; only in the record of the
  // plug-in's first announced extension, all zero in the others.
  char PluginFile[14];
  // The extension with its dot, lower case (".png").
  char Ext[6];
  // The plug-in's own description, or all zero when it gave none.
  char Description[48];
  // The loaded plug-in (a dlopen handle); every record of one plug-in holds
  // the same one. The list never owns it.
  uintptr_t Module;
};

// A plain array of records in the order they were added. Capacity grows by
// Delta records whenever an Add finds the block full, and returns to
// InitialCapacity only through Clear.
class TsusieinfoList {
 public:
  // InitialCapacity 0 becomes 16 and Delta 0 becomes 1 (negative values are
  // taken as 0, so the block can only grow). The block's contents are
  // undefined until records are added.
  TsusieinfoList(int32_t InitialCapacity, int32_t Delta);
  ~TsusieinfoList();
  TsusieinfoList(const TsusieinfoList&) = delete;
  TsusieinfoList& operator=(const TsusieinfoList&) = delete;

  // Empties the list and gives it a new block of InitialCapacity records.
  void Clear();
  // Appends a copy of Rec (taken first, so Rec may lie inside this list's
  // own block), growing the block by Delta records when it is full.
  void Add(const Tsusieinfo& Rec);
  // Copies record Index into Rec; any index outside 0 .. LastIndex gives an
  // all-zero record.
  void Get(int32_t Index, Tsusieinfo& Rec) const;
  int32_t Count() const { return FLastIndex + 1; }
  // Clear, then Add every record of Source in order. Capacity and growth
  // step stay this list's own; a list assigned to itself ends empty.
  void Assign(const TsusieinfoList& Source);

  const Tsusieinfo* Items() const { return FItems; }
  int32_t LastIndex() const { return FLastIndex; }
  int32_t Capacity() const { return FCapacity; }
  int32_t Delta() const { return FDelta; }
  int32_t InitialCapacity() const { return FInitialCapacity; }

 private:
  Tsusieinfo* FItems = nullptr;
  int32_t FLastIndex = -1;
  int32_t FCapacity = 0;
  int32_t FDelta = 1;
  int32_t FInitialCapacity = 16;
};
