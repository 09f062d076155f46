/* Test plug-ins for the plug-in host: one source, the variant chosen by
   TP_VARIANT. Each decodes the little picture format of testpicture.h (or
   refuses to in its own way), so the host's loader and decoder meet every
   kind of plug-in: a good one with two extensions, a second one for the
   same extension, one announcing a built-in extension first, an archive
   plug-in, one without GetPicture, one without GetPluginInfo, one whose
   information numbers never end, one that writes its texts rudely, and one
   whose version text starts with NUL bytes. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/localmem.h"
#include "susiehost/spi.h"
#include "susiehost/testplugins/testpicture.h"

#define TP_MAIN 1
#define TP_TWIN 2
#define TP_PNGFIRST 3
#define TP_ARCHIVE 4
#define TP_NOGETPICTURE 5
#define TP_NOINFO 6
#define TP_ENDLESS 7
#define TP_ROUGH 8
#define TP_NULVERSION 9

#ifndef TP_VARIANT
#error "TP_VARIANT selects the plug-in"
#endif

/* Version, description, file masks (NULL-ended), and the magics IsSupported
   takes (NULL-ended; an empty list takes every file). */
#if TP_VARIANT == TP_MAIN
static const char* const kVersion = "00IN";
static const char* const kDescription = "TPI test pictures";
static const char* const kMasks[] = {"*.tpi", "*.tpx", NULL};
static const char* const kMagics[] = {"TPI1", NULL};
#elif TP_VARIANT == TP_TWIN
static const char* const kVersion = "00IN";
static const char* const kDescription = "TPI second opinion";
static const char* const kMasks[] = {"*.tpi", NULL};
static const char* const kMagics[] = {"TPI1", "TPI2", NULL};
#define TP_PICTURE_RESULT 99
#elif TP_VARIANT == TP_PNGFIRST
static const char* const kVersion = "00IN";
static const char* const kDescription = NULL;
static const char* const kMasks[] = {"*.png", "*.tpn", NULL};
static const char* const kMagics[] = {"TPN1", NULL};
#elif TP_VARIANT == TP_ARCHIVE
static const char* const kVersion = "00AM";
static const char* const kDescription = "TPI archives";
static const char* const kMasks[] = {"*.tar", NULL};
static const char* const kMagics[] = {NULL};
#define TP_PICTURE_RESULT 77
#elif TP_VARIANT == TP_NOGETPICTURE
static const char* const kVersion = "00IN";
static const char* const kDescription = "no decoder";
static const char* const kMasks[] = {"*.tng", NULL};
static const char* const kMagics[] = {"TNG1", NULL};
#define TP_NO_GETPICTURE 1
#elif TP_VARIANT == TP_NOINFO
static const char* const kMagics[] = {NULL};
#define TP_NO_GETPLUGININFO 1
#define TP_PICTURE_RESULT 66
#elif TP_VARIANT == TP_ENDLESS
static const char* const kVersion = "00IN";
static const char* const kDescription = "endless";
static const char* const kMasks[] = {"*.end", NULL};
static const char* const kMagics[] = {"TPE1", NULL};
#elif TP_VARIANT == TP_ROUGH
static const char* const kMagics[] = {"TPR1", NULL};
#elif TP_VARIANT == TP_NULVERSION
static const char* const kVersion = "";  /* written as "\0\0IN" */
static const char* const kDescription = "NUL-led version";
static const char* const kMasks[] = {"*.tpz", NULL};
static const char* const kMagics[] = {"TPZ1", NULL};
#else
#error "unknown TP_VARIANT"
#endif

/* What the host asked, for the tests: the number of GetPluginInfo calls and
   whether a filter name (information number 3, 5, ...) was asked. */
static int gInfoCalls = 0;
static int gFilterNameAsked = 0;

SPI_EXPORT int TestInfoCalls(void) { return gInfoCalls; }
SPI_EXPORT int TestFilterNameAsked(void) { return gFilterNameAsked; }

#ifndef TP_NO_GETPLUGININFO

