/* zevimg: the image-format library. Reads, writes and converts raster
 * pictures held inside the library behind signed 16-bit handles. The program
 * uses the copy libzevimg1.so; the save bridge uses libzevimg2.so, so each has
 * its own state (the JPEG factor of the next write, the picture table).
 *
 * Conventions for every export:
 *  - a handle is positive; any negative result is an error code (ZEVIMG_E_*);
 *  - nothing throws; a null pointer argument is refused with ZEVIMG_E_ARG;
 *  - every function may be called from the cooperative thread (no function
 *    blocks on anything but file I/O); the library is not meant to be used
 *    from two OS threads at once, but its picture table is guarded anyway.
 *
 * The numbers "operation N" name the entries of the program's list of image
 * library operations that each export stands for. The picture operations
 * (operations 21 to 35) are declared in <zevimg/operations.h>. */
#ifndef ZEVIMG_ZEVIMG_H
#define ZEVIMG_ZEVIMG_H

#include <stddef.h>
#include <stdint.h>

#include <zev/host.h>

#if defined(ZEVIMG_BUILD)
#define ZEVIMG_API __attribute__((visibility("default")))
#else
#define ZEVIMG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes --------------------------------------------------------- */
#define ZEVIMG_E_NOMEM (-1)       /* out of memory, or the picture table is full */
#define ZEVIMG_E_FORMAT (-2)      /* not a file of a known or the requested format */
#define ZEVIMG_E_DATA (-3)        /* damaged or truncated data */
#define ZEVIMG_E_UNSUPPORTED (-4) /* a variant of the format that is not handled */
#define ZEVIMG_E_PAGE (-5)        /* page number beyond the file's pages */
#define ZEVIMG_E_TOOLARGE (-6)    /* above 2^28 pixels, or sizes not fitting the file */
#define ZEVIMG_E_DEPTH (-7)       /* the target format cannot hold this depth */
#define ZEVIMG_E_OPEN (-8)        /* the file cannot be opened, read or created */
#define ZEVIMG_E_ARG (-9)         /* no picture behind the handle, or a bad argument */
#define ZEVIMG_E_DISKFULL (-10)   /* no space left on the device (or quota reached) */

/* ---- File format codes --------------------------------------------------- */
#define ZEVIMG_TIFF 0        /* TIFF (uncompressed) */
#define ZEVIMG_DIB 1         /* Windows DIB (uncompressed) */
#define ZEVIMG_PCX 2         /* PCX PaintBrush */
#define ZEVIMG_TARGA 3       /* TARGA */
#define ZEVIMG_GIF 4         /* Compuserve GIF */
#define ZEVIMG_WPG 5         /* Word Perfect Graphics */
#define ZEVIMG_WMF 6         /* Window MetaFile */
#define ZEVIMG_TIFF_HUFFMAN 7 /* TIFF (Huffman) */
#define ZEVIMG_TIFF_G3 8     /* TIFF (Group III FAX) */
#define ZEVIMG_TIFF_LZW 9    /* TIFF (LZW) */
#define ZEVIMG_TIFF_G4 10    /* TIFF (Group IV FAX) */
#define ZEVIMG_DCX 11        /* FAX .DCX */
#define ZEVIMG_RLE 12        /* Windows RLE (compressed) */
#define ZEVIMG_JPEG 13       /* JPEG */
#define ZEVIMG_EPS 14        /* Encapsulated Postscript */
#define ZEVIMG_PICT 15       /* PICT */
/* Formats the library reads and writes beyond the program's table. The
 * program never sees these codes from zevimg_identify (it reports such files
 * as not-a-picture, 16); zevimg_identify_memory can return them. */
#define ZEVIMG_PNG 20
#define ZEVIMG_WEBP 21
/* zevimg_identify's answer for a file that is no picture the program handles. */
#define ZEVIMG_NOT_A_PICTURE 16
/* Write format chosen from the target file's extension. */
#define ZEVIMG_BY_EXTENSION (-1)

/* ---- Identify ------------------------------------------------------------ */

/* Operation 16: identify. The format code (0..15) of the picture file at
 * `path`, decided from its content, not its name. A file that cannot be read,
 * is no picture, or is a picture in a format outside the program's table
 * (PNG, WebP) gives ZEVIMG_NOT_A_PICTURE (16). Never negative. */
ZEVIMG_API int zevimg_identify(const char *path);

/* Like zevimg_identify; with `library_codes` nonzero it also reports the
 * library's own codes (ZEVIMG_PNG, ZEVIMG_WEBP) for such files. */
ZEVIMG_API int zevimg_identify_file(const char *path, int library_codes);

