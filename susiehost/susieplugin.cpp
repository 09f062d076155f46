// Loading the plug-ins of a folder, choosing one for a file, and turning the
// picture a plug-in hands back into a bitmap.
//
// A plug-in is code we run but data we do not trust: its texts are read
// from zeroed buffers larger than the lengths we announce, and only the
// announced length is read back; the blocks of its picture are checked
// (sizes, bit count, compression, colour table, pixel bytes) before a byte
// of them is used, and every handle it returns is freed on every way out.
#include "susiehost/susieplugin.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "imagelib/BigBitmap/BigBitmap.h"
#include "imagelib/stringfunc/stringfunc.h"
#include "platform/localmem.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "susiehost/spi.h"

TsusieinfoList SusiePluginList(16, 1);
int32_t SusieErrorCode = 0;

namespace {

// Room beyond every announced text length, zeroed, so a plug-in that writes
// its NUL (or a little more) past the length it was given writes into our
// slack and not past the buffer.
constexpr size_t kTextSlack = 256;
// Lengths announced for the version, description and extension texts.
constexpr size_t kVersionLength = 4;
constexpr size_t kDescriptionLength = 48;
constexpr size_t kExtensionLength = 6;
// A plug-in whose extension numbers never run out is asked for this many
// at most (information numbers 2 .. 2 * kMaxExtensions).
constexpr int32_t kMaxExtensions = 64;
// The start of a file handed to IsSupported; the block has one zero byte
// more, so the start always ends in a NUL.
constexpr size_t kHeadBytes = 2600;
// A handed-over picture of more pixels than this is refused.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

// The shut-down of the unit: plug-ins unloaded, the class unregistered.
// Defined after SusiePluginList, so it runs while the list still exists.
struct UnitShutdown {
  ~UnitShutdown() {
    FreeSusiePlugins();
    TPicture::UnregisterGraphicClass(tsusiegraphicClass());
  }
} TheShutdown;

// The text of a plug-in buffer: the bytes up to the first NUL, at most
// Length of them.
std::string BufferText(const std::vector<char>& Buffer, size_t Length) {
  const char* begin = Buffer.data();
  const char* end = static_cast<const char*>(std::memchr(begin, 0, Length));
  return std::string(begin, end != nullptr ? end : begin + Length);
}

// Asks information number Number with a zeroed buffer announced as Length
// bytes long; Raw gets the Length bytes that came back. The plug-in's result.
int AskInfoRaw(SPI_GETPLUGININFO Info, int32_t Number, size_t Length, std::vector<char>& Raw) {
  std::vector<char> buffer(Length + kTextSlack, 0);
  const int result = Info(Number, buffer.data(), static_cast<intptr_t>(Length));
  Raw.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(Length));
  return result;
}

// The same, for a text: the bytes up to the first NUL, at most Length.
int AskInfo(SPI_GETPLUGININFO Info, int32_t Number, size_t Length, std::string& Text) {
  std::vector<char> raw;
  const int result = AskInfoRaw(Info, Number, Length, raw);
  Text = BufferText(raw, Length);
  return result;
}

// Copies Text into a fixed-width field: zero-filled, cut to whole UTF-8
// characters that fit the width (a text as long as the field keeps no NUL).
void StoreField(char* Field, size_t Width, const std::string& Text) {
  std::memset(Field, 0, Width);
  size_t used = 0;
  while (used < Text.size()) {
    const size_t n = Utf8CharLen(Text, used);
    if (used + n > Width) break;
    used += n;
  }
  std::memcpy(Field, Text.data(), used);
}

// The file name without its first two and its last four characters (the
// "if" and the ".spi" of the usual names); empty for six characters or fewer.
std::string RegistryDescription(const std::string& FileName) {
  std::vector<size_t> starts;  // byte offset of each character
  for (size_t p = 0; p < FileName.size(); p += Utf8CharLen(FileName, p)) starts.push_back(p);
  if (starts.size() <= 6) return std::string();
  const size_t from = starts[2];
  const size_t to = starts[starts.size() - 4];
  return FileName.substr(from, to - from);
}

bool HasSpiExtension(const std::string& Name) {
  return Name.size() > 4 && SameText(Name.substr(Name.size() - 4), ".spi");
}

