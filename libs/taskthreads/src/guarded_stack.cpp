// Guarded thread stacks on anonymous mappings.
#include "guarded_stack.h"

#include "asan_support.h"

#include <sys/mman.h>
#include <unistd.h>

namespace taskthreads {

namespace {

std::size_t pageBytes() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096u;
}

} // namespace

std::size_t GuardedStack::usableBytes() {
#if defined(TASKTHREADS_ASAN)
  // Instrumented frames are several times larger.
  return std::size_t{4} << 20;
#else
  return std::size_t{1} << 20;
#endif
}

GuardedStack::~GuardedStack() { release(); }

bool GuardedStack::allocate() {
  release();
  const std::size_t guard = pageBytes();
  const std::size_t usable = usableBytes();
  // Pages are committed only when touched, so a large reserve costs little.
  void *mapping = ::mmap(nullptr, usable + guard, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED)
    return false;
  // Stacks grow downwards: the guard is the lowest page.
  if (::mprotect(mapping, guard, PROT_NONE) != 0) {
    ::munmap(mapping, usable + guard);
    return false;
  }
  mapping_ = mapping;
  mappingBytes_ = usable + guard;
  base_ = static_cast<char *>(mapping) + guard;
  size_ = usable;
  return true;
}

void GuardedStack::release() {
  if (mapping_)
    ::munmap(mapping_, mappingBytes_);
  mapping_ = nullptr;
  mappingBytes_ = 0;
  base_ = nullptr;
  size_ = 0;
}

} // namespace taskthreads
