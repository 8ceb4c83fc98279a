#include "transform.h"

#include <cstring>

namespace usercodec {
namespace {

bool fail(const char *text) {
  zev_message_box(text, kErrorCaption, ZEV_MB_OK | ZEV_MB_TASKMODAL);
  return false;
}

} // namespace

bool transformPayload(const MemoryOps &mem, ZevMem *block, int32_t *size, bool compress) {
  zev_message_box(kDummyText, kDummyCaption, ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);

  if (!block || !size)
    return fail(kOldBitsNil);
  const ZevMem oldHandle = *block;
  const auto *oldBits = static_cast<const unsigned char *>(mem.lock(oldHandle));
  if (!oldBits)
    return fail(kOldBitsNil);

  // The payload must lie inside the block: a larger count would copy bytes
  // from beyond it.
  const int32_t count = *size;
  if (count < 0 || static_cast<size_t>(count) > mem.size(oldHandle)) {
    mem.unlock(oldHandle);
    return fail(kSizeOutOfRange);
  }
  const size_t bytes = static_cast<size_t>(count);

  // Payload blocks carry zeroed slack past their data like every other
  // payload block of the program, which checks that it can read past the end.
  ZevMem newHandle = mem.alloc(bytes + ZEV_MEM_SLACK);
  if (newHandle == 0) {
    mem.unlock(oldHandle);
    return fail(kNewHandleZero);
  }
  auto *newBits = static_cast<unsigned char *>(mem.lock(newHandle));
  if (!newBits) {
    mem.unlock(oldHandle);
    mem.free(newHandle);
    return fail(kNewBitsNil);
  }

  // Storing and reading back do the same: the sample's transform is the
  // identity. A real codec would branch on `compress` here and count the
  // bytes it produced.
  (void)compress;
  if (bytes)
    std::memcpy(newBits, oldBits, bytes);
  const size_t produced = bytes;

  mem.unlock(newHandle);
  if (mem.realloc(newHandle, produced + ZEV_MEM_SLACK) == 0) {
    mem.unlock(oldHandle);
    mem.free(newHandle);
    return fail(kCouldRealloc);
  }

  mem.unlock(oldHandle);
  mem.free(oldHandle);
  *size = static_cast<int32_t>(produced);
  *block = newHandle;
  return true;
}

} // namespace usercodec
