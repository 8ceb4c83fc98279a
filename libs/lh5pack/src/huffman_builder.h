// Builds a length-limited (16-bit) canonical Huffman code from symbol counts.
#pragma once

#include <cstdint>

namespace lh5pack {

class HuffmanBuilder {
public:
  static constexpr unsigned kMaxSymbols = 510;

  // Builds the code for n symbols. `freq` must have room for 2n - 1 counts
  // (the inner nodes' counts are stored after the symbols'). Fills len[0..n)
  // and code[0..n). Returns the root: a value below n means a code of one
  // symbol (that one, or 0 when no symbol occurs) with length 0 and code 0.
  unsigned build(unsigned n, uint16_t *freq, uint8_t *len, uint16_t *code);

private:
  void downHeap(unsigned i);
  void countLengths(unsigned root);
  void makeLengths(unsigned root);

  unsigned n_ = 0;
  unsigned heapSize_ = 0;
  uint16_t *freq_ = nullptr;
  uint8_t *len_ = nullptr;
  uint16_t heap_[kMaxSymbols + 1] = {};
  uint16_t left_[2 * kMaxSymbols - 1] = {};
  uint16_t right_[2 * kMaxSymbols - 1] = {};
  uint16_t order_[kMaxSymbols] = {};  // leaves in the order they left the heap
  unsigned orderCount_ = 0;
  uint32_t lenCount_[17] = {};
};

// Canonical codes for the lengths len[0..n).
void makeCanonicalCodes(unsigned n, const uint8_t *len, uint16_t *code);

}  // namespace lh5pack
