/* zevsave: the save bridge. Writes a device-independent bitmap that the
 * caller holds in memory to a picture file through the program's second copy
 * of the image library (libzevimg2.so), feeding it the rows one at a time so
 * that a long save can run inside the cooperative compression thread: it
 * yields to the thread library every 4 rows and reports progress every 8. */
#ifndef ZEVSAVE_ZEVSAVE_H
#define ZEVSAVE_ZEVSAVE_H

#include <stdint.h>

#if defined(ZEVSAVE_BUILD)
#define ZEVSAVE_API __attribute__((visibility("default")))
#else
#define ZEVSAVE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The program's progress procedure: receives the number of rows still to go
 * (the row total minus the row being written, 16 bits). */
typedef void (*ZevSaveUpdateProc)(uint16_t progress);

/* XIMGLOW_SAVE_BITMAP writes the picture to `file_name` in the image
 * library's format `format` (1 Windows DIB, 4 GIF, 9 TIFF LZW, 10 TIFF Group
 * IV, 13 JPEG, or any other code the library writes).
 *
 *  header   a 40-byte bitmap information header immediately followed by its
 *           colour table (biClrUsed entries, or 2^bits when that is 0, for 1,
 *           4 and 8 bits per pixel). Only read.
 *  bits     the pixel rows, bottom row first (top row first when biHeight is
 *           negative), each padded to 4 bytes: stride x |height| bytes, where
 *           stride = (width * bits + 31) / 32 * 4. biSizeImage may be 0; when
 *           it is set it must be at least that size. Only read.
 *  update   progress procedure, may be null; called from inside the save
 *           every 8 rows with the rows still to go.
 *  quality  the JPEG factor 0..100 (higher: more compression); used only
 *           for format 13, where it is set right before the save.
 *
 * The file is written to a temporary file next to `file_name` and renamed
 * over it only when complete, so no partial file is ever left: after any
 * failure, or when the thread is ended during the save, `file_name` is as it
 * was before the call (an existing file keeps its contents and mode).
 *
 * Result: the image library's result, 0 or more on success; negative on
 * failure, with the image library's codes (<zevimg/zevimg.h>):
 *   -8  the file cannot be created: a message box "OpenFile nErrorCode = %d "
 *       (caption "fd") gives the system's error number (errno), and the image
 *       library is not called; also when libzevimg2.so cannot be loaded
 *       (box caption "IMGLOW_save_bitmap");
 *   -3  biSize is not 40, or the header promises more rows than
 *       biSizeImage holds (box below); the library is not called;
 *   -9  another save is still in progress (suspended at a yield), or a null
 *       argument; nothing is shown (a line goes to the diagnostic trail);
 *   other negative results of the library's save come with the message box
 *       "IMGLOW_save_bitmap = %d " (caption "IMGLOW_save_bitmap").
 *
 * Threads: meant to be called from the cooperative compression thread;
 * outside a thread it runs to the end without yielding. One save at a time.
 * When YIELDTHREAD reports that the thread is being ended, the bridge
 * finishes the library call without the remaining pixel data, removes the
 * temporary file, releases everything it holds and then calls EXITTHREAD,
 * which does not come back. An exit raised inside `update` (the procedure
 * calling EXITTHREAD) is handled the same way: the bridge tidies up first and
 * then lets the exit go on. */
ZEVSAVE_API int16_t XIMGLOW_SAVE_BITMAP(const char *file_name, int16_t format, const void *header,
                                        const void *bits, ZevSaveUpdateProc update,
                                        int16_t quality);

typedef int16_t (*ZevSaveBitmapProc)(const char *file_name, int16_t format, const void *header,
                                     const void *bits, ZevSaveUpdateProc update, int16_t quality);

#ifdef __cplusplus
}
#endif

#endif /* ZEVSAVE_ZEVSAVE_H */
