// Canonical Huffman decoder: one look-up by the next TableBits bits, and a
// small binary tree for the codes that are longer than that.
#pragma once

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
    table_.fill(symbol);  // length 0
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
    uint32_t weight[17] = {};
    for (unsigned i = 1; i <= TableBits; ++i) {
      start[i] >>= jut;
      weight[i] = 1u << (TableBits - i);
    }
    for (unsigned i = TableBits + 1; i <= 16; ++i)
      weight[i] = 1u << (16 - i);

    // Entries for short codes carry their length in the upper half, so
    // they are never 0; 0 marks an entry still empty, and tree nodes
    // (N and up) have no length.
    table_.fill(0);
    unsigned avail = N;
    for (unsigned ch = 0; ch < N; ++ch) {
      unsigned l = len[ch];
      if (l == 0)
        continue;
      uint32_t next = start[l] + weight[l];
      if (l <= TableBits) {
        const uint32_t entry = ch | (uint32_t(l) << 16);
        for (uint32_t i = start[l]; i < next; ++i)
          table_[i] = entry;
      } else {
        uint32_t code = start[l];
        uint32_t &slot = table_[code >> jut];
        if (slot == 0) {
          if (avail >= 2 * N)
            return false;
          left_[avail] = right_[avail] = 0;
          slot = avail++;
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
  uint16_t decode(BitInput &in) const { return decodeFrom(in, in.peek16()); }
  // Symbol for the next 16 bits `w`; its code length goes to `bits`.
  uint16_t lookup(uint32_t w, unsigned &bits) const {
    uint32_t e = table_[w >> (16 - TableBits)];
    uint16_t s = static_cast<uint16_t>(e);
    if (s < N) {
      bits = e >> 16;
      return s;
    }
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

  // The same, with the next 16 bits already at hand.
  uint16_t decodeFrom(BitInput &in, uint32_t w) const {
    uint32_t e = table_[w >> (16 - TableBits)];
    uint16_t s = static_cast<uint16_t>(e);
    if (s < N) {
      in.consume(e >> 16);
      return s;
    }
    {
      uint32_t mask = 1u << (15 - TableBits);
      do {
        s = (w & mask) ? right_[s] : left_[s];
        mask >>= 1;
      } while (s >= N && mask != 0);
      if (s >= N)
        s = 0;  // unreachable for a table that passed build()
    }
    in.consume(len[s]);
    return s;
  }

  bool valid() const { return valid_; }

private:
  std::array<uint32_t, 1u << TableBits> table_{};  // symbol | length << 16, or a tree node
  std::array<uint16_t, 2 * N> left_{};
  std::array<uint16_t, 2 * N> right_{};
  bool valid_ = false;
};

}  // namespace lh5unpack