// The *.spi regular files of Folder (symbolic links followed), in name
// order: case-folded bytes first, raw bytes to break ties, so the load
// order never depends on the directory's own order.
std::vector<std::string> FindPluginFiles(const std::string& Folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(Folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!HasSpiExtension(name)) continue;
    struct stat st;
    if (stat((Folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int32_t c = CompareText(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

void* ModuleOf(uintptr_t Module) { return reinterpret_cast<void*>(Module); }

template <typename F>
F LookUp(uintptr_t Module, const char* Name) {
  // A record without a module would make dlsym search the whole process.
  if (Module == 0) return nullptr;
  return reinterpret_cast<F>(dlsym(ModuleOf(Module), Name));
}

// Loads one plug-in and adds a record for each extension it announces that
// is taken; the library is unloaded again when none is.
void RegisterPlugin(const std::string& Folder, const std::string& FileName, bool IncludeBuiltins) {
  const std::string description = RegistryDescription(FileName);
  void* handle = dlopen((Folder + FileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    dlerror();  // clear the pending message
    return;
  }
  const uintptr_t module = reinterpret_cast<uintptr_t>(handle);
  bool accepted = false;
  if (auto info = LookUp<SPI_GETPLUGININFO>(module, "GetPluginInfo")) {
    std::vector<char> version;
    // Only picture import filters: the third byte of the version is "I",
    // whatever the bytes before it (NUL bytes included).
    if (AskInfoRaw(info, SPI_INFO_VERSION, kVersionLength, version) != 0 && version[2] == 'I') {
      std::string pluginDescription;
      const bool hasDescription = AskInfo(info, SPI_INFO_DESCRIPTION, kDescriptionLength, pluginDescription) != 0;
      for (int32_t n = 0; n < kMaxExtensions; ++n) {
        std::string text;
        if (AskInfo(info, 2 * n + SPI_INFO_FIRST_MASK, kExtensionLength, text) == 0) break;
        if (text.empty() || !(IncludeBuiltins || IsNonBuiltinExtension(text))) continue;
        // A mask without a dot ("tpr", "*") gives an empty extension: the
        // record and the registration are then for files without one.
        const std::string ext = GetExtension(text, true, 0);
        Tsusieinfo rec;
        std::memset(&rec, 0, sizeof rec);
        StoreField(rec.Ext, sizeof rec.Ext, ext);
        if (n == 0) StoreField(rec.PluginFile, sizeof rec.PluginFile, FileName);
        if (hasDescription) StoreField(rec.Description, sizeof rec.Description, pluginDescription);
        rec.Module = module;
        SusiePluginList.Add(rec);
        TPicture::RegisterFileFormat(GetExtension(text, false, 1), description, tsusiegraphicClass());
        accepted = true;
      }
    }
  }
  if (!accepted) dlclose(handle);
}

// ---- the picture a plug-in hands back ----

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Where the parts of a checked picture lie. Offsets are into the info block.
struct DibLayout {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitCount = 0;
  size_t TableOffset = 0;
  uint32_t TableEntries = 0;  // entries the block holds, up to 2^bits (palette formats only)
  size_t UsedBytes = 0;       // header, masks and the entries held: all that is copied
  int64_t Stride = 0;
  bool Source565 = false;     // 16-bit rows are 5-6-5 (else 5-5-5)
};

// The longest info header there is (BITMAPV5HEADER) and the three masks.
constexpr size_t kLongestHeader = 124;
constexpr size_t kMaskBytes = 12;

// Checks the blocks a plug-in handed back, before anything is allocated:
// a header of 40 to 124 bytes inside the info block; a positive size of at
// most 2^28 pixels; a bit count and compression we can transfer; the masks
// and the colour table the header declares inside the block; and a pixel
// block of BitsSize bytes that holds every row. False for anything else.
// The info block may be longer than header, masks and colours (plug-ins
// allocate a BITMAPINFO plus 256 colours, or more, whatever the picture):
// what follows is never read, so a block of any size costs the same.
bool CheckInfo(const uint8_t* Info, size_t InfoSize, size_t BitsSize, DibLayout& Layout) {
  if (InfoSize < sizeof(BITMAPINFOHEADER)) return false;
  const uint32_t headerSize = Get32(Info);
  const int32_t width = static_cast<int32_t>(Get32(Info + 4));
  const int32_t height = static_cast<int32_t>(Get32(Info + 8));
  const uint16_t bitCount = Get16(Info + 14);
  const uint32_t compression = Get32(Info + 16);
  const uint32_t clrUsed = Get32(Info + 32);
  if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > kLongestHeader || headerSize > InfoSize) return false;
  // Top-down rows (a negative height) are not taken.
  if (width <= 0 || height <= 0) return false;
  if (int64_t{width} * height > kMaxPixels) return false;

  switch (bitCount) {
    case 1: case 4: case 8: case 15: case 16: case 24: case 32: break;
    default: return false;
  }
  size_t tableOffset = headerSize;
  bool source565 = false;
  if (compression == BI_BITFIELDS) {
    if (bitCount != 16 && bitCount != 32) return false;
    // The masks follow a 40-byte header and are part of a longer one.
    const size_t maskOffset = sizeof(BITMAPINFOHEADER);
    if (headerSize == sizeof(BITMAPINFOHEADER)) tableOffset += kMaskBytes;
    if (maskOffset + kMaskBytes > InfoSize) return false;
    const uint32_t r = Get32(Info + maskOffset), g = Get32(Info + maskOffset + 4), b = Get32(Info + maskOffset + 8);
    if (bitCount == 16) {
      if (r == 0xF800 && g == 0x07E0 && b == 0x001F)
        source565 = true;
      else if (!(r == 0x7C00 && g == 0x03E0 && b == 0x001F))
        return false;
    } else if (!(r == 0xFF0000 && g == 0x00FF00 && b == 0x0000FF)) {
      return false;
    }
  } else if (compression != BI_RGB) {
    return false;
  }
  if (tableOffset > InfoSize) return false;

  // A palette is taken whole from the block (all 2^bits entries it holds),
  // whatever biClrUsed says; the block must hold at least the entries
  // biClrUsed declares (all of them when it is 0).
  uint32_t entries = 0;
  if (bitCount <= 8) {
    const uint32_t full = 1u << bitCount;
    const uint32_t declared = clrUsed == 0 ? full : std::min(clrUsed, full);
    entries = static_cast<uint32_t>(std::min<size_t>(full, (InfoSize - tableOffset) / sizeof(RGBQUAD)));
    if (entries < declared) return false;
  }
  const int32_t storageBits = bitCount == 15 ? 16 : bitCount;
  const int64_t stride = BytesPerScanline(width, storageBits);
  if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) > BitsSize) return false;

  Layout.Width = width;
  Layout.Height = height;
  Layout.BitCount = bitCount;
  Layout.TableOffset = tableOffset;
  Layout.TableEntries = entries;
  Layout.UsedBytes = tableOffset + size_t{entries} * sizeof(RGBQUAD);
  Layout.Stride = stride;
  Layout.Source565 = source565;
  return true;
}

TPixelFormat FormatOfBitCount(int32_t BitCount) {
  switch (BitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 15: return pf15bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfDevice;
  }
}

// Colour-table entry I of the info block; entries the block does not hold
// are black.
RGBQUAD TableEntry(const uint8_t* Info, const DibLayout& Layout, uint32_t I) {
  if (I >= Layout.TableEntries) return RGBQUAD{0, 0, 0, 0};
  const uint8_t* p = Info + Layout.TableOffset + size_t{I} * 4;
  return RGBQUAD{p[0], p[1], p[2], p[3]};
}

// The palette of a 4- or 8-bit picture: every entry of the full 16 or 256
// from the plug-in's table, flags from rgbReserved.
HPALETTE MakePalette(const uint8_t* Info, const DibLayout& Layout) {
  const uint32_t count = 1u << Layout.BitCount;
#pragma pack(push, 1)
  struct {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[256];
  } log{};
#pragma pack(pop)
  log.palVersion = 0x300;
  log.palNumEntries = static_cast<WORD>(count);
  for (uint32_t i = 0; i < count; ++i) {
    const RGBQUAD q = TableEntry(Info, Layout, i);
    log.palPalEntry[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved};
  }
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&log));
}

// The index of the nearer of black (0) and white (1) to a colour, by
// squared distance; a tie goes to black.
uint8_t NearestBlackOrWhite(const RGBQUAD& Q) {
  const int32_t toBlack = Q.rgbRed * Q.rgbRed + Q.rgbGreen * Q.rgbGreen + Q.rgbBlue * Q.rgbBlue;
  const int32_t r = 255 - Q.rgbRed, g = 255 - Q.rgbGreen, b = 255 - Q.rgbBlue;
  return r * r + g * g + b * b < toBlack ? 1 : 0;
}

// 5-5-5 to 5-6-5: green widened by repeating its top bit.
uint16_t Widen555(uint16_t V) {
  const uint16_t r = (V >> 10) & 0x1F, g = (V >> 5) & 0x1F, b = V & 0x1F;
  return static_cast<uint16_t>((r << 11) | (((g << 1) | (g >> 4)) << 5) | b);
}

// Writes the checked bottom-up rows into Target (sized and formatted for
// them, row 0 on top). 16-bit 5-5-5 rows are widened to the target's 5-6-5;
// 15-bit rows are 5-5-5 on both sides. Palette formats keep their indices,
// as the target's table is the picture's own, except 1 bit: the target keeps its black and
// white table and each of the picture's two colours goes to the nearer.
// Returns the rows transferred. The pixel block holds every row (checked
// with the info block).
int32_t TransferRows(TBitmap& Target, const uint8_t* Info, const DibLayout& Layout, const uint8_t* Bits) {
  const size_t stride = static_cast<size_t>(Layout.Stride);
  const size_t rowBytes = std::min(stride, static_cast<size_t>(Target.RowBytes()));
  uint8_t bitMap[256];
  if (Layout.BitCount == 1) {
    const uint8_t zero = NearestBlackOrWhite(TableEntry(Info, Layout, 0));
    const uint8_t one = NearestBlackOrWhite(TableEntry(Info, Layout, 1));
    for (int v = 0; v < 256; ++v) {
      uint8_t out = 0;
      for (int bit = 0; bit < 8; ++bit) out |= static_cast<uint8_t>(((v >> bit) & 1 ? one : zero) << bit);
      bitMap[v] = out;
    }
  }
  for (int32_t r = 0; r < Layout.Height; ++r) {
    const uint8_t* src = Bits + static_cast<size_t>(r) * stride;
    uint8_t* dst = Target.ScanLine(Layout.Height - 1 - r);
    if (Layout.BitCount == 1) {
      for (size_t i = 0; i < rowBytes; ++i) dst[i] = bitMap[src[i]];
    } else if (Layout.BitCount == 16 && !Layout.Source565) {
      for (int32_t x = 0; x < Layout.Width; ++x) {
        const uint16_t v = Widen555(Get16(src + 2 * x));
        dst[2 * x] = static_cast<uint8_t>(v);
        dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      }
    } else {
      std::memcpy(dst, src, rowBytes);
    }
  }
  return Layout.Height;
}

// The handles of one decode: the plug-in's two and our copy of the info
// block, unlocked where locked and freed where non-zero on every way out.
// The plug-in may have handed the same handle twice, or handles that are
// not ours: spilocal refuses a second or foreign free without harm.
struct DecodeHandles {
  uintptr_t Info = 0;
  uintptr_t Bits = 0;
  uintptr_t Copy = 0;
  bool InfoLocked = false;
  bool BitsLocked = false;
  bool CopyLocked = false;
  ~DecodeHandles() {
    if (BitsLocked) LocalUnlock(Bits);
    if (InfoLocked) LocalUnlock(Info);
    if (CopyLocked) LocalUnlock(Copy);
    if (Bits != 0) LocalFree(Bits);
    if (Info != 0) LocalFree(Info);
    if (Copy != 0) LocalFree(Copy);
  }
};

// An open file, closed (and so unlocked) on every way out.
struct FileDescriptor {
  int Fd = -1;
  ~FileDescriptor() {
    if (Fd >= 0) close(Fd);
  }
};

// Reads up to Count bytes from the start of the file; a short file leaves
// the rest as it was.
void ReadHead(int Fd, uint8_t* Buffer, size_t Count) {
  size_t done = 0;
  while (done < Count) {
    const ssize_t n = pread(Fd, Buffer + done, Count - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// ---- tsusiegraphic ----

tsusiegraphic::tsusiegraphic() = default;

tsusiegraphic::~tsusiegraphic() { ReplacePluginPalette(0); }

void tsusiegraphic::ReplacePluginPalette(HPALETTE Value) {
  if (FPluginPalette != 0 && FPluginPalette != Value) DeleteObject(FPluginPalette);
  FPluginPalette = Value;
}

void tsusiegraphic::LoadFromFile(const std::string& FileName) { LoadFromPlugin(FileName); }

void tsusiegraphic::AssignTo(TPersistent& Dest) {
  if (dynamic_cast<TBitmap*>(&Dest) == nullptr && dynamic_cast<TBigBitmap*>(&Dest) == nullptr) return;
  TMemoryStream stream;
  TBitmap::SaveToStream(stream);
  stream.SetPosition(0);
  static_cast<TGraphic&>(Dest).LoadFromStream(stream);
}

void tsusiegraphic::LoadFromPlugin(const std::string& FileName) {
  if (SusiePluginList.Count() == 0) return;
  const int32_t code = DecodeFile(FileName);
  // A failed decode leaves no picture: size and image agree (both empty).
  if (code != SUSIE_OK) MakeEmpty();
  SetSusieError(code);
}

void tsusiegraphic::MakeEmpty() {
  ReplacePluginPalette(0);
  TBitmap::Assign(nullptr);
  FPluginWidth = 0;
  FPluginHeight = 0;
  FPluginPixelFormat = pfDevice;
}

int32_t tsusiegraphic::DecodeFile(const std::string& FileName) {
  // The file must open as a regular file (a folder or a device is no
  // picture; O_NONBLOCK keeps a pipe from stalling the open).
  FileDescriptor file;
  file.Fd = open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (file.Fd < 0 || fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode)) return SUSIE_OPEN_ERROR;
  // A whole-file read lock on our own open file description: refused only
  // while another holds a write lock. A file system without such locks
  // reads unlocked.
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  bool locked = false;
  if (fcntl(file.Fd, F_OFD_SETLK, &lock) == 0) {
    locked = true;
  } else if (errno == EAGAIN || errno == EACCES) {
    return SUSIE_LOCKED;
  }

  uintptr_t module = 0;
  int32_t found;
  {
    std::vector<uint8_t> head(kHeadBytes + 1, 0);
    ReadHead(file.Fd, head.data(), kHeadBytes);
    found = FindSusiePlugin(FileName, head.data(), module);
  }
  if (locked) {
    lock.l_type = F_UNLCK;
    fcntl(file.Fd, F_OFD_SETLK, &lock);
  }
  close(file.Fd);
  file.Fd = -1;

  if (found == 0) return SUSIE_NOT_SUPPORTED;
  const auto getPicture = LookUp<SPI_GETPICTURE>(module, "GetPicture");
  if (getPicture == nullptr) return SUSIE_NO_GETPICTURE;

  uintptr_t info = 0, bits = 0;
  const int result = getPicture(FileName.c_str(), 0, 0, &info, &bits, SusieProgress, 0);
  if (result != 0) {
    // A failure may still hand over blocks: they are freed unread.
    DecodeHandles h;
    h.Info = info;
    h.Bits = bits != info ? bits : 0;
    return result;
  }
  return LoadFromBlocks(info, bits);
}

int32_t tsusiegraphic::LoadFromBlocks(uintptr_t InfoHandle, uintptr_t BitsHandle) {
  DecodeHandles h;
  h.Info = InfoHandle;
  // One block handed as both is freed once, and its header would be read
  // as pixels.
  if (BitsHandle == InfoHandle) return SUSIE_BITMAP_ERROR;
  h.Bits = BitsHandle;

  const auto* info = h.Info != 0 ? static_cast<const uint8_t*>(LocalLock(h.Info)) : nullptr;
  h.InfoLocked = info != nullptr;
  const auto* bits = h.Bits != 0 ? static_cast<const uint8_t*>(LocalLock(h.Bits)) : nullptr;
  h.BitsLocked = bits != nullptr;
  if (info == nullptr || bits == nullptr) return SUSIE_BITMAP_ERROR;

  // Both blocks are checked before anything is allocated; only the header,
  // the masks and the colour table are copied into a block of our own.
  DibLayout layout;
  if (!CheckInfo(info, LocalSize(h.Info), LocalSize(h.Bits), layout)) return SUSIE_BITMAP_ERROR;
  h.Copy = LocalAlloc(LHND, layout.UsedBytes);
  auto* copy = h.Copy != 0 ? static_cast<uint8_t*>(LocalLock(h.Copy)) : nullptr;
  h.CopyLocked = copy != nullptr;
  if (copy == nullptr) return SUSIE_BITMAP_ERROR;
  std::memcpy(copy, info, layout.UsedBytes);

  // The picture is built in a temporary and installed only when it is
  // whole; until then the temporary owns the palette, so every way out
  // frees it.
  TBitmap temp;
  HPALETTE palette = 0;
  try {
    temp.SetPixelFormat(FormatOfBitCount(layout.BitCount));
    temp.SetHeight(layout.Height);
    temp.SetWidth(layout.Width);
    if (layout.BitCount == 4 || layout.BitCount == 8) {
      palette = MakePalette(copy, layout);
      if (palette == 0) return SUSIE_BITMAP_ERROR;
      temp.SetPalette(palette);
    }
    if (TransferRows(temp, copy, layout, bits) == 0) return SUSIE_BITMAP_ERROR;
  } catch (const std::exception&) {
    // A bitmap too large for memory: the picture cannot become a bitmap.
    return SUSIE_BITMAP_ERROR;
  }
  // The graphic takes the temporary's image as it is (no copy) and the
  // palette, which it names in PluginPalette and frees itself.
  temp.ReleasePalette();
  TBitmap::TakeOver(temp);
  ReplacePluginPalette(palette);
  SetWidth(layout.Width);
  SetHeight(layout.Height);
  SetPluginPixelFormat(PixelFormat());
  return SUSIE_OK;
}

const TGraphicClass* tsusiegraphicClass() {
  static const TGraphicClass cls{"tsusiegraphic",
                                 []() -> std::unique_ptr<TGraphic> { return std::make_unique<tsusiegraphic>(); }};
  return &cls;
}

// ---- the unit's routines ----

bool RegisterSusiePlugins(const std::string& Folder, bool IncludeBuiltins) {
  if (DirectoryExists(Folder)) {
    const std::string folder = AddBackslash(Folder);
    for (const std::string& name : FindPluginFiles(folder)) RegisterPlugin(folder, name, IncludeBuiltins);
  }
  return SusiePluginList.Count() > 0;
}

bool IsNonBuiltinExtension(const std::string& Ext) {
  static const char* const kBuiltins[] = {".bmp",  ".jpg",  ".jpe",  ".gif",  ".jpeg",  ".png",
                                          "*.bmp", "*.jpg", "*.jpe", "*.gif", "*.jpeg", "*.png"};
  const std::string lower = LowerCase(Ext);
  for (const char* b : kBuiltins)
    if (lower == b) return false;
  return true;
}

int32_t FindSusiePlugin(const std::string& FileName, const void* Buffer, uintptr_t& Module) {
  Tsusieinfo rec;
  for (int32_t i = 0; i < SusiePluginList.Count(); ++i) {
    SusiePluginList.Get(i, rec);
    Module = rec.Module;
    const auto isSupported = LookUp<SPI_ISSUPPORTED>(rec.Module, "IsSupported");
    if (isSupported == nullptr) continue;
    const int32_t result = isSupported(FileName.c_str(), Buffer);
    if (result != 0) return result;
  }
  return 0;
}

int SusieProgress(intptr_t, intptr_t, intptr_t) { return 0; }

void FreeSusiePlugins() {
  std::set<uintptr_t> modules;
  Tsusieinfo rec;
  for (int32_t i = 0; i < SusiePluginList.Count(); ++i) {
    SusiePluginList.Get(i, rec);
    if (rec.Module != 0) modules.insert(rec.Module);
  }
  for (uintptr_t m : modules) dlclose(ModuleOf(m));
  SusiePluginList.Clear();
}

void CopySusieList(TsusieinfoList& List) { List.Assign(SusiePluginList); }

int32_t SusieLastError() {
  const int32_t code = SusieErrorCode;
  SusieErrorCode = 0;
  return code;
}

void SetSusieError(int32_t Code) { SusieErrorCode = Code; }
