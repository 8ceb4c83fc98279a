// The host memory calls the sample codec makes, gathered in one table so the
// transform can be run against a table that fails on purpose.
#pragma once

#include <zev/host.h>

#include <cstddef>

namespace usercodec {

struct MemoryOps {
  ZevMem (*alloc)(size_t size);
  void *(*lock)(ZevMem block);
  int (*unlock)(ZevMem block);
  ZevMem (*realloc)(ZevMem block, size_t newSize);
  size_t (*size)(ZevMem block);
  ZevMem (*free)(ZevMem block);
};

// The table of the real host functions.
const MemoryOps &hostMemory();

} // namespace usercodec
