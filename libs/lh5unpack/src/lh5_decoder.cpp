#include "lh5_decoder.h"

#include <cstring>

namespace lh5unpack {

bool Lh5Decoder::readLengthList(HuffmanDecoder<kLengthSymbols, 8> &code, unsigned countBits,
                                unsigned symbols, int special) {
  unsigned n = in_.get(countBits);
  if (n == 0) {
    unsigned s = in_.get(countBits);
    if (s >= symbols)
      return false;
    code.setSingle(static_cast<uint16_t>(s));
    return true;
  }
  if (n > symbols)
    return false;
  code.len.fill(0);
  unsigned i = 0;
  while (i < n) {
    uint32_t w = in_.peek16();
    unsigned k = w >> 13;
    if (k == 7) {
      // 7 plus the number of one bits after the first three, up to a zero bit.
      uint32_t mask = 1u << 12;
      while (mask & w) {
        mask >>= 1;
        ++k;
      }
      if (k > 16 || mask == 0)
        return false;
    }
    in_.consume(k < 7 ? 3 : k - 3);
    code.len[i++] = static_cast<uint8_t>(k);
    if (static_cast<int>(i) == special) {
      unsigned zeros = in_.get(2);
      while (zeros-- > 0 && i < kLengthSymbols)
        code.len[i++] = 0;
    }
  }
  // Lengths beyond the alphabet (a special skip past the count) are not kept.
  for (unsigned j = symbols; j < kLengthSymbols; ++j)
    code.len[j] = 0;
  return code.build();
}

bool Lh5Decoder::readLiteralLengths() {
  unsigned n = in_.get(9);
  if (n == 0) {
    unsigned s = in_.get(9);
    if (s >= kLiteralSymbols)
      return false;
    literal_.setSingle(static_cast<uint16_t>(s));
    return true;
  }
  if (n > kLiteralSymbols)
    return false;
  literal_.len.fill(0);
  unsigned i = 0;
  while (i < n) {
    in_.ensure48();
    unsigned c = small_.decode(in_);
    if (c <= 2) {
      unsigned run = c == 0 ? 1 : c == 1 ? in_.get(4) + 3 : in_.get(9) + 20;
      if (run > n - i)
        return false;
      i += run;  // lengths are already zero
    } else {
      literal_.len[i++] = static_cast<uint8_t>(c - 2);
    }
  }
  return literal_.build();
}

bool Lh5Decoder::readBlockHeader() {
  uint32_t count = in_.get(16);
  // A count of 0 stands for 65536 symbols (the count is a 16-bit value that
  // is lowered once before the first symbol).
  blockLeft_ = count == 0 ? 65536u : count;
  if (!readLengthList(small_, 5, kLengthSymbols, 3) || !readLiteralLengths() ||
      !readLengthList(small_, 4, kPositionSymbols, -1)) {
    failure_ = in_.overrun() ? Failure::Truncated : Failure::BadTable;
    return false;
  }
  if (in_.overrun()) {
    failure_ = Failure::Truncated;
    return false;
  }
  return true;
}

namespace {

// Copies `now` bytes of a match from ring[src] to ring[o] (o + now within
// the ring) and returns the new output index.
inline size_t copyMatch(uint8_t *ring, size_t o, size_t src, uint32_t now) {
  constexpr size_t kRingSize = Lh5Decoder::kRingSize;
  if (src + 1 == o) {
    // A run of the byte just written.
    std::memset(ring + o, ring[src], now);
    return o + now;
  }
  if (src + now <= kRingSize && (src > o || o - src >= 8)) {
    // No wrap and no overlap within eight bytes: copy in words. The few
    // bytes written past the match are output positions still to come.
    for (uint32_t j = 0; j < now; j += 8)
      std::memcpy(ring + o + j, ring + src + j, 8);
    return o + now;
  }
  for (uint32_t j = 0; j < now; ++j) {
    ring[o++] = ring[src];
    src = (src + 1) & Lh5Decoder::kRingMask;
  }
  return o;
}

}  // namespace

inline uint32_t Lh5Decoder::matchPosition(BitInput::Window &w) const {
  unsigned used;
  const unsigned k = small_.lookup(static_cast<uint32_t>(w.bits >> 48), used);
  w.bits <<= used;
  w.count -= static_cast<int>(used);
  if (k <= 1)
    return k;  // distance code 0 or 1: no extra bits
  const uint32_t position = (1u << (k - 1)) + static_cast<uint32_t>(w.bits >> (64 - (k - 1)));
  w.bits <<= (k - 1);
  w.count -= static_cast<int>(k - 1);
  return position;
}

size_t Lh5Decoder::fastRun(uint8_t *ring, size_t o, size_t end, BitInput::Window &window) {
  // Every symbol here fits: a literal is decoded with at least 16 bits at
  // hand, anything else with at least 48 (a length code, a position code
  // and its extra bits take at most 16 + 16 + 12), and a whole match fits
  // before `end`. Leaves as soon as either would not hold,
  // or the block ends; the careful loop in fill() takes over from there.
  // The bit window, the input cursor and the symbol count live in locals:
  // stores into the ring could otherwise alias them and force them through
  // memory on every symbol.
  using Literal = decltype(literal_);
  const uint32_t *table = literal_.entries();
  BitInput::Window w = window;
  BitInput::Cursor in = in_.cursor();
  uint32_t left = blockLeft_;
  while (left != 0 && end - o >= kMaxMatch) {
    if (w.count < 16 && !BitInput::refillFast(w, in))
      break;
    uint32_t e = table[w.bits >> (64 - kLiteralTableBits)];
    if (e < Literal::kShortLiteralLimit) {
      // The common case: a literal whose whole code is in the table.
      unsigned l = e & Literal::kLengthMask;
      w.bits <<= l;
      w.count -= static_cast<int>(l);
      --left;
      ring[o++] = static_cast<uint8_t>(e >> Literal::kSymbolShift);
      continue;
    }
    if (w.count < 48 && !BitInput::refillFast(w, in))
      break;
    unsigned used;
    unsigned c = literal_.lookup(static_cast<uint32_t>(w.bits >> 48), used);
    w.bits <<= used;
    w.count -= static_cast<int>(used);
    --left;
    if (c < 256) {
      ring[o++] = static_cast<uint8_t>(c);
      continue;
    }
    uint32_t length = c - 253;
    const uint32_t position = matchPosition(w);
    o = copyMatch(ring, o, (o - position - 1) & kRingMask, length);
  }
  window = w;
  in_.put(in);
  blockLeft_ = left;
  return o;
}

size_t Lh5Decoder::fill(uint8_t *ring, size_t at, size_t n) {
  if (failure_ != Failure::None)
    return 0;
  size_t o = at;
  const size_t end = at + n;
  while (pendingLen_ > 0 && o < end) {
    ring[o++] = ring[pendingSrc_];
    pendingSrc_ = (pendingSrc_ + 1) & kRingMask;
    --pendingLen_;
  }
  BitInput::Window w = in_.take();
  uint64_t pad = in_.padBits();
  while (o < end) {
    if (blockLeft_ == 0) {
      in_.put(w);
      bool ok = readBlockHeader();
      w = in_.take();
      pad = in_.padBits();
      if (!ok)
        break;
    }
    if (pad == 0 && end - o >= kMaxMatch) {
      o = fastRun(ring, o, end, w);
      if (o == end || blockLeft_ == 0)
        continue;
    }
    --blockLeft_;
    if (w.count < 48) {
      in_.refill(w);
      pad = in_.padBits();
    }
    unsigned used;
    unsigned c = literal_.lookup(static_cast<uint32_t>(w.bits >> 48), used);
    w.bits <<= used;
    w.count -= static_cast<int>(used);
    if (c < 256) {
      ring[o++] = static_cast<uint8_t>(c);
      if (pad != 0) {
        if (pad > static_cast<uint64_t>(w.count < 0 ? 0 : w.count)) {
          failure_ = Failure::Truncated;
          break;
        }
        continue;
      }
      // Further literals, refilled from whole buffered words, up to the end
      // of the piece or of the block. Anything but a literal whose code is
      // in the table goes back to the outer loop.
      using Literal = decltype(literal_);
      const uint32_t *table = literal_.entries();
      size_t budget = end - o;
      if (budget > blockLeft_)
        budget = blockLeft_;
      const size_t first = o;
      while (o - first < budget) {
        if (w.count < 16 && !in_.refillFast(w))
          break;  // near the end of the buffer: the outer loop takes over
        uint32_t e = table[w.bits >> (64 - kLiteralTableBits)];
        if (e >= Literal::kShortLiteralLimit)
          break;
        unsigned l = e & Literal::kLengthMask;
        w.bits <<= l;
        w.count -= static_cast<int>(l);
        ring[o++] = static_cast<uint8_t>(e >> Literal::kSymbolShift);
      }
      blockLeft_ -= static_cast<uint32_t>(o - first);
      continue;
    }
    uint32_t length = c - 253;
    const uint32_t position = matchPosition(w);
    size_t src = (o - position - 1) & kRingMask;
    size_t room = end - o;
    uint32_t now = length <= room ? length : static_cast<uint32_t>(room);
    o = copyMatch(ring, o, src, now);
    src = (src + now) & kRingMask;
    if (now < length) {
      pendingLen_ = length - now;
      pendingSrc_ = src;
    }
    if (pad > static_cast<uint64_t>(w.count < 0 ? 0 : w.count)) {
      failure_ = Failure::Truncated;
      break;
    }
  }
  in_.put(w);
  if (failure_ == Failure::None && in_.overrun())
    failure_ = Failure::Truncated;
  return o - at;
}

}  // namespace lh5unpack