#if TP_VARIANT != TP_ROUGH
/* Writes Text into the buffer as a careful plug-in does: at most buflen
   bytes, a NUL when there is room. */
static int PutText(const char* Text, char* buf, intptr_t buflen) {
  size_t n = strlen(Text);
  if (buflen <= 0) return 0;
  if (n > (size_t)buflen) n = (size_t)buflen;
  memcpy(buf, Text, n);
  if (n < (size_t)buflen) buf[n] = 0;
  return 1;
}
#endif

SPI_EXPORT int GetPluginInfo(intptr_t infono, char* buf, intptr_t buflen) {
  ++gInfoCalls;
  if (infono >= 3 && (infono & 1) != 0) gFilterNameAsked = 1;
#if TP_VARIANT == TP_ROUGH
  /* Texts written past the announced length, as careless plug-ins do: a
     full text followed by a few more bytes and a NUL. */
  (void)buflen;
  switch (infono) {
    case 0: memcpy(buf, "00INJUNK", 9); return 1;
    case 1: {
      int i;
      for (i = 0; i < 48; ++i) buf[i] = (char)('a' + i % 26);
      memcpy(buf + 48, "OVERRUN", 8);
      return 1;
    }
    case 2: memcpy(buf, ".roughXX", 9); return 1;
    case 4: memcpy(buf, "tpr", 4); return 1;  /* no dot */
    case 6: memcpy(buf, "*.", 3); return 1;   /* a dot and nothing after */
    case 8: memcpy(buf, "*.rgh", 6); return 1;
    case 10: memcpy(buf, "*", 2); return 1;   /* no extension at all */
    default: return 0;
  }
#else
#if TP_VARIANT == TP_NULVERSION
  if (infono == 0) {
    if (buflen < 4) return 0;
    memcpy(buf, "\0\0IN", 4);
    return 1;
  }
#endif
  if (infono == 0) return PutText(kVersion, buf, buflen);
  if (infono == 1) return kDescription != NULL ? PutText(kDescription, buf, buflen) : 0;
#if TP_VARIANT == TP_ENDLESS
  /* Every number answers: the first mask, then empty texts for ever. */
  if (infono == 2) return PutText(kMasks[0], buf, buflen);
  return PutText("", buf, buflen);
#else
  {
    intptr_t index = (infono - 2) / 2;
    intptr_t count = 0;
    while (kMasks[count] != NULL) ++count;
    if (index >= count) return 0;
    return PutText((infono & 1) == 0 ? kMasks[index] : "TPI pictures", buf, buflen);
  }
#endif
#endif
}

#endif

SPI_EXPORT int IsSupported(const char* filename, const void* dw) {
  const char* head = (const char*)dw;
  int i;
  if (filename == NULL || head == NULL) return 0;
  if (kMagics[0] == NULL) return 1;
  for (i = 0; kMagics[i] != NULL; ++i)
    if (memcmp(head, kMagics[i], 4) == 0) return 1;
  return 0;
}

#if !defined(TP_NO_GETPICTURE) && !defined(TP_PICTURE_RESULT)

static uint32_t Get32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static void Put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

/* The whole file, at most 16 MiB; NULL when it cannot be read. */
static uint8_t* ReadFile(const char* name, size_t* size) {
  FILE* f = fopen(name, "rb");
  uint8_t* data = NULL;
  long n;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) >= 0 && n <= (16L << 20) && fseek(f, 0, SEEK_SET) == 0) {
    data = (uint8_t*)malloc((size_t)n + 1);
    if (data != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
      free(data);
      data = NULL;
    }
    *size = (size_t)n;
  }
  fclose(f);
  return data;
}

/* A new handle of Bytes holding the first Keep bytes of Old (Old freed). */
static uintptr_t Resize(uintptr_t Old, size_t Keep, size_t Bytes) {
  uintptr_t h = LocalAlloc(LHND, Bytes);
  if (Keep > Bytes) Keep = Bytes;
  if (Keep > LocalSize(Old)) Keep = LocalSize(Old);
  if (h != 0) {
    memcpy(LocalLock(h), LocalLock(Old), Keep);
    LocalUnlock(h);
    LocalUnlock(Old);
  }
  LocalFree(Old);
  return h;
}

