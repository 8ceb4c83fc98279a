// Movable memory blocks behind generation-checked handles.
#include "zev/host.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Keeps memory blocks in a table of reusable slots and gives callers numbered handles instead of
// pointers. Each operation takes the table's mutex and resolves the handle through find(), which
// rejects freed or unknown ones. Locking only counts users and returns the bytes; a nonzero count
// makes a resize fail, since that could move them.
struct Block {
  unsigned char *bytes = nullptr;
  size_t size = 0;
  int locks = 0;
  uint16_t generation = 1;
  bool live = false;
};

// A handle is (slot index + 1) in the low 16 bits and the slot's generation
// in the high 16 bits, so a freed handle is never taken for its successor.
constexpr uint32_t kMaxSlots = 0xFFFF;

struct Table {
  std::mutex mutex;
  std::vector<Block> slots;
  std::vector<uint32_t> freeSlots;
  size_t live = 0;

  // Call with the mutex held. The pointer is good only until the slot vector grows.
  Block *find(ZevMem handle) {
    uint32_t index = (handle & 0xFFFFu);
    if (index == 0 || index > slots.size())
      return nullptr;
    Block &b = slots[index - 1];
    if (!b.live || b.generation != (handle >> 16))
      return nullptr;
    return &b;
  }
};

Table &table() {
  static Table *t = new Table; // never destroyed: blocks may be freed during exit
  return *t;
}

unsigned char *allocBytes(size_t size) {
  // Always hand out a real pointer, also for empty blocks.
  return static_cast<unsigned char *>(std::calloc(size ? size : 1, 1));
}

} // namespace

extern "C" {

ZevMem zev_mem_alloc(size_t size) {
  unsigned char *bytes = allocBytes(size);
  if (!bytes)
    return 0;
  Table &t = table();
  std::lock_guard lock(t.mutex);
  uint32_t index;
  if (!t.freeSlots.empty()) {
    index = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    // The limit keeps index + 1 within the handle's low 16 bits.
    if (t.slots.size() >= kMaxSlots) {
      std::free(bytes);
      return 0;
    }
    t.slots.emplace_back();
    index = static_cast<uint32_t>(t.slots.size() - 1);
  }
  Block &b = t.slots[index];
  b.bytes = bytes;
  b.size = size;
  b.locks = 0;
  b.live = true;
  ++t.live;
  // The first block, in slot 0 with generation 1, gets handle 0x00010001.
  return (static_cast<uint32_t>(b.generation) << 16) | (index + 1);
}

void *zev_mem_lock(ZevMem handle) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  Block *b = t.find(handle);
  if (!b)
    return nullptr;
  ++b->locks;
  return b->bytes;
}

int zev_mem_unlock(ZevMem handle) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  Block *b = t.find(handle);
  if (!b || b->locks == 0)
    return -1;
  return --b->locks;
}

ZevMem zev_mem_realloc(ZevMem handle, size_t newSize) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  Block *b = t.find(handle);
  if (!b || b->locks != 0)
    return 0;
  auto *grown = static_cast<unsigned char *>(std::realloc(b->bytes, newSize ? newSize : 1));
  // The old bytes are still intact here, and the block has not been touched.
  if (!grown)
    return 0;
  // realloc() leaves added bytes undefined, so growing from 10 to 16 clears bytes 10 to 15.
  if (newSize > b->size)
    std::memset(grown + b->size, 0, newSize - b->size);
  b->bytes = grown;
  b->size = newSize;
  return handle;
}

size_t zev_mem_size(ZevMem handle) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  Block *b = t.find(handle);
  return b ? b->size : 0;
}

ZevMem zev_mem_free(ZevMem handle) {
  if (handle == 0)
    return 0;
  Table &t = table();
  std::lock_guard lock(t.mutex);
  Block *b = t.find(handle);
  if (!b)
    return handle;
  std::free(b->bytes);
  b->bytes = nullptr;
  b->size = 0;
  b->locks = 0;
  b->live = false;
  // Outdates every handle to this slot: after 0x00010001 is freed, the slot's next handle is
  // 0x00020001. At 65535 the sum is 65536, which the cast cuts to 0, so the check below restarts
  // at 1.
  b->generation = static_cast<uint16_t>(b->generation + 1 ? b->generation + 1 : 1);
  if (b->generation == 0)
    b->generation = 1;
  t.freeSlots.push_back(static_cast<uint32_t>(b - t.slots.data()));
  --t.live;
  return 0;
}

size_t zev_mem_live_blocks(void) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  return t.live;
}

} // extern "C"
