/* Local memory handles, shared by the plug-in host and every plug-in: they
   live in the shared library spilocal, so one handle table serves the whole
   process. Plain C, so plug-ins written in C can include it. Handles are
   uintptr_t and flags uint32_t, the same types as HLOCAL and UINT of the
   platform's own headers. A handle that was never handed out, or was freed,
   is refused and never read. */
#ifndef LM_PLATFORM_LOCALMEM_H
#define LM_PLATFORM_LOCALMEM_H

#include <stddef.h>
#include <stdint.h>

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_NOCOMPACT 0x0010u
#define LMEM_ZEROINIT 0x0040u
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)

#if defined(__GNUC__)
#define LM_SPILOCAL_API __attribute__((visibility("default")))
#else
#define LM_SPILOCAL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates a zero-filled block of uBytes (0 allowed: a valid handle of size
   0); whatever the flags, the block is zeroed. Returns 0 when the size is
   over 2^31 bytes or the memory cannot be had. */
LM_SPILOCAL_API uintptr_t LocalAlloc(uint32_t uFlags, size_t uBytes);
/* The block's address, counting the lock; NULL for a handle that is not
   live. A live block of size 0 gives a non-null address that must not be
   read. */
LM_SPILOCAL_API void* LocalLock(uintptr_t hMem);
/* Undoes one lock: non-zero on success, 0 for a handle that is not live or
   not locked. */
LM_SPILOCAL_API int LocalUnlock(uintptr_t hMem);
/* The block's size in bytes; 0 for a handle that is not live. */
LM_SPILOCAL_API size_t LocalSize(uintptr_t hMem);
/* Frees the block (locked or not): 0 on success, the handle itself when it
   is not live. */
LM_SPILOCAL_API uintptr_t LocalFree(uintptr_t hMem);
/* The number of live local handles (for tests that check nothing leaks). */
LM_SPILOCAL_API int32_t LocalHandleCount(void);

/* Test helpers: make the next LocalAlloc return 0, or the next LocalLock of
   a live handle return NULL, once, so the host's out-of-memory paths can be
   reached. */
LM_SPILOCAL_API void LocalFailNextAlloc(void);
LM_SPILOCAL_API void LocalFailNextLock(void);

#ifdef __cplusplus
}
#endif

#endif
