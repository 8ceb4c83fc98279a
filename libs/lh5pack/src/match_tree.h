// The packer's sliding window and match finder: a tree of the strings that
// start at each of the last 8192 positions, in which every inner node stands
// for a common prefix and remembers the most recent position passing through
// it. Inserting the current position finds its longest match on the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.h"
#include "source_reader.h"

namespace lh5pack {

class MatchTree {
public:
  static constexpr unsigned kDicSize = 8192;
  static constexpr unsigned kMaxMatch = 256;
  static constexpr unsigned kWindow = 2 * kDicSize + kMaxMatch;
  // Bytes readable past the window: matches are compared eight at a time.
  static constexpr unsigned kWindowSlack = 8;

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
    prefetchNext();
    deleteLeaf();
    insert();
  }

  // Longest match at the current position (cut to the bytes that remain
  // by the caller) and its window position.
  unsigned matchLen = 0;
  unsigned matchPos = 0;
  unsigned pos = 0;
  int32_t remainder = 0;
  const uint8_t *text() const { return text_; }

private:
  static constexpr uint16_t kMark = 0x8000;
  // Node numbers: 1..8191 inner nodes, 8192..16383 leaves (leaf p for the
  // string at window position p), then the 256 roots, one per first byte.
  static constexpr unsigned kRoots = 2 * kDicSize;
  static constexpr unsigned kNodes = kRoots + 256;
  // Chain heads follow the nodes in the next-table. For a given parent the
  // head index is one-to-one in the byte (the byte is xor-ed into the low
  // bits), so the first chain member with the right parent is the child for
  // that byte. With four heads per node the chains are short: a look-up
  // rarely steps past a node of another parent.
  static constexpr unsigned kHeads = 1u << 16;

  static unsigned hash(unsigned node, unsigned byte) {
    return (((node * 0x9E3779B1u) >> 16) ^ byte) & (kHeads - 1);
  }

  // Everything the tree keeps about one node sits in one 16-byte record,
  // so that a step of a walk touches one cache line: the chain links and
  // parent of every node, and the fields of inner nodes and roots.
  struct alignas(16) Node {
    uint16_t parent;
    uint16_t next;      // next in the hash chain; in the free list: next free
    uint32_t prev;      // the link that leads here (see link())
    uint16_t position;  // recent position; kMark = not yet passed up; leaves: their own
    uint16_t childCount;
    uint16_t level;     // depth (string length) of an inner node; roots: 1; leaves: 256
    // The xor of the node numbers of an inner node's children: once only
    // one child is left, this is that child, found without a look-up.
    uint16_t children;
  };


  // The nodes and the chain heads share one block, so that a node's back
  // link can name either a node's next field or a chain head by its byte
  // offset, and unlinking needs no test of which one it is.
  static constexpr size_t kHeadOffset = kNodes * sizeof(Node);
  static uint32_t linkOfNode(unsigned n) {
    return static_cast<uint32_t>(n * sizeof(Node) + offsetof(Node, next));
  }
  static uint32_t linkOfHead(unsigned h) {
    return static_cast<uint32_t>(kHeadOffset + h * sizeof(uint16_t));
  }
  uint16_t &link(uint32_t offset) { return *reinterpret_cast<uint16_t *>(links_ + offset); }
  unsigned child(unsigned q, unsigned byte);
  // Starts loading what the next position's delete and root look-up read,
  // so that it arrives while the current position is worked on.
  void prefetchNext() {
    unsigned next = pos + 1;
    __builtin_prefetch(&nodes_[next < 2 * kDicSize ? next : kDicSize]);
    __builtin_prefetch(&heads_[hash(text_[pos + 1] + kRoots, text_[pos + 2])]);
  }
  void makeChild(unsigned q, unsigned byte, unsigned r);
  void split(unsigned old);
  void insert();
  void deleteLeaf();
  void slide(SourceReader &src);

  Block<uint8_t> textBlock_;
  Block<uint8_t> linkBlock_;   // the nodes, then the chain heads
  // The blocks' addresses, used by the walks.
  uint8_t *text_ = nullptr;
  uint8_t *links_ = nullptr;
  Node *nodes_ = nullptr;
  uint16_t *heads_ = nullptr;   // first node of each hash chain
  unsigned avail_ = 0;
};

}  // namespace lh5pack