/* Changes the finished picture into the damaged form Mode asks for; Padding
   is the file's bytes 6-7. The result code to return. */
static int Damage(int Mode, uintptr_t* info, uintptr_t* bits, uint32_t entries, size_t bitsSize, uint32_t Padding) {
  uint8_t* p = (uint8_t*)LocalLock(*info);
  int result = SPI_SUCCESS;
  switch (Mode) {
    case TP_MODE_WIDTH_ZERO: Put32(p + 4, 0); break;
    case TP_MODE_HEIGHT_ZERO: Put32(p + 8, 0); break;
    case TP_MODE_NEGATIVE_WIDTH: Put32(p + 4, (uint32_t)-(int32_t)Get32(p + 4)); break;
    case TP_MODE_NEGATIVE_HEIGHT: Put32(p + 8, (uint32_t)-(int32_t)Get32(p + 8)); break;
    case TP_MODE_HUGE: Put32(p + 4, 32768); Put32(p + 8, 16384); break;
    case TP_MODE_BAD_BITCOUNT: Put16(p + 14, 2); break;
    case TP_MODE_BAD_COMPRESSION: Put32(p + 16, 1); break;
    case TP_MODE_SMALL_HEADER: Put32(p, 12); break;
    case TP_MODE_OVERSIZED_HEADER: Put32(p, (uint32_t)LocalSize(*info) + 1); break;
    case TP_MODE_TWO_COLOURS: Put32(p + 32, 2); break;
    case TP_MODE_FEW_USED_FULL_TABLE: Put32(p + 32, 2); break;
    case TP_MODE_HUGE_ONE_BYTE: Put32(p + 4, 16384); Put32(p + 8, 16384); Put16(p + 14, 32); break;
    case TP_MODE_TALL_ONE_BIT: Put32(p + 4, 1); Put32(p + 8, 1u << 28); Put16(p + 14, 1); Put32(p + 32, 0); break;
    case TP_MODE_OWN_ERROR: result = SPI_BROKEN_DATA; break;
    case TP_MODE_FAIL_HOST_COPY: LocalFailNextAlloc(); break;
    case TP_MODE_FAIL_HOST_LOCK: LocalFailNextLock(); break;
    default: break;
  }
  LocalUnlock(*info);
  switch (Mode) {
    case TP_MODE_NULL_INFO: LocalFree(*info); *info = 0; break;
    case TP_MODE_NULL_BITS: LocalFree(*bits); *bits = 0; break;
    case TP_MODE_INFO_SHORT: *info = Resize(*info, 39, 39); break;
    case TP_MODE_TABLE_SHORT: {
      const size_t bytes = entries > 0 ? 40 + 4 * (size_t)(entries - 1) : 39;
      *info = Resize(*info, bytes, bytes);
      break;
    }
    case TP_MODE_TWO_COLOURS: *info = Resize(*info, 48, 48); break;
    case TP_MODE_BITS_SHORT: *bits = Resize(*bits, bitsSize - 1, bitsSize - 1); break;
    case TP_MODE_HUGE_ONE_BYTE:
    case TP_MODE_TALL_ONE_BIT: *bits = Resize(*bits, 1, 1); break;
    case TP_MODE_INFO_PADDED: *info = Resize(*info, LocalSize(*info), 40 + 1024 + (size_t)Padding); break;
    case TP_MODE_INFO_GIANT: *info = Resize(*info, LocalSize(*info), (size_t)1 << 30); break;
    case TP_MODE_FOREIGN_INFO: LocalFree(*info); *info = 0x12345; break;
    case TP_MODE_STALE_BITS: LocalFree(*bits); break;
    case TP_MODE_SAME_HANDLE: LocalFree(*bits); *bits = *info; break;
    case TP_MODE_BAD_MASKS:
    case TP_MODE_MASKS_565: {
      /* Three masks after the header: red, green, blue. */
      const uint32_t r = Mode == TP_MODE_BAD_MASKS ? 0x0000FF : 0xF800;
      const uint32_t g = Mode == TP_MODE_BAD_MASKS ? 0x00FF00 : 0x07E0;
      const uint32_t b = Mode == TP_MODE_BAD_MASKS ? 0xFF0000 : 0x001F;
      *info = Resize(*info, 40, 52);
      p = (uint8_t*)LocalLock(*info);
      Put32(p + 16, 3);
      Put32(p + 40, r);
      Put32(p + 44, g);
      Put32(p + 48, b);
      LocalUnlock(*info);
      break;
    }
    default: break;
  }
  return result;
}

