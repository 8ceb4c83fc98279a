/*
 * Gives callers a reference to one static table of the host memory functions.
 */
#include "memory_ops.h"

namespace usercodec {

const MemoryOps &hostMemory() {
  static const MemoryOps ops{zev_mem_alloc, zev_mem_lock,   zev_mem_unlock,
                             zev_mem_realloc, zev_mem_size, zev_mem_free};
  return ops;
}

} // namespace usercodec
