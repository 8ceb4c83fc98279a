// Memory blocks for the packer's window, tables and code buffer, taken from
// the allocator the caller chose and released with std::free.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>

namespace lh5pack {

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};

template <typename T>
using Block = std::unique_ptr<T[], FreeDeleter>;

// A zero-filled block of `count` elements, or null when memory is short.
template <typename T>
Block<T> allocateBlock(void *(*allocate)(size_t), size_t count) {
  size_t bytes = count * sizeof(T);
  void *p = allocate ? allocate(bytes) : std::malloc(bytes);
  if (p)
    std::memset(p, 0, bytes);
  return Block<T>(static_cast<T *>(p));
}

}  // namespace lh5pack