/* Like zevimg_identify over bytes in memory. With `library_codes` nonzero it
 * also reports the library's own codes (ZEVIMG_PNG, ZEVIMG_WEBP); 16 is
 * always "not a picture". */
ZEVIMG_API int zevimg_identify_memory(const void *bytes, size_t size, int library_codes);

/* ---- Load ---------------------------------------------------------------- */

/* Operation 5: load. A new handle of the (first page of the) picture file at
 * `path`, or a negative code. */
ZEVIMG_API int16_t zevimg_load(const char *path);

/* Operation 12: load page `page` (0-based) of a multi-page file (TIFF, DCX)
 * read from the open file descriptor `fd` from its start. The descriptor is
 * not closed and its offset is left unspecified. A page beyond the file's
 * last gives ZEVIMG_E_PAGE. Single-page formats have page 0 only. */
ZEVIMG_API int16_t zevimg_load_page_fd(int fd, int page);

/* The least size a reduced picture must have for a picture of `width` x
 * `height` pixels; `work` is the caller's pointer. */
typedef void (*ZevImgPreviewSize)(void *work, int32_t width, int32_t height, int32_t *min_width,
                                  int32_t *min_height);

/* As zevimg_load_page_fd, except that a JPEG file's full pixels are decoded
 * only when first needed. At load the whole file is checked by decoding it
 * at the smallest reduced size (1/8 steps) that is at least what
 * `preview_size` gives for the picture's size (null: the smallest
 * reduction); a damaged file gives the same negative code as a full load.
 * The handle keeps that reduced picture and the file's bytes. Header, header
 * size, delete and rendering at most the reduced picture's size do not
 * decode; every other use (information, save, operations, larger rendering)
 * decodes the full picture first and then behaves as for any picture. When
 * that later decoding fails (out of memory), the call fails as for an
 * unknown handle. Other formats load in full, exactly as
 * zevimg_load_page_fd. */
ZEVIMG_API int16_t zevimg_load_page_fd_deferred(int fd, int page, ZevImgPreviewSize preview_size,
                                                void *work);

/* Page `page` of the file at `path`; as zevimg_load_page_fd. */
ZEVIMG_API int16_t zevimg_load_page(const char *path, int page);

/* Number of pages of the picture file at `path` (1 for single-page formats),
 * or a negative code. */
ZEVIMG_API int zevimg_page_count(const char *path);

/* Operation 36: load from memory. A new handle of the picture whose file
 * bytes are the `size` bytes at `bytes` (the bytes are copied as needed and
 * not kept). */
ZEVIMG_API int16_t zevimg_load_memory(const void *bytes, size_t size);

/* A new handle of the picture at `path`, decoded at a reduced size when the
 * format allows it cheaply (JPEG's scaled decoding), but never smaller than
 * `min_width` x `min_height` when the picture itself is at least that large.
 * For thumbnails: the caller scales the result to the exact size. Formats
 * without scaled decoding load at full size. */
ZEVIMG_API int16_t zevimg_load_scaled(const char *path, int32_t min_width, int32_t min_height);
/* As zevimg_load_scaled over a file's bytes in memory. */
ZEVIMG_API int16_t zevimg_load_memory_scaled(const void *bytes, size_t size, int32_t min_width,
                                             int32_t min_height);

/* Operation 13: create from a packed device-independent bitmap (40-byte
 * information header, colour table, rows) of `size` bytes at `dib`. 16- and
 * 32-bit and bit-field bitmaps are converted to 24 bits. */
ZEVIMG_API int16_t zevimg_from_packed(const void *dib, size_t size);

/* One colour of a palette handed to zevimg_from_pixels. */
typedef struct ZevImgColor {
  uint8_t blue, green, red, reserved;
} ZevImgColor;

/* Operation 42: create from pixels and a palette (the GUI hands its rendered
 * bitmaps this way). `pixels` holds `height` rows of `stride` bytes, top row
 * first; `bits` is 1, 4 or 8 (indices into `palette`, `colors` entries, at
 * most 2^bits), 24 (B, G, R bytes) or 32 (B, G, R, x bytes, stored as 24). */
ZEVIMG_API int16_t zevimg_from_pixels(int32_t width, int32_t height, int bits, const void *pixels,
                                      size_t stride, const ZevImgColor *palette, int colors);

/* ---- Write --------------------------------------------------------------- */

