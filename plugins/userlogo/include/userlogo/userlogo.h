/* userlogo: the logo provider plug-in. It holds the pictures the program
 * shows in its logo picture windows: bitmap 104 (System Error dialog), bitmap
 * 105 (system note) and the metafile logo of the About dialog. A customer
 * gives the program their own pictures by replacing libuserlogo.so with a
 * library of the same name that exports MYLOGO and MYMETA with this contract.
 *
 * Pictures are handed over in host memory blocks (<zev/host.h>); the caller
 * owns every block it receives and frees it with zev_mem_free. Both exports
 * may be called from any thread of the program, including the cooperative
 * thread, and do not yield. */
#ifndef USERLOGO_USERLOGO_H
#define USERLOGO_USERLOGO_H

#include <stdint.h>

#include <zev/host.h>

#if defined(USERLOGO_BUILD)
#define USERLOGO_API __attribute__((visibility("default")))
#else
#define USERLOGO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Bitmap ids the program asks for. */
#define USERLOGO_ERROR_BITMAP 104 /* System Error dialog */
#define USERLOGO_NOTE_BITMAP 105  /* system note */
/* The metafile's id, which the program passes to MYMETA. */
#define USERLOGO_LOGO_METAFILE 81

/* MYLOGO: the bitmap `id` as a new block holding a packed device-independent
 * bitmap, exactly as a .BMP file after its 14-byte file header:
 *   - a 40-byte information header (little-endian; biSize 40, biWidth,
 *     biHeight > 0, biPlanes 1, biBitCount 1/4/8/24, biCompression 0,
 *     biSizeImage = the bytes of the rows, biClrUsed = colour table entries),
 *   - the colour table, 4 bytes an entry (blue, green, red, 0),
 *   - the rows, bottom row first, each padded to a multiple of 4 bytes.
 * The block holds exactly these bytes. Returns 0, and shows nothing, when the
 * library has no bitmap `id` or the block cannot be had. The pictures shipped
 * here are 108 x 122 (104) and 74 x 98 (105) pixels in 16 colours. */
USERLOGO_API ZevMem MYLOGO(uint16_t id);

/* MYMETA: the logo as a new block holding a Windows metafile of the memory
 * type: its 18-byte header (mtType 1, mtHeaderSize 9, mtVersion, mtSize in
 * 16-bit words, mtNoObjects, mtMaxRecord, mtNoParameters) followed by its
 * records, ending with the 3-word end record; the block holds exactly
 * mtSize * 2 bytes. The metafile sets its own window origin and extent
 * (the one shipped here: origin (-40, -40), extent 687 x 686).
 * The argument is not used: the same picture comes back whatever it is (the
 * program passes USERLOGO_LOGO_METAFILE).
 * On failure returns 0 after one message box (OK button):
 *   "hRes = 0" ("FindResource")   the library holds no metafile 81;
 *   "hMeta = 0" ("LoadResource")  no block for it can be had;
 *   "pRes = nil" ("LockResource") the block cannot be locked. */
USERLOGO_API ZevMem MYMETA(uint16_t unused);

/* The types of the exports, for resolving them at run time. */
typedef ZevMem (*UserLogoBitmapProc)(uint16_t id);
typedef ZevMem (*UserLogoMetafileProc)(uint16_t unused);

#ifdef __cplusplus
}
#endif

#endif /* USERLOGO_USERLOGO_H */
