// Memory helpers of the program: the bit vector (one bit per entry, used to
// mark entries), the pointer stack (positions remembered by the search), and
// the get/free convention (failure stores null and is reported, never ends
// the program).
#ifndef ZEV_SUPPORT_MEMORY_ROUTINES_H
#define ZEV_SUPPORT_MEMORY_ROUTINES_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include <zev/host.h>

namespace zev {

// Error codes of the bit vector and the pointer stack.
enum MemoryError : int {
  kMemOk = 0,
  kMemNoMemory = 8,
  kMemSizeOutOfRange = 8501,
  kMemBadBlock = 8054,  // a block address that is not usable (kept for callers; not produced on flat memory)
};

// Bits 0..N in a zero-filled host memory block of (N + 8) / 8 bytes, locked
// for the vector's life. Bits above N stay 0.
class BitVector {
public:
  // N below 0 or equal to 2^31 - 1: error 8501 and null; no memory: error 8.
  static std::unique_ptr<BitVector> Create(int32_t highestBit, int &error);
  ~BitVector();
  BitVector(const BitVector &) = delete;
  BitVector &operator=(const BitVector &) = delete;

  int32_t HighestBit() const { return highest_; }
  size_t ByteCount() const { return bytes_; }
  // Indexes outside 0..N are ignored (Set) or false (Test).
  void Set(int32_t i);
  void Clear(int32_t i);
  bool Test(int32_t i) const;
  // Every bit 0..N to `value`; bits above N stay 0.
  void Fill(bool value);
  // The raw bytes (ByteCount() of them).
  const uint8_t *Data() const { return data_; }

private:
  BitVector(int32_t highest, ZevMem block, uint8_t *data, size_t bytes)
      : highest_(highest), block_(block), data_(data), bytes_(bytes) {}
  int32_t highest_;
  ZevMem block_;
  uint8_t *data_;
  size_t bytes_;
};

// A stack of up to 16380 pointer-sized values. Errors: 8 no memory, 8501
// limit out of range (also for a push onto a stack of 16380 entries).
class PointerStack {
public:
  using Value = std::intptr_t;
  static constexpr uint16_t kMaxEntries = 16380;

  // Limit 0: empty without an array; up to 16380: a zero-filled array;
  // more: null with PointerStackError() = 8501; no memory: null with 8.
  static std::unique_ptr<PointerStack> Create(int limit);

  // False when the value could not be pushed (status says why): a full stack
  // first grows (x2 while 1 <= limit < 8190, 8 from 0, else 16380).
  bool Push(Value value);
  // The top value taken off / looked at, or 0 (null) when empty.
  Value Pop();
  Value Top() const;
  uint16_t Count() const { return count_; }
  uint16_t Limit() const { return limit_; }
  // The status, then 0.
  int TakeStatus();
  void SetStatus(int status) { status_ = status; }

private:
  PointerStack() = default;
  uint16_t count_ = 0;
  uint16_t limit_ = 0;
  int status_ = 0;
  std::unique_ptr<Value[]> entries_;
};

// Error code of the last PointerStack::Create (program-wide).
int PointerStackError();

// Zero-filled memory of `size` bytes (size 0 gives a valid 1-byte block):
// stores the pointer, or null on failure, and reports success.
bool GetMemory(void *&p, size_t size);
// Frees `p` (nothing for null) and sets it to null.
void FreeMemory(void *&p);

}  // namespace zev

#endif  // ZEV_SUPPORT_MEMORY_ROUTINES_H