/* Operation 11: save. Writes the picture of `handle` to `path` in format
 * `format`, or with ZEVIMG_BY_EXTENSION in the format the path's extension
 * names. Codes 0, 7, 8, 9, 10 write TIFF variants (7, 8 and 10 need a 1-bit
 * picture), 4 GIF (1, 4 or 8 bits, palette kept), 13 JPEG (grey palettes
 * as grey, other palettes as colour), ZEVIMG_PNG; the other codes as their
 * codecs allow. By extension, ".tif" gives Group IV for 1-bit pictures and
 * LZW otherwise. The
 * file is written to a temporary next to `path` and renamed over it only when
 * complete: no partial file is ever left. Returns 0, or a negative code
 * (ZEVIMG_E_DISKFULL when the device or quota is full). */
ZEVIMG_API int zevimg_save(int16_t handle, const char *path, int format);

/* As zevimg_save, but writes the file to the open, writable descriptor `fd`
 * at its current offset (the descriptor is not closed; `format` must be a
 * format code, not ZEVIMG_BY_EXTENSION). The file is encoded completely in
 * memory before anything is written; nothing is synced or renamed, so this
 * suits scratch files that are read back at once. A write that fails
 * part-way is cut back off a regular file. Returns 0 or a negative code. */
ZEVIMG_API int zevimg_save_fd(int16_t handle, int fd, int format);

/* Operation 40: the JPEG factor of the next JPEG write of this library copy.
 * The factor is a compression factor (the higher, the more compression): the
 * codec quality is 100 - factor, at least 1. Values outside 0..100 are
 * clamped. The default factor is 3. Returns the previous factor. */
ZEVIMG_API int zevimg_set_jpeg_factor(int factor);

/* The row callback of zevimg_write_rows: fill `count` bytes at `dst` with
 * row `row` (0 = top row) in the packed layout of the header's depth (rows
 * padded to 4 bytes; 24 bits as B, G, R). `work` is the caller's pointer. */
typedef void (*ZevImgRowProc)(void *work, uint8_t *dst, int32_t row, uint32_t count);

/* Operation 15: write from rows. Writes a whole picture file in `format` to
 * the open, writable descriptor `fd` (at its current offset; the descriptor
 * is not closed), asking for the rows top first, one call per row, through
 * `rows`. `header` is a 40-byte bitmap information header immediately
 * followed by its colour table (biClrUsed entries, or 2^bits when that field
 * is 0, for 1, 4 and 8 bits). The file is encoded completely in memory
 * before anything is written, so a failed encoding writes nothing, and a
 * write that fails part-way (disk full) is cut back off a regular file.
 * Returns 0 or a negative code. */
ZEVIMG_API int zevimg_write_rows(int fd, const void *header, int format, ZevImgRowProc rows,
                                 void *work);

/* ---- Information --------------------------------------------------------- */

/* Operation 6: information. Fills width, height and bits per pixel (any
 * pointer may be null) and returns a new host memory block (zev_mem_alloc)
 * holding the packed DIB of the picture; the caller frees it with
 * zev_mem_free. Returns 0 for an unknown handle or when out of memory. */
ZEVIMG_API ZevMem zevimg_info(int16_t handle, int32_t *width, int32_t *height, int32_t *bits);

/* Operation 38: header. Writes the 40-byte information header followed by the
 * colour table (4 bytes an entry) into `buffer` of `size` bytes. Returns the
 * number of bytes written, ZEVIMG_E_ARG for an unknown handle or a buffer
 * too small (see zevimg_header_size). */
ZEVIMG_API int zevimg_header(int16_t handle, void *buffer, size_t size);
/* Bytes zevimg_header needs for `handle`, or ZEVIMG_E_ARG. */
ZEVIMG_API int zevimg_header_size(int16_t handle);

/* Operation 4: delete. Frees the picture; 0 when done, ZEVIMG_E_ARG for an
 * unknown handle. */
ZEVIMG_API int zevimg_delete(int16_t handle);
/* The number of pictures the library holds now (handles not yet deleted);
 * a caller that opens and closes pictures can check that it leaks none. */
ZEVIMG_API int zevimg_picture_count(void);

/* ---- Drawing help -------------------------------------------------------- */

/* Renders the picture of `handle` scaled (smoothly) to `width` x `height`
 * into `argb`: `height` rows of `stride` bytes, top row first, each pixel a
 * 32-bit 0xAARRGGBB value in native byte order with alpha 0xFF (the layout of
 * QImage::Format_ARGB32). Returns 0 or a negative code. The GUI draws,
 * stretches and prints pictures with this. */
ZEVIMG_API int zevimg_render_argb(int16_t handle, int32_t width, int32_t height, uint32_t *argb,
                                  size_t stride);

#ifdef __cplusplus
}
#endif

#endif /* ZEVIMG_ZEVIMG_H */
