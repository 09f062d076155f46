/* The Susie picture plug-in interface as this host calls it on Linux. Plain
   C, so plug-ins written in C include it as well as the host.

   A plug-in is a shared object named *.spi that exports three functions
   with C linkage: GetPluginInfo, IsSupported and GetPicture. Every integer
   argument is pointer-wide (intptr_t / uintptr_t), so a plug-in may pass
   a pointer where the 32-bit form carried one in a 32-bit value.

   The host loads each plug-in with dlopen(RTLD_NOW | RTLD_LOCAL). Memory
   handed from a plug-in to the host is in local-memory handles of the
   shared library spilocal (platform/localmem.h): link every plug-in against
   libspilocal.so, so that host and plug-ins share one handle table. The host
   frees the handles a plug-in returns; a plug-in frees what it keeps.

   32-bit Windows plug-in DLLs cannot be loaded: a plug-in has to be built
   for this system against this header. */
#ifndef LM_SUSIEHOST_SPI_H
#define LM_SUSIEHOST_SPI_H

#include <stdint.h>

#if defined(__GNUC__)
#define SPI_EXPORT __attribute__((visibility("default")))
#else
#define SPI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Information numbers of GetPluginInfo ----
   0        the interface version, 4 characters: "00IN" for a picture import
            filter (the third character "I" marks an import filter; "00AM"
            would be an archive plug-in, which the host does not take)
   1        the plug-in's description (the host asks with 48 bytes)
   2n + 2   the n-th file mask, as "*.ext" (the host asks with 6 bytes)
   2n + 3   the n-th filter's name (never asked by this host)
   The texts are single-byte or UTF-8 text. Only the announced length of the
   buffer may be written; a text that fills it needs no NUL. */
#define SPI_INFO_VERSION 0
#define SPI_INFO_DESCRIPTION 1
#define SPI_INFO_FIRST_MASK 2

/* ---- Result codes of GetPicture ----
   0 is success; the host passes every other result on to its caller, which
   has texts for these: */
#define SPI_SUCCESS 0
#define SPI_NO_FUNCTION (-1)    /* that function is not implemented */
#define SPI_ABORTED 1           /* the progress routine asked to stop */
#define SPI_UNKNOWN_FORMAT 2
#define SPI_BROKEN_DATA 3
#define SPI_NO_MEMORY 4         /* memory could not be had */
#define SPI_MEMORY_ERROR 5
#define SPI_READ_ERROR 6        /* the file could not be read */
#define SPI_INTERNAL_ERROR 8

/* The progress routine the host hands to GetPicture: nNum of nDenom done,
   lData as given to GetPicture. A non-zero result asks the plug-in to stop
   (this host always returns 0). */
typedef int (*SPI_PROGRESS)(intptr_t nNum, intptr_t nDenom, intptr_t lData);

/* Writes the text of information number infono into buf, at most buflen
   bytes. Non-zero when a text was written, 0 when the number is past the
   last one. */
typedef int (*SPI_GETPLUGININFO)(intptr_t infono, char* buf, intptr_t buflen);

/* filename is the file's NUL-ended name; dw points at a block holding the
   start of the file (2,600 bytes from this host, followed by a zero byte;
   a shorter file leaves the rest zero). Non-zero when the plug-in can
   decode the file. */
typedef int (*SPI_ISSUPPORTED)(const char* filename, const void* dw);

/* Decodes a picture. This host passes the file name in buf, len 0 (the
   offset into the file) and flag 0 (input is a file; bits 0-2 set would mean
   a memory block of len bytes at buf, which this host never uses), progress
   and lData 0. On success returns 0 and stores two local-memory handles:
     *pHBInfo  a BITMAPINFO: the 40-byte BITMAPINFOHEADER (little-endian,
               packed: biSize 40, biWidth, biHeight > 0, biPlanes 1,
               biBitCount 1, 4, 8, 15, 16, 24 or 32, biCompression 0 (RGB)
               or 3 (bit fields: three DWORD masks after the header; 16 bits
               as 5-6-5 or 5-5-5, 32 bits as 0xFF0000, 0xFF00, 0xFF),
               biClrUsed) followed by the colour table (RGBQUAD entries,
               blue, green, red, reserved; biClrUsed of them, or 2^bits when
               it is 0, for 1 to 8 bits);
     *pHBm     the pixel rows, bottom row first, each padded to a multiple of
               4 bytes; 16-bit RGB rows are 5-5-5, 24-bit ones blue, green,
               red.
   The host checks both blocks before use and refuses anything else. */
typedef int (*SPI_GETPICTURE)(const char* buf, intptr_t len, uintptr_t flag, uintptr_t* pHBInfo,
                              uintptr_t* pHBm, SPI_PROGRESS progress, intptr_t lData);

/* The exports, for plug-in sources to check their definitions against. */
SPI_EXPORT int GetPluginInfo(intptr_t infono, char* buf, intptr_t buflen);
SPI_EXPORT int IsSupported(const char* filename, const void* dw);
SPI_EXPORT int GetPicture(const char* buf, intptr_t len, uintptr_t flag, uintptr_t* pHBInfo, uintptr_t* pHBm,
                          SPI_PROGRESS progress, intptr_t lData);

#ifdef __cplusplus
}
#endif

#endif
