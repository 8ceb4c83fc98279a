/* platform/host: the small C interface that the program, the codec and bridge
 * libraries and the customer plug-ins share. It provides movable memory
 * blocks, the message-box hook that the program installs, the diagnostic
 * trail file, and the one place that loads libraries at run time.
 *
 * Every function may be called from the cooperative thread. No function
 * throws; failures are returned as 0 / null / a negative value. */
#ifndef ZEV_HOST_H
#define ZEV_HOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZEV_HOST_BUILD)
#define ZEV_HOST_API __attribute__((visibility("default")))
#else
#define ZEV_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Movable memory blocks ------------------------------------------------
 * A block is named by a nonzero handle. Its bytes are reached by locking it;
 * the pointer stays valid until the matching unlock. Blocks are zero-filled
 * when allocated and when grown. A stale or unknown handle is refused, never
 * dereferenced. Callers that hold file or payload bytes allocate 10001 bytes
 * more than their data (ZEV_MEM_SLACK); the host itself adds nothing. */

typedef uint32_t ZevMem;
#define ZEV_MEM_SLACK 10001u

/* New zero-filled block of `size` bytes (0 allowed). Returns 0 when out of memory. */
ZEV_HOST_API ZevMem zev_mem_alloc(size_t size);
/* Locks the block and returns its bytes (a valid pointer also for size 0), or
 * null for an unknown handle. Locks nest; each needs its unlock. */
ZEV_HOST_API void *zev_mem_lock(ZevMem block);
/* Undoes one lock. Returns the remaining lock count, or -1 for an unknown
 * handle or a block that was not locked. */
ZEV_HOST_API int zev_mem_unlock(ZevMem block);
/* Resizes an unlocked block, keeping its bytes and zero-filling any growth.
 * Returns the same handle, or 0 when the block is locked, unknown, or the
 * memory cannot be had (the block is then unchanged). */
ZEV_HOST_API ZevMem zev_mem_realloc(ZevMem block, size_t new_size);
/* Size in bytes of the block, 0 for an unknown handle. */
ZEV_HOST_API size_t zev_mem_size(ZevMem block);
/* Frees the block (locked or not). Returns 0 on success, or the handle itself
 * when it was unknown. Freeing 0 does nothing and returns 0. */
ZEV_HOST_API ZevMem zev_mem_free(ZevMem block);
/* Number of live blocks (for leak checks in tests). */
ZEV_HOST_API size_t zev_mem_live_blocks(void);

/* ---- Message boxes ---------------------------------------------------------
 * Styles and answers keep the classic values so that stored code paths and
 * plug-ins agree on them. */
enum {
  ZEV_MB_OK = 0x0000,
  ZEV_MB_OKCANCEL = 0x0001,
  ZEV_MB_ABORTRETRYIGNORE = 0x0002,
  ZEV_MB_YESNOCANCEL = 0x0003,
  ZEV_MB_YESNO = 0x0004,
  ZEV_MB_RETRYCANCEL = 0x0005,
  ZEV_MB_TYPEMASK = 0x000F,
  ZEV_MB_ICONHAND = 0x0010,
  ZEV_MB_ICONSTOP = 0x0010,
  ZEV_MB_ICONQUESTION = 0x0020,
  ZEV_MB_ICONEXCLAMATION = 0x0030,
  ZEV_MB_ICONASTERISK = 0x0040,
  ZEV_MB_ICONINFORMATION = 0x0040,
  ZEV_MB_ICONMASK = 0x00F0,
  ZEV_MB_DEFBUTTON1 = 0x0000,
  ZEV_MB_DEFBUTTON2 = 0x0100,
  ZEV_MB_DEFBUTTON3 = 0x0200,
  ZEV_MB_DEFMASK = 0x0F00,
  ZEV_MB_APPLMODAL = 0x0000,
  ZEV_MB_SYSTEMMODAL = 0x1000,
  ZEV_MB_TASKMODAL = 0x2000
};
enum {
  ZEV_IDOK = 1,
  ZEV_IDCANCEL = 2,
  ZEV_IDABORT = 3,
  ZEV_IDRETRY = 4,
  ZEV_IDIGNORE = 5,
  ZEV_IDYES = 6,
  ZEV_IDNO = 7
};

/* The program's message box: shows `text` under `caption` with `style` and
 * returns the answer (ZEV_ID*). `user` is the value given at installation. */
typedef int (*ZevMessageBoxHook)(void *user, const char *text, const char *caption,
                                 unsigned style);

/* Installs (or, with null, removes) the program's message box. */
ZEV_HOST_API void zev_set_message_box_hook(ZevMessageBoxHook hook, void *user);
/* Shows a message box through the installed hook. With no hook installed the
 * text goes to the diagnostic trail and standard error, and the style's
 * default button is returned, so libraries and tools run headless. */
ZEV_HOST_API int zev_message_box(const char *text, const char *caption, unsigned style);
/* The answer a headless box gives for `style`: its default button. */
ZEV_HOST_API int zev_default_answer(unsigned style);

/* ---- Diagnostic trail ------------------------------------------------------
 * One line per call in `zevpix/diagnostics.log` under the per-user state
 * directory ($XDG_STATE_HOME, else ~/.local/state). The file is bounded:
 * past 1 MiB it is rotated to diagnostics.log.1 (one old copy kept).
 * ZEVPIX_STATE_DIR, when set, replaces the per-user state directory (tests). */
ZEV_HOST_API void zev_trail_write(const char *location, const char *message);
/* Path of the trail file (static buffer), or "" when no state directory exists. */
ZEV_HOST_API const char *zev_trail_path(void);

/* ---- Run-time libraries ----------------------------------------------------
 * Libraries are loaded only from the program's own library directory
 * (<dir of the executable>/../lib/zevpix), with immediate binding. `name` is
 * the bare library name ("usercodec" loads libusercodec.so) and must match
 * [A-Za-z0-9_-]{1,64}; anything else is refused. */
typedef struct ZevLibrary ZevLibrary;

/* The program's library directory (static buffer, no trailing slash). */
ZEV_HOST_API const char *zev_library_dir(void);
/* Loads lib<name>.so from the library directory; null on failure (see
 * zev_library_error). */
ZEV_HOST_API ZevLibrary *zev_library_open(const char *name);
/* Address of an exported symbol, or null. */
ZEV_HOST_API void *zev_library_symbol(ZevLibrary *lib, const char *symbol);
/* Releases the library; null is ignored. */
ZEV_HOST_API void zev_library_close(ZevLibrary *lib);
/* Text of the last loading failure in this thread (static buffer). */
ZEV_HOST_API const char *zev_library_error(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEV_HOST_H */
