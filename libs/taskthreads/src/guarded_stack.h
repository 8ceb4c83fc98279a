// GuardedStack: a private thread stack mapped with an inaccessible guard page
// below it, so that an overflow faults instead of running into other memory.
#pragma once

#include <cstddef>

namespace taskthreads {

class GuardedStack {
public:
  // Usable bytes of every thread stack (the guard page comes on top).
  static std::size_t usableBytes();

  GuardedStack() = default;
  ~GuardedStack();
  GuardedStack(const GuardedStack &) = delete;
  GuardedStack &operator=(const GuardedStack &) = delete;

  // Maps the stack; false when the memory cannot be had.
  bool allocate();
  void release();

  // Lowest usable address and usable size (above the guard page).
  void *base() const { return base_; }
  std::size_t size() const { return size_; }

private:
  void *mapping_ = nullptr;
  std::size_t mappingBytes_ = 0;
  void *base_ = nullptr;
  std::size_t size_ = 0;
};

} // namespace taskthreads
