// Bit vector, pointer stack and the get/free convention.
#include <zev/support/memory_routines.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zev {

namespace {
// Provides a range-checked bit set, a growing stack of values and zero-filled allocation.
// BitVector works on a block that stays locked for the object's whole life, while PointerStack
// owns an array that Push enlarges. The outcome of PointerStack::Create goes into this one
// variable, shared by all threads and overwritten by the next Create; a failed Push is noted in
// the stack's own status_ instead.
std::atomic<int> stackError{0};
constexpr size_t kFillPiece = 32768;
}  // namespace

std::unique_ptr<BitVector> BitVector::Create(int32_t highestBit, int &error) {
  error = kMemOk;
  if (highestBit < 0 || highestBit == INT32_MAX) {
    error = kMemSizeOutOfRange;
    return nullptr;
  }
  // Bits 0 to highestBit are highestBit + 1 bits, rounded up to bytes: 7 needs one byte, 8 needs
  // two.
  const size_t bytes = (static_cast<size_t>(highestBit) + 8) / 8;
  ZevMem block = zev_mem_alloc(bytes);
  if (block == 0) {
    error = kMemNoMemory;
    return nullptr;
  }
  auto *data = static_cast<uint8_t *>(zev_mem_lock(block));
  // Until a BitVector exists nothing owns the block, so each failure from here on has to free it.
  if (data == nullptr) {
    zev_mem_free(block);
    error = kMemNoMemory;
    return nullptr;
  }
  BitVector *v = new (std::nothrow) BitVector(highestBit, block, data, bytes);
  if (v == nullptr) {
    zev_mem_free(block);
    error = kMemNoMemory;
    return nullptr;
  }
  return std::unique_ptr<BitVector>(v);
}

BitVector::~BitVector() {
  zev_mem_unlock(block_);
  zev_mem_free(block_);
}

// An index out of range is ignored. Bit 10 lies in byte 1 under the mask 4.
void BitVector::Set(int32_t i) {
  if (i >= 0 && i <= highest_)
    data_[static_cast<uint32_t>(i) / 8] |= static_cast<uint8_t>(1u << (static_cast<uint32_t>(i) % 8));
}

void BitVector::Clear(int32_t i) {
  if (i >= 0 && i <= highest_)
    data_[static_cast<uint32_t>(i) / 8] &= static_cast<uint8_t>(~(1u << (static_cast<uint32_t>(i) % 8)));
}

bool BitVector::Test(int32_t i) const {
  if (i < 0 || i > highest_)
    return false;
  return (data_[static_cast<uint32_t>(i) / 8] >> (static_cast<uint32_t>(i) % 8)) & 1u;
}

void BitVector::Fill(bool value) {
  const int byte = value ? 0xFF : 0x00;
  for (size_t done = 0; done < bytes_; done += kFillPiece)
    std::memset(data_ + done, byte, std::min(kFillPiece, bytes_ - done));
  // Bits above N in the last byte stay 0.
  const uint32_t used = static_cast<uint32_t>(highest_) % 8 + 1;
  // With highest_ at 10, used is 3 and the mask 7 keeps bits 8 to 10.
  if (used < 8)
    data_[bytes_ - 1] &= static_cast<uint8_t>((1u << used) - 1);
}

std::unique_ptr<PointerStack> PointerStack::Create(int limit) {
  if (limit < 0 || limit > kMaxEntries) {
    stackError = kMemSizeOutOfRange;
    return nullptr;
  }
  std::unique_ptr<PointerStack> stack(new (std::nothrow) PointerStack);
  if (!stack) {
    stackError = kMemNoMemory;
    return nullptr;
  }
  // A limit of 0 allocates nothing; the first Push then makes room for 8 values.
  if (limit > 0) {
    stack->entries_.reset(new (std::nothrow) Value[static_cast<size_t>(limit)]());
    if (!stack->entries_) {
      stackError = kMemNoMemory;
      return nullptr;
    }
  }
  stack->limit_ = static_cast<uint16_t>(limit);
  stackError = kMemOk;
  return stack;
}

bool PointerStack::Push(Value value) {
  if (count_ >= limit_) {
    if (limit_ >= kMaxEntries) {
      status_ = kMemSizeOutOfRange;
      return false;
    }
    uint16_t grown;
    if (limit_ == 0)
      grown = 8;
    else if (limit_ < 8190)
      grown = static_cast<uint16_t>(limit_ * 2);
    else
      grown = kMaxEntries;
    // The old array stays in place until the new one is filled, so a failed allocation loses no
    // stored value.
    std::unique_ptr<Value[]> bigger(new (std::nothrow) Value[grown]());
    if (!bigger) {
      status_ = kMemNoMemory;
      return false;
    }
    for (uint16_t i = 0; i < count_; ++i)
      bigger[i] = entries_[i];
    entries_ = std::move(bigger);
    limit_ = grown;
  }
  entries_[count_++] = value;
  return true;
}

// An empty stack gives 0, which looks the same as a stored 0.
PointerStack::Value PointerStack::Pop() {
  if (count_ == 0)
    return 0;
  return entries_[--count_];
}

PointerStack::Value PointerStack::Top() const { return count_ == 0 ? 0 : entries_[count_ - 1]; }

// Reading the status resets it. A successful Push does not, so an earlier failure stays visible
// until it is taken.
int PointerStack::TakeStatus() {
  int s = status_;
  status_ = 0;
  return s;
}

int PointerStackError() { return stackError; }

bool GetMemory(void *&p, size_t size) {
  // A size of 0 still asks for one byte, so that null can only mean failure. The old value of p is
  // overwritten, not freed.
  p = std::calloc(size == 0 ? 1 : size, 1);
  return p != nullptr;
}

void FreeMemory(void *&p) {
  std::free(p);
  // With p set to null, a second call does nothing.
  p = nullptr;
}

}  // namespace zev
