// The packer's sliding window and match finder: a tree of the strings that
// start at each of the last 8192 positions, in which every inner node stands
// for a common prefix and remembers the most recent position passing through
// it. Inserting the current position finds its longest match on the way.
#pragma once

#include <cstdint>

#include "buffer.h"
#include "source_reader.h"

namespace lh5pack {

class MatchTree {
public:
  static constexpr unsigned kDicSize = 8192;
  static constexpr unsigned kMaxMatch = 256;
  static constexpr unsigned kWindow = 2 * kDicSize + kMaxMatch;

  // Takes the window and tables; false when memory is short.
  bool allocate(void *(*allocate)(size_t));

  // Empties the tree and fills the window from the source; finds the match
  // at the first position.
  void start(SourceReader &src);

  // Moves one position on, sliding the window when it reaches its end.
  void advance(SourceReader &src) {
    --remainder;
    if (++pos == 2 * kDicSize)
      slide(src);
    deleteLeaf();
    insert();
  }

  // Longest match at the current position (cut to the bytes that remain
  // by the caller) and its window position.
  unsigned matchLen = 0;
  unsigned matchPos = 0;
  unsigned pos = 0;
  int32_t remainder = 0;
  const uint8_t *text() const { return text_.get(); }

private:
  static constexpr uint16_t kMark = 0x8000;
  static constexpr unsigned kInner = kDicSize + 256;    // inner nodes and roots
  static constexpr unsigned kNodes = 2 * kDicSize;      // inner nodes and leaves
  static constexpr unsigned kHashEnd = 3 * kDicSize + (kDicSize / 512 + 1) * 255 + 1;

  static unsigned hash(unsigned node, unsigned byte) { return node + (byte << 4) + 2 * kDicSize; }
  unsigned child(unsigned q, unsigned byte);
  void makeChild(unsigned q, unsigned byte, unsigned r);
  void split(unsigned old);
  void insert();
  void deleteLeaf();
  void slide(SourceReader &src);

  Block<uint8_t> text_;
  Block<uint8_t> level_;        // depth of each inner node (roots: 1)
  Block<uint16_t> childCount_;  // wider than a byte: a node may have 256 children
  Block<uint16_t> position_;    // recent position; kMark = not yet passed up
  Block<uint16_t> parent_;
  Block<uint16_t> prev_;
  Block<uint16_t> next_;        // hash chains, chain heads, free list
  unsigned avail_ = 0;
};

}  // namespace lh5pack
