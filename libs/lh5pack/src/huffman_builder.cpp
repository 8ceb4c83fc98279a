/*
 * Turns symbol frequencies into canonical prefix codes of at most 16 bits. build() merges the two
 * rarest heap entries until one node is left, noting leaves in order_ as they come out, rarest
 * first. makeLengths() then needs only the number of leaves per depth, and deals the lengths out
 * along order_. Node numbers below n are symbols and those from n up are merged nodes, whose sums
 * are written into the caller's freq beyond the n symbols.
 */
#include "huffman_builder.h"

namespace lh5pack {

void makeCanonicalCodes(unsigned n, const uint8_t *len, uint16_t *code) {
  uint32_t count[17] = {};
  for (unsigned i = 0; i < n; ++i)
    ++count[len[i]];
  // Lengths 1, 2, 2 give start[1] = 0 and start[2] = (0 + 1) << 1 = 2, so the codes are 0, 10 and
  // 11.
  uint32_t start[18] = {};
  for (unsigned i = 1; i <= 16; ++i)
    start[i + 1] = (start[i] + count[i]) << 1;
  for (unsigned i = 0; i < n; ++i)
    code[i] = static_cast<uint16_t>(start[len[i]]++);
}

void HuffmanBuilder::downHeap(unsigned i) {
  unsigned k = heap_[i];
  unsigned j;
  while ((j = 2 * i) <= heapSize_) {
    if (j < heapSize_ && freq_[heap_[j]] > freq_[heap_[j + 1]])
      ++j;
    if (freq_[k] <= freq_[heap_[j]])
      break;
    heap_[i] = heap_[j];
    i = j;
  }
  heap_[i] = static_cast<uint16_t>(k);
}

void HuffmanBuilder::countLengths(unsigned root) {
  // Depth-first walk without recursion: (node, depth) pairs on a stack.
  struct Item {
    uint16_t node;
    uint16_t depth;
  };
  Item stack[2 * kMaxSymbols];
  unsigned top = 0;
  stack[top++] = {static_cast<uint16_t>(root), 0};
  while (top > 0) {
    Item it = stack[--top];
    if (it.node < n_) {
      ++lenCount_[it.depth < 16 ? it.depth : 16];
    } else {
      uint16_t d = static_cast<uint16_t>(it.depth + 1);
      stack[top++] = {right_[it.node], d};
      stack[top++] = {left_[it.node], d};
    }
  }
}

void HuffmanBuilder::makeLengths(unsigned root) {
  for (auto &c : lenCount_)
    c = 0;
  countLengths(root);
  // Leaves deeper than 16 were counted at 16; rebalance until the lengths
  // fill the code space exactly.
  uint32_t cum = 0;
  for (unsigned i = 16; i > 0; --i)
    cum += lenCount_[i] << (16 - i);
  // cum counts code space in units of 1/65536. Each pass drops one length-16 leaf and splits a
  // shorter one into two a bit longer: the leaf count is unchanged and cum falls by 1. Two leaves
  // at depth 17, counted at 16, give 65537 and take one pass.
  while (cum != (1u << 16)) {
    --lenCount_[16];
    for (unsigned i = 15; i > 0; --i) {
      if (lenCount_[i] != 0) {
        --lenCount_[i];
        lenCount_[i + 1] += 2;
        break;
      }
    }
    --cum;
  }
  unsigned next = 0;
  for (unsigned i = 16; i > 0; --i)
    for (uint32_t k = lenCount_[i]; k > 0; --k)
      len_[order_[next++]] = static_cast<uint8_t>(i);
}

unsigned HuffmanBuilder::build(unsigned n, uint16_t *freq, uint8_t *len, uint16_t *code) {
  n_ = n;
  freq_ = freq;
  len_ = len;
  heapSize_ = 0;
  heap_[1] = 0;
  for (unsigned i = 0; i < n; ++i) {
    len[i] = 0;
    if (freq[i])
      heap_[++heapSize_] = static_cast<uint16_t>(i);
  }
  // With fewer than two symbols in use there is no tree: the result is below n and names the
  // symbol (0 if none), and all lengths stay 0.
  if (heapSize_ < 2) {
    code[heap_[1]] = 0;
    return heap_[1];
  }
  for (unsigned i = heapSize_ / 2; i >= 1; --i)
    downHeap(i);
  orderCount_ = 0;
  unsigned avail = n;
  unsigned k = 0;
  do {
    unsigned i = heap_[1];
    if (i < n)
      order_[orderCount_++] = static_cast<uint16_t>(i);
    heap_[1] = heap_[heapSize_--];
    downHeap(1);
    unsigned j = heap_[1];
    if (j < n)
      order_[orderCount_++] = static_cast<uint16_t>(j);
    k = avail++;
    freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
    // The merged node overwrites j at the top, so each round shrinks the heap by one.
    heap_[1] = static_cast<uint16_t>(k);
    downHeap(1);
    left_[k] = static_cast<uint16_t>(i);
    right_[k] = static_cast<uint16_t>(j);
  } while (heapSize_ > 1);
  makeLengths(k);
  makeCanonicalCodes(n, len, code);
  return k;
}

}  // namespace lh5pack
