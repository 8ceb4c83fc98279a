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
    table_.fill(symbol);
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

    table_.fill(0);
    unsigned avail = N;
    for (unsigned ch = 0; ch < N; ++ch) {
      unsigned l = len[ch];
      if (l == 0)
        continue;
      uint32_t next = start[l] + weight[l];
      if (l <= TableBits) {
        for (uint32_t i = start[l]; i < next; ++i)
          table_[i] = static_cast<uint16_t>(ch);
      } else {
        uint32_t code = start[l];
        uint16_t *p = &table_[code >> jut];
        for (unsigned level = 0; level < l - TableBits; ++level) {
          if (*p == 0) {
            if (avail >= 2 * N)
              return false;
            left_[avail] = right_[avail] = 0;
            *p = static_cast<uint16_t>(avail++);
          }
          bool one = (code >> (15 - TableBits - level)) & 1u;
          p = one ? &right_[*p] : &left_[*p];
        }
        *p = static_cast<uint16_t>(ch);
      }
      start[l] = next;
    }
    valid_ = true;
    return true;
  }

  // Decodes one symbol. Only call after a successful build() or setSingle().
  uint16_t decode(BitInput &in) const {
    uint32_t w = in.peek16();
    uint16_t s = table_[w >> (16 - TableBits)];
    if (s >= N) {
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
  std::array<uint16_t, 1u << TableBits> table_{};
  std::array<uint16_t, 2 * N> left_{};
  std::array<uint16_t, 2 * N> right_{};
  bool valid_ = false;
};

}  // namespace lh5unpack
