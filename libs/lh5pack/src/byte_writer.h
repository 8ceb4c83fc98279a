// Buffered byte output onto an OutputStream; a failed write is remembered.
#pragma once

#include <cstdint>

#include "buffer.h"
#include "lh5pack/pack.h"

namespace lh5pack {

class ByteWriter {
public:
  explicit ByteWriter(OutputStream &out) : out_(out) {}
  ByteWriter(const ByteWriter &) = delete;
  ByteWriter &operator=(const ByteWriter &) = delete;

  bool allocate(void *(*alloc)(size_t)) {
    buf_ = allocateBlock<uint8_t>(alloc, kSize);
    return static_cast<bool>(buf_);
  }
  // Flushing as soon as the buffer fills keeps used_ below kSize between calls, so the store has
  // room. allocate() must have succeeded first.
  void put(uint8_t b) {
    buf_[used_++] = b;
    if (used_ == kSize)
      flush();
  }
  // Must also be called after the last put(). used_ returns to 0 even on failure, so later puts
  // stay within the buffer.
  void flush() {
    if (used_ > 0 && !out_.write(buf_.get(), used_))
      failed_ = true;
    used_ = 0;
  }
  bool failed() const { return failed_; }

private:
  static constexpr size_t kSize = 1u << 16;
  OutputStream &out_;
  Block<uint8_t> buf_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace lh5pack