#endif

#ifndef TP_NO_GETPICTURE

SPI_EXPORT int GetPicture(const char* buf, intptr_t len, uintptr_t flag, uintptr_t* pHBInfo, uintptr_t* pHBm,
                          SPI_PROGRESS progress, intptr_t lData) {
#ifdef TP_PICTURE_RESULT
  (void)buf;
  (void)len;
  (void)flag;
  (void)pHBm;
  (void)progress;
  (void)lData;
  /* A failure that still hands over a block: the host frees it. */
  *pHBInfo = LocalAlloc(LHND, 40);
  return TP_PICTURE_RESULT;
#else
  size_t size = 0, stride, bitsSize, infoSize;
  uint8_t* file;
  uint32_t width, height, bitCount, entries, storage, padding;
  int mode, result;
  uintptr_t info, bits;
  uint8_t* p;
  (void)len;
  if ((flag & 7) != 0) return SPI_NO_FUNCTION;
  file = ReadFile(buf, &size);
  if (file == NULL) return SPI_READ_ERROR;
  if (size < TP_HEADER_BYTES || !IsSupported(buf, file)) {
    free(file);
    return SPI_UNKNOWN_FORMAT;
  }
  bitCount = file[4];
  mode = file[5];
  padding = (uint32_t)file[6] | ((uint32_t)file[7] << 8);
  width = Get32(file + 8);
  height = Get32(file + 12);
  if (!(bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 15 || bitCount == 16 || bitCount == 24 ||
        bitCount == 32) ||
      width < 1 || width > 4096 || height < 1 || height > 4096 || mode >= TP_MODE_COUNT) {
    free(file);
    return SPI_BROKEN_DATA;
  }
  entries = bitCount <= 8 ? 1u << bitCount : 0;
  storage = bitCount == 15 ? 16 : bitCount;
  stride = ((size_t)width * storage + 31) / 32 * 4;
  bitsSize = stride * height;
  infoSize = 40 + 4 * (size_t)entries;
  if (size < TP_HEADER_BYTES + 4 * (size_t)entries + bitsSize) {
    free(file);
    return SPI_BROKEN_DATA;
  }
  if (progress != NULL && progress(0, (intptr_t)height, lData) != 0) {
    free(file);
    return SPI_ABORTED;
  }

  info = LocalAlloc(LHND, infoSize);
  bits = LocalAlloc(LHND, bitsSize);
  if (info == 0 || bits == 0) {
    if (info != 0) LocalFree(info);
    if (bits != 0) LocalFree(bits);
    free(file);
    return SPI_NO_MEMORY;
  }
  p = (uint8_t*)LocalLock(info);
  Put32(p, 40);
  Put32(p + 4, width);
  Put32(p + 8, height);
  Put16(p + 12, 1);
  Put16(p + 14, bitCount);
  Put32(p + 16, 0);
  Put32(p + 20, (uint32_t)bitsSize);
  Put32(p + 32, entries);
  memcpy(p + 40, file + TP_HEADER_BYTES, 4 * (size_t)entries);
  LocalUnlock(info);
  memcpy(LocalLock(bits), file + TP_HEADER_BYTES + 4 * (size_t)entries, bitsSize);
  LocalUnlock(bits);
  free(file);
  if (progress != NULL) progress((intptr_t)height, (intptr_t)height, lData);

  result = Damage(mode, &info, &bits, entries, bitsSize, padding);
  *pHBInfo = info;
  *pHBm = bits;
  return result;
#endif
}

#endif
