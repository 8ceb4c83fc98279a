/*
 * Turns the input into -lh5- blocks. codeAll moves the match finder one position at a time and
 * passes literals and matches to output, which gathers them in buf_ and counts their symbols. When
 * the buffer is full, and once more at the end, sendBlock builds Huffman codes from those counts
 * and writes the code lengths, then the coded items. A requested end and a lack of output room are
 * flags that codeAll tests between items.
 */
#include "lh5_encoder.h"

#include <bit>

namespace lh5pack {
namespace {

unsigned bitLength(unsigned v) { return static_cast<unsigned>(std::bit_width(v)); }

}  // namespace

Lh5Encoder::Lh5Encoder(SourceReader &src, ByteWriter &out, const Options &options,
                       Reporter &report)
    : src_(src), out_(out), options_(options), report_(report) {
  // Without a yield procedure or a progress procedure the counting has no
  // effect that anyone sees, so it is left out of the hot loop.
  yielding_ = !options.noYield && (options.yield || options.update);
  interval_ = options.yieldInterval >= 1 ? options.yieldInterval : 1;
  untilYield_ = interval_;
}

void Lh5Encoder::yield() {
  untilYield_ = interval_;
  uint16_t r = options_.yield ? options_.yield() : 0;
  if (r == kYieldEnd) {
    // The steps left of the current match still run; none of them yields.
    ended_ = true;
    untilYield_ = UINT32_MAX;
    return;
  }
  ++yields_;
  if (yields_ % 8 == 0 && options_.update)
    options_.update(static_cast<uint16_t>(yields_));
}

bool Lh5Encoder::allocateCodeBuffer() {
  // As large as possible up to 16384 bytes, but no smaller than 4096.
  size_t size = 16384;
  for (;;) {
    buf_ = allocateBlock<uint8_t>(options_.allocate, size);
    if (buf_) {
      bufSize_ = size;
      return true;
    }
    size = size / 10 * 9;
    if (size < 4096)
      return false;
  }
}

PackStatus Lh5Encoder::run() {
  if (!tree_.allocate(options_.allocate) || !allocateCodeBuffer()) {
    report_.message("Out of memory.");
    return PackStatus::OutOfMemory;
  }
  tree_.start(src_);
  if (tree_.matchLen > static_cast<unsigned>(tree_.remainder))
    tree_.matchLen = static_cast<unsigned>(tree_.remainder);

  if (yielding_)
    codeAll<true>();
  else
    codeAll<false>();
  if (ended_)
    return PackStatus::Ended;
  if (!unpackable_) {
    sendBlock();
    // Up to 7 bits can still be pending; 7 zero bits push them out as one byte, and add no byte
    // when nothing is pending.
    putBits(7, 0);
  }
  return PackStatus::Done;
}

// A match is held back by one position: if the next position has a longer one, or the match is
// shorter than 3, only its first byte goes out, as a literal.
template <bool Yielding>
void Lh5Encoder::codeAll() {
  const uint8_t *text = tree_.text();
  while (tree_.remainder > 0 && !unpackable_ && !ended_) {
    unsigned lastLen = tree_.matchLen;
    unsigned lastPos = tree_.matchPos;
    step<Yielding>();
    if (tree_.matchLen > lastLen || lastLen < 3) {
      output(text[tree_.pos - 1], 0);
    } else {
      // Length 3 becomes symbol 256 and length 256 becomes 509. pos is already one past the
      // match's start, so subtracting 2 gives the distance less 1; the mask also makes up for the
      // 8192 taken off pos if that step slid the window.
      output(lastLen + 253, (tree_.pos - lastPos - 2) & (MatchTree::kDicSize - 1));
      while (--lastLen > 0)
        step<Yielding>();
    }
  }
}

void Lh5Encoder::output(unsigned c, unsigned p) {
  if ((mask_ >>= 1) == 0) {
    mask_ = 0x80;
    // A group takes at most 25 bytes, one of flags and eight matches of three, so one starting at
    // bufSize_ - 25 just fits. Full blocks are cut only here, between groups, because sendBlock
    // expects a flag byte first.
    if (outPos_ >= bufSize_ - 24) {
      sendBlock();
      if (unpackable_)
        return;
      outPos_ = 0;
    }
    flagPos_ = outPos_++;
    buf_[flagPos_] = 0;
  }
  buf_[outPos_++] = static_cast<uint8_t>(c);
  ++cFreq_[c];
  if (c >= 256) {
    buf_[flagPos_] |= static_cast<uint8_t>(mask_);
    buf_[outPos_++] = static_cast<uint8_t>(p >> 8);
    buf_[outPos_++] = static_cast<uint8_t>(p);
    ++pFreq_[bitLength(p)];
  }
}

// Counts the symbols that writeLiteralLengths will emit, so both must split zero runs alike. A run
// of 19 falls between the 4-bit form (3 to 18) and the 9-bit form (from 20), so it is sent as one
// zero plus a run of 18.
void Lh5Encoder::countLengthFreq() {
  for (auto &f : tFreq_)
    f = 0;
  unsigned n = kLiteralSymbols;
  while (n > 0 && cLen_[n - 1] == 0)
    --n;
  unsigned i = 0;
  while (i < n) {
    unsigned k = cLen_[i++];
    if (k == 0) {
      unsigned count = 1;
      while (i < n && cLen_[i] == 0) {
        ++i;
        ++count;
      }
      if (count <= 2) {
        tFreq_[0] = static_cast<uint16_t>(tFreq_[0] + count);
      } else if (count <= 18) {
        ++tFreq_[1];
      } else if (count == 19) {
        ++tFreq_[0];
        ++tFreq_[1];
      } else {
        ++tFreq_[2];
      }
    } else {
      ++tFreq_[k + 2];
    }
  }
}

void Lh5Encoder::writeLengthList(unsigned n, unsigned countBits, int special) {
  while (n > 0 && ptLen_[n - 1] == 0)
    --n;
  putBits(countBits, n);
  unsigned i = 0;
  while (i < n) {
    unsigned k = ptLen_[i++];
    // Lengths from 7 up are sent as ones ended by a zero: 7 gives 1110 in 4 bits, 8 gives 11110 in
    // 5.
    if (k <= 6)
      putBits(3, k);
    else
      putBits(k - 3, (1u << (k - 3)) - 2);
    // After the third length, two bits tell how many zero lengths follow directly, up to three,
    // and these are skipped. A special of -1 turns this off, as i is at least 1 here.
    if (static_cast<int>(i) == special) {
      while (i < 6 && ptLen_[i] == 0)
        ++i;
      putBits(2, (i - 3) & 3);
    }
  }
}

void Lh5Encoder::writeLiteralLengths() {
  unsigned n = kLiteralSymbols;
  while (n > 0 && cLen_[n - 1] == 0)
    --n;
  putBits(9, n);
  unsigned i = 0;
  while (i < n) {
    unsigned k = cLen_[i++];
    if (k == 0) {
      unsigned count = 1;
      while (i < n && cLen_[i] == 0) {
        ++i;
        ++count;
      }
      if (count <= 2) {
        for (unsigned j = 0; j < count; ++j)
          putBits(ptLen_[0], ptCode_[0]);
      } else if (count <= 18) {
        putBits(ptLen_[1], ptCode_[1]);
        putBits(4, count - 3);
      } else if (count == 19) {
        putBits(ptLen_[0], ptCode_[0]);
        putBits(ptLen_[1], ptCode_[1]);
        putBits(4, 15);
      } else {
        putBits(ptLen_[2], ptCode_[2]);
        putBits(9, count - 20);
      }
    } else {
      putBits(ptLen_[k + 2], ptCode_[k + 2]);
    }
  }
}

void Lh5Encoder::sendBlock() {
  unsigned root = huffman_.build(kLiteralSymbols, cFreq_, cLen_, cCode_);
  // The root's count is the sum of all symbol counts, hence the number of items; with a single
  // symbol it is that symbol's own count.
  unsigned size = cFreq_[root];
  putBits(16, size);
  if (root >= kLiteralSymbols) {
    countLengthFreq();
    unsigned t = huffman_.build(kLengthSymbols, tFreq_, ptLen_, ptCode_);
    if (t >= kLengthSymbols) {
      writeLengthList(kLengthSymbols, 5, 3);
    } else {
      putBits(5, 0);
      putBits(5, t);
    }
    // Needs the length code still in ptLen_ and ptCode_, which the position build below
    // overwrites.
    writeLiteralLengths();
  } else {
    putBits(5, 0);
    putBits(5, 0);
    putBits(9, 0);
    putBits(9, root);
  }
  unsigned p = huffman_.build(kPositionSymbols, pFreq_, ptLen_, ptCode_);
  if (p >= kPositionSymbols) {
    writeLengthList(kPositionSymbols, 4, -1);
  } else {
    putBits(4, 0);
    putBits(4, p);
  }

  // The items are coded with the bit writer's state in locals: the byte
  // stores of the output could otherwise alias it and force it through
  // memory on every code.
  uint64_t acc = acc_;
  unsigned accBits = accBits_;
  uint32_t packed = packed_;
  const uint32_t limit = src_.unpacked;
  bool full = false;
  auto put = [&](unsigned n, uint32_t x) {
    acc = (acc << n) | x;
    accBits += n;
    while (accBits >= 8) {
      accBits -= 8;
      if (packed < limit) {
        out_.put(static_cast<uint8_t>(acc >> accBits));
        ++packed;
      } else {
        full = true;
      }
    }
  };
  const uint8_t *items = buf_.get();
  size_t pos = 0;
  unsigned flags = 0;
  for (unsigned i = 0; i < size && !full; ++i) {
    if (i % 8 == 0)
      flags = items[pos++];
    else
      flags <<= 1;
    if (flags & 0x80) {
      unsigned c = items[pos++] + 256u;
      put(cLen_[c], cCode_[c]);
      unsigned p = static_cast<unsigned>(items[pos] << 8) | items[pos + 1];
      pos += 2;
      unsigned k = bitLength(p);
      put(ptLen_[k], ptCode_[k]);
      // The top bit of p is implied by k, so only the rest is sent: p = 100 has k = 7, and the
      // mask 0xFFFF >> 10 = 63 leaves 36 for 6 bits.
      if (k > 1)
        put(k - 1, p & (0xFFFFu >> (17 - k)));
    } else {
      unsigned c = items[pos++];
      put(cLen_[c], cCode_[c]);
    }
  }
  acc_ = acc;
  accBits_ = accBits;
  packed_ = packed;
  if (full) {
    unpackable_ = true;
    return;
  }
  for (unsigned i = 0; i < kLiteralSymbols; ++i)
    cFreq_[i] = 0;
  for (unsigned i = 0; i < kPositionSymbols; ++i)
    pFreq_[i] = 0;
}

}  // namespace lh5pack
