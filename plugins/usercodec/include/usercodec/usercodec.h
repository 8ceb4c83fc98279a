/* usercodec: the custom compression plug-in. The program stores a payload
 * with the "Custom" storage method by handing it to MYCOMP, and hands it to
 * MYCOMP again before reading it back. A customer replaces libusercodec.so by
 * a library of the same name that exports MYCOMP with this contract; the one
 * shipped here is a sample that returns the payload unchanged.
 *
 * The plug-in talks to the program only through <zev/host.h>: payloads are
 * host memory blocks (zev_mem_*), messages go through zev_message_box. */
#ifndef USERCODEC_USERCODEC_H
#define USERCODEC_USERCODEC_H

#include <stdint.h>

#include <zev/host.h>

#if defined(USERCODEC_BUILD)
#define USERCODEC_API __attribute__((visibility("default")))
#else
#define USERCODEC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* MYCOMP transforms the payload in `*block` (its first `*size` bytes).
 *
 *   compress nonzero: transform for storing (the payload is the picture file
 *                     the program wrote by its standard route);
 *   compress zero:    undo that transformation when the entry is read back.
 *                     The result must be exactly the bytes once given with
 *                     compress nonzero.
 *
 * Result: nonzero on success, 0 on failure.
 *
 * Ownership:
 *  - On success the plug-in has freed the block it was given, `*block` names a
 *    new block allocated with zev_mem_alloc, `*size` is the byte count of the
 *    transformed payload, and the caller owns the new block (frees it with
 *    zev_mem_free). The new block should, like every payload block of the
 *    program, be at least ZEV_MEM_SLACK bytes larger than `*size`, the extra
 *    bytes zero; the program reads only `*size` bytes of it.
 *  - On failure `*block` and `*size` are unchanged, the given block is as it
 *    was (same contents, not left locked) and the caller still owns it. Every
 *    block the plug-in allocated has been freed again.
 *  - The caller must not keep a pointer into the given block across the call
 *    and passes it unlocked.
 *  - `*size` must lie within 0 .. zev_mem_size(*block); other values, a null
 *    `block` or `size`, or a block that cannot be locked are failures.
 *
 * Threads: the program calls MYCOMP from its cooperative compression thread
 * when storing and from the main thread when reading back. MYCOMP must not
 * yield (it must not call YIELDTHREAD or EXITTHREAD) and must not keep state
 * between calls that one direction relies on in the other: the two directions
 * may run in different sessions of the program.
 *
 * Messages: the plug-in may show message boxes through zev_message_box; the
 * program pauses its compression thread while a box is up. The sample shows
 * "Dummy compress DLL for instructional purposes only." on every call and one
 * box with the caption "MyComp ERROR" for each failure. */
USERCODEC_API uint8_t MYCOMP(ZevMem *block, int32_t *size, uint8_t compress);

/* The type of MYCOMP, for resolving it at run time. */
typedef uint8_t (*UserCodecProc)(ZevMem *block, int32_t *size, uint8_t compress);

#ifdef __cplusplus
}
#endif

#endif /* USERCODEC_USERCODEC_H */
