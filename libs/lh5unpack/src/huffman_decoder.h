// Canonical Huffman decoder: one look-up by the next TableBits bits, and a
// small binary tree for the codes that are longer than that.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "bit_input.h"

namespace lh5unpack {

template <unsigned N, unsigned TableBits>
class HuffmanDecoder {
public:
  static constexpr unsigned kSymbols = N;

  std::array<uint8_t, N> len{};

  // A code of one symbol that takes no bits.
  void setSingle(uint16_t symbol) {
    len.fill(0);
    table_.fill(uint32_t(symbol) << kSymbolShift);  // length 0
    valid_ = true;
  }

  // Builds the table from `len`. Returns false, leaving the decoder unusable
  // until the next successful build, when the lengths do not fill the code
  // space exactly or one exceeds 16.
  bool build() {
    valid_ = false;
    uint32_t count[17] = {};
    for (unsigned i = 0; i < N; ++i) {
      if (len[i] > 16)
        return false;
      ++count[len[i]];
    }
    uint32_t start[18] = {};
    for (unsigned i = 1; i <= 16; ++i)
      start[i + 1] = start[i] + (count[i] << (16 - i));
    if (start[17] != (1u << 16))
      return false;

    constexpr unsigned jut = 16 - TableBits;
    // Codes up to TableBits long fill every entry below this one; only the
    // entries above, where the longer codes' trees hang, start out empty.
    const uint32_t longFrom = start[TableBits + 1] >> jut;
    uint32_t weight[17] = {};
    for (unsigned i = 1; i <= TableBits; ++i) {
      start[i] >>= jut;
      weight[i] = 1u << (TableBits - i);
    }
    for (unsigned i = TableBits + 1; i <= 16; ++i)
      weight[i] = 1u << (16 - i);

    // Entries for short codes carry their length, so they are never 0; 0
    // marks an entry still empty.
    std::fill(table_.begin() + longFrom, table_.end(), 0u);
    unsigned avail = N;
    for (unsigned ch = 0; ch < N; ++ch) {
      unsigned l = len[ch];
      if (l == 0)
        continue;
      uint32_t next = start[l] + weight[l];
      if (l <= TableBits) {
        const uint32_t entry = (ch << kSymbolShift) | l;
        for (uint32_t i = start[l]; i < next; ++i)
          table_[i] = entry;
      } else {
        uint32_t code = start[l];
        uint32_t &slot = table_[code >> jut];
        if (slot == 0) {
          if (avail >= 2 * N)
            return false;
          left_[avail] = right_[avail] = 0;
          slot = kNode | avail++;
        }
        uint16_t node = static_cast<uint16_t>(slot);
        const unsigned levels = l - TableBits;
        for (unsigned level = 0;; ++level) {
          bool one = (code >> (15 - TableBits - level)) & 1u;
          uint16_t &link = one ? right_[node] : left_[node];
          if (level + 1 == levels) {
            link = static_cast<uint16_t>(ch);
            break;
          }
          if (link == 0) {
            if (avail >= 2 * N)
              return false;
            left_[avail] = right_[avail] = 0;
            link = static_cast<uint16_t>(avail++);
          }
          node = link;
        }
      }
      start[l] = next;
    }
    valid_ = true;
    return true;
  }

  // Decodes one symbol. Only call after a successful build() or setSingle().
  uint16_t decode(BitInput &in) const {
    unsigned bits;
    uint16_t s = lookup(in.peek16(), bits);
    in.consume(bits);
    return s;
  }
  // Symbol for the next 16 bits `w`; its code length goes to `bits`.
  uint16_t lookup(uint32_t w, unsigned &bits) const {
    uint32_t e = table_[w >> (16 - TableBits)];
    if (e < kNode) {
      bits = e & kLengthMask;
      return static_cast<uint16_t>(e >> kSymbolShift);
    }
    uint16_t s = static_cast<uint16_t>(e);
    uint32_t mask = 1u << (15 - TableBits);
    do {
      s = (w & mask) ? right_[s] : left_[s];
      mask >>= 1;
    } while (s >= N && mask != 0);
    if (s >= N)
      s = 0;  // unreachable for a table that passed build()
    bits = len[s];
    return s;
  }

  // Table entries, indexed by the next TableBits bits: for a short code
  // (symbol << kSymbolShift) | length, for a longer one kNode | tree node.
  // An entry below kShortLiteralLimit is therefore a byte literal (symbol
  // below 256) whose whole code is in the table.
  static constexpr uint32_t kSymbolShift = 8;
  static constexpr uint32_t kLengthMask = 0xFF;
  static constexpr uint32_t kNode = 0x80000000u;
  static constexpr uint32_t kShortLiteralLimit = 256u << kSymbolShift;
  const uint32_t *entries() const { return table_.data(); }

  bool valid() const { return valid_; }

private:
  std::array<uint32_t, 1u << TableBits> table_{};  // see entries()
  std::array<uint16_t, 2 * N> left_{};
  std::array<uint16_t, 2 * N> right_{};
  bool valid_ = false;
};

}  // namespace lh5unpack
