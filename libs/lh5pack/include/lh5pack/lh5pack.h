/* lh5pack: packs a file into a one-member LHA file.
 *
 * The member is the source compressed with the "-lh5-" method (LZ77 over an
 * 8192-byte dictionary, matches of 3 to 256 bytes, static Huffman codes sent
 * per block) or, when the coded form would come out larger than the
 * source, stored unchanged as "-lh0-". It has a level-1 header with the CRC-16 of the source, and the
 * file ends with a zero byte. Any LHA reader can expand it. */
#ifndef LH5PACK_LH5PACK_H
#define LH5PACK_LH5PACK_H

#include <stdint.h>

#if defined(LH5PACK_BUILD)
#define LH5PACK_API __attribute__((visibility("default")))
#else
#define LH5PACK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Progress procedure: receives the number of yields so far (modulo 65536)
 * at every 8th yield. */
typedef void (*Lh5UpdateProc)(uint16_t progress);

/* Results of AR_COMPRESS. */
enum {
  LH5PACK_OK = 1,             /* the packed file was written (see below)    */
  LH5PACK_CANT_CREATE = -1,   /* the packed file cannot be created          */
  LH5PACK_WRITE_FAILED = -2,  /* writing, closing or putting it in place failed,
                                 or the source could not be read to its end
                                 (or is 4 GiB or larger) */
  LH5PACK_NO_MEMORY = -3      /* "Out of memory." was shown                 */
};

/* Packs `SourceName` into the new file `PackedName`, replacing any file of
 * that name. `SourceName` is stored as the member name, exactly as passed
 * (a name longer than 230 bytes keeps its last 230 bytes, cut on a character
 * boundary). `Reserved` is not used (null or "").
 *
 * The packed file is written under a temporary name in the same directory
 * and renamed into place only when complete, so a failed call never leaves
 * a partial member: on -2 and -3 no file named `PackedName` remains. When
 * the source cannot be opened the result is 1 and `PackedName` is an empty
 * file (no member). Errors the user must see go through the host's message
 * box with the caption "AR Error": "Out of memory." and "Unable to write".
 *
 * Unless `NoYield` is nonzero, the call gives up the processor with
 * YIELDTHREAD (taskthreads) after every `YieldInterval` input positions
 * (values below 1 count as 1) and calls `UpdateProc` (may be null) at every
 * 8th yield. When YIELDTHREAD reports that the thread is being ended, the
 * call closes its files, removes its temporary file and frees its memory,
 * then calls EXITTHREAD, which does not return. With `NoYield` nonzero it
 * never yields and never calls `UpdateProc`.
 *
 * Every call keeps its own state, so calls may be suspended at a yield and
 * interleaved with other calls. May be called from the cooperative thread or
 * from the program's main thread. */
LH5PACK_API int16_t AR_COMPRESS(const char *PackedName, const char *SourceName,
                                const char *Reserved, Lh5UpdateProc UpdateProc,
                                int16_t YieldInterval, uint16_t NoYield);

/* AR_COMPRESS, with `MemberName` (null or "": `SourceName`) stored as the
 * member name instead of `SourceName`, cut the same way. A worker that packs
 * its own copy of a scratch file records the program's name of that file,
 * so its packed file is byte for byte the one AR_COMPRESS makes of the
 * program's file. Never yields when called outside a cooperative thread. */
LH5PACK_API int16_t AR_COMPRESS_AS(const char *PackedName, const char *SourceName,
                                   const char *MemberName, Lh5UpdateProc UpdateProc,
                                   int16_t YieldInterval, uint16_t NoYield);

#ifdef __cplusplus
}
#endif

#endif /* LH5PACK_LH5PACK_H */
