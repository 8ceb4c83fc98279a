// Most-significant-bit-first reader over the coded data of one member. Once
// the member's bytes are used up it supplies zero bits and notes whether any
// of them were consumed, which a sound stream never does.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "lh5unpack/extract.h"

namespace lh5unpack {

class BitInput {
public:
  BitInput(ByteSource &src, uint64_t dataBytes) : src_(src), remaining_(dataBytes) {}

  // The next 16 bits (zero-padded past the end) without consuming them.
  uint32_t peek16() {
    if (count_ < 16)
      refill();
    return static_cast<uint32_t>(bits_ >> 48);
  }
  void consume(unsigned n) {
    bits_ <<= n;
    count_ -= static_cast<int>(n);
  }
  // Takes n (0..16) bits.
  uint32_t get(unsigned n) {
    if (n == 0)
      return 0;
    if (count_ < 16)
      refill();
    uint32_t v = static_cast<uint32_t>(bits_ >> (64 - n));
    consume(n);
    return v;
  }
  // Makes at least 48 bits available, enough for one literal or one match.
  void ensure48() {
    if (count_ < 48)
      refill();
  }
  // The hot loop of the decoder keeps the bit window in locals: it takes
  // them out, works on them, and puts them back before any other call.
  struct Window {
    uint64_t bits;
    int count;
  };
  Window take() const { return {bits_, count_}; }
  void put(const Window &w) {
    bits_ = w.bits;
    count_ = w.count;
  }
  // Refills `w` (through the buffer) to at least 48 bits.
  void refill(Window &w) {
    put(w);
    refill();
    w = take();
  }
  // Refills `w` from eight buffered bytes when there are that many; false
  // (and `w` unchanged) when the slower refill() is needed.
  bool refillFast(Window &w) {
    if (end_ - pos_ < 8)
      return false;
    uint64_t word;
    std::memcpy(&word, buf_.get() + pos_, 8);
    word = __builtin_bswap64(word);
    w.bits |= word >> w.count;
    unsigned take = static_cast<unsigned>(63 - w.count) >> 3;
    pos_ += take;
    w.count += static_cast<int>(take * 8);
    return true;
  }
  // The buffered bytes for a loop that keeps everything in locals: it takes
  // the cursor with the window, refills from it, and puts both back.
  struct Cursor {
    const uint8_t *data;
    size_t pos;
    size_t end;
  };
  Cursor cursor() const { return {buf_.get(), pos_, end_}; }
  void put(const Cursor &c) { pos_ = c.pos; }
  // As refillFast(w), from the cursor.
  static bool refillFast(Window &w, Cursor &c) {
    if (c.end - c.pos < 8)
      return false;
    uint64_t word;
    std::memcpy(&word, c.data + c.pos, 8);
    word = __builtin_bswap64(word);
    w.bits |= word >> w.count;
    unsigned take = static_cast<unsigned>(63 - w.count) >> 3;
    c.pos += take;
    w.count += static_cast<int>(take * 8);
    return true;
  }
  uint64_t padBits() const { return padBits_; }

  // True when bits beyond the member's data have been consumed.
  bool overrun() const { return padBits_ > static_cast<uint64_t>(count_ < 0 ? 0 : count_); }

private:
  void refill() {
    if (end_ - pos_ >= 8) {
      // Eight bytes at once; the bits past the whole bytes taken are the
      // true following bits, so or-ing them in again later changes nothing.
      uint64_t w;
      std::memcpy(&w, buf_.get() + pos_, 8);
      w = __builtin_bswap64(w);
      bits_ |= w >> count_;
      unsigned take = static_cast<unsigned>(63 - count_) >> 3;
      pos_ += take;
      count_ += static_cast<int>(take * 8);
      return;
    }
    while (count_ <= 56) {
      bits_ |= static_cast<uint64_t>(nextByte()) << (56 - count_);
      count_ += 8;
    }
  }
  uint8_t nextByte() {
    if (pos_ < end_)
      return buf_[pos_++];
    return slowByte();
  }
  uint8_t slowByte() {
    if (remaining_ > 0) {
      size_t want = remaining_ < kBuf ? static_cast<size_t>(remaining_) : kBuf;
      size_t got = src_.read(buf_.get(), want);
      if (got > 0) {
        remaining_ -= got;
        pos_ = 1;
        end_ = got;
        return buf_[0];
      }
      remaining_ = 0;  // the file is shorter than the header says
    }
    padBits_ += 8;
    return 0;
  }

  static constexpr size_t kBuf = 1u << 16;
  ByteSource &src_;
  uint64_t remaining_;
  std::unique_ptr<uint8_t[]> buf_{new uint8_t[kBuf]};
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t bits_ = 0;
  int count_ = 0;
  uint64_t padBits_ = 0;
};

}  // namespace lh5unpack
