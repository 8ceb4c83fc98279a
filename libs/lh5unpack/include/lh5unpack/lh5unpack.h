/* lh5unpack: expands the first member of a one-member LHA file.
 *
 * Reads members stored with the methods "-lh0-" (stored), "-lh4-" and
 * "-lh5-" (LZ77 with static Huffman codes, 8192-byte dictionary) under a
 * level-1 header, skipping its extension headers. */
#ifndef LH5UNPACK_LH5UNPACK_H
#define LH5UNPACK_LH5UNPACK_H

#include <stdint.h>

#if defined(LH5UNPACK_BUILD)
#define LH5UNPACK_API __attribute__((visibility("default")))
#else
#define LH5UNPACK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Expands the first member of `PackedName` into the file `ExtractName`
 * (made afresh: a file or symbolic link of that name is removed first, the
 * link itself and never what it names, so a planted link cannot redirect the
 * output).
 *
 * `DisplayName` names the packed file in the messages shown before its
 * member header has been read; afterwards the stored member name is shown.
 * Problems are reported through the host's message box (zev_message_box)
 * with an OK button: "Header sum error", "Can't read", "Unable to write" and
 * "Bad table" under the caption "AR Error"; the captions "Can't open
 * XtractFN:" (text: the output name), "Unknown method:" and "CRC error:"
 * (text: the member name).
 *
 * Returns 1 when the member was written in full, also when its CRC did not
 * match (the output stays as written). Returns 0 when the packed file cannot
 * be opened (no message), holds no member or a cut-short header, the output
 * cannot be created, the method is not supported (the output is left empty),
 * or the coded data is damaged ("Bad table", "Can't read"); decoding then
 * stops and the output holds the bytes produced before the damage. Never
 * writes more bytes than the header's unpacked size.
 *
 * Runs to the end on the caller's thread without yielding; calls are
 * independent of each other (no state is kept between or shared across
 * calls). Null pointers are treated as empty strings. */
LH5UNPACK_API uint16_t AR_DECOMPRESS(const char *PackedName, const char *DisplayName,
                                     const char *ExtractName);

/* As AR_DECOMPRESS, and tells through `CrcMatched` (when not null) whether
 * the member was written in full with a matching CRC: 1, else 0. A caller
 * that must not pass damaged bytes on (an export) asks this instead of
 * relying on the message the user saw. */
LH5UNPACK_API uint16_t AR_DECOMPRESS_CHECKED(const char *PackedName, const char *DisplayName,
                                             const char *ExtractName, int *CrcMatched);

#ifdef __cplusplus
}
#endif

#endif /* LH5UNPACK_LH5UNPACK_H */
