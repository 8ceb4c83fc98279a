/* The entry points every library of the vector filter kit exports, as the
 * program looks them up by name at run time. All paths are zero-terminated
 * UTF-8 POSIX paths; the parameter block is the 190-byte block the caller
 * makes (the 16-bit value at offset 153 is 100; the rest is zero). */
#ifndef ZEV_FILTERS_KIT_API_H
#define ZEV_FILTERS_KIT_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZEV_FILTER_API __attribute__((visibility("default")))

/* Size of the buffer HSIWhoRU fills with the format code (text, at most 7
 * characters and the terminator). */
#define ZEV_FILTER_CODE_SIZE 8
/* The kind of a vector drawing the kit can turn into a metafile. */
#define ZEV_FILTER_KIND_DRAWING 3
/* Size of the parameter block. */
#define ZEV_FILTER_PARAMS_SIZE 190

/* Results of HSIImportFilter and HSIExportFilter. */
#define ZEV_FILTER_OK 0
#define ZEV_FILTER_FAILED 1   /* the source could not be converted */
#define ZEV_FILTER_TIMEOUT 2  /* the converter did not finish in time and was stopped */
#define ZEV_FILTER_MISSING 3  /* the converter the filter needs is not installed */

/* Auto-detection library (libhsiwhoru.so): fills `code` (ZEV_FILTER_CODE_SIZE
 * bytes) with the format code of the drawing at `path` and `kind` with its
 * kind; "" and 0 when it is no drawing the kit knows. */
typedef void (*ZevHSIWhoRU)(const char *path, char *code, int16_t *kind);

/* Import library (libhsii<code>.so): writes a Windows metafile (plain or
 * placeable) of the drawing at `source` to `target`. */
typedef int16_t (*ZevHSIImportFilter)(const char *source, const char *target, uint8_t *params);

/* Export library (libhsio<code>.so): writes the metafile at `source` in the
 * library's format to `target`. */
typedef int16_t (*ZevHSIExportFilter)(const char *source, const char *target, uint8_t *params);

/* Every import and export library: 1 when the converter it relies on is
 * installed, 0 when it is not (the library then behaves as a missing one).
 * `missing`, when not null, receives the name of what is missing
 * (at most `size` bytes with the terminator). */
typedef int16_t (*ZevHSIFilterReady)(char *missing, int size);

#ifdef __cplusplus
}
#endif

#endif /* ZEV_FILTERS_KIT_API_H */
