#include "match_tree.h"

#include <bit>
#include <cstring>

namespace lh5pack {

static_assert(std::endian::native == std::endian::little,
              "match lengths are found from the low byte of a word up");

bool MatchTree::allocate(void *(*alloc)(size_t)) {
  textBlock_ = allocateBlock<uint8_t>(alloc, kWindow + kWindowSlack);
  linkBlock_ = allocateBlock<uint8_t>(alloc, kHeadOffset + kHeads * sizeof(uint16_t));
  text_ = textBlock_.get();
  links_ = linkBlock_.get();
  // Blocks come from malloc-like allocators, aligned for any type.
  nodes_ = reinterpret_cast<Node *>(links_);
  heads_ = links_ ? reinterpret_cast<uint16_t *>(links_ + kHeadOffset) : nullptr;
  return text_ && links_;
}

void MatchTree::start(SourceReader &src) {
  for (unsigned i = kRoots; i < kNodes; ++i) {
    nodes_[i].level = 1;
    nodes_[i].position = 0;
  }
  // A leaf compares up to the longest match at its own position, so that a
  // walk step reads the same two fields from a leaf as from an inner node.
  for (unsigned i = kDicSize; i < kRoots; ++i) {
    nodes_[i].parent = 0;
    nodes_[i].level = kMaxMatch;
    nodes_[i].position = static_cast<uint16_t>(i);
  }
  avail_ = 1;
  for (unsigned i = 1; i < kDicSize - 1; ++i)
    nodes_[i].next = static_cast<uint16_t>(i + 1);
  nodes_[kDicSize - 1].next = 0;
  for (unsigned i = 0; i < kHeads; ++i)
    heads_[i] = 0;

  remainder = static_cast<int32_t>(src.read(&text_[kDicSize], kDicSize + kMaxMatch));
  matchLen = 0;
  pos = kDicSize;
  insert();
}

void MatchTree::slide(SourceReader &src) {
  std::memmove(&text_[0], &text_[kDicSize], kDicSize + kMaxMatch);
  remainder += static_cast<int32_t>(src.read(&text_[kDicSize + kMaxMatch], kDicSize));
  pos = kDicSize;
}

unsigned MatchTree::child(unsigned q, unsigned byte) {
  unsigned r = heads_[hash(q, byte)];
  nodes_[0].parent = static_cast<uint16_t>(q);  // the walk ends at node 0 at the latest
  while (nodes_[r].parent != q)
    r = nodes_[r].next;
  return r;
}

// Inlined: it runs on most positions, and its callers know q, byte and r at once.
[[gnu::always_inline]] inline void MatchTree::makeChild(unsigned q, unsigned byte, unsigned r) {
  unsigned h = hash(q, byte);
  unsigned t = heads_[h];
  heads_[h] = static_cast<uint16_t>(r);
  nodes_[r].next = static_cast<uint16_t>(t);
  nodes_[t].prev = linkOfNode(r);
  nodes_[r].prev = linkOfHead(h);
  nodes_[r].parent = static_cast<uint16_t>(q);
  ++nodes_[q].childCount;
  nodes_[q].children ^= static_cast<uint16_t>(r);
}

void MatchTree::split(unsigned old) {
  unsigned n = avail_;
  avail_ = nodes_[n].next;
  nodes_[n].childCount = 0;
  uint32_t back = nodes_[old].prev;
  nodes_[n].prev = back;
  link(back) = static_cast<uint16_t>(n);
  unsigned t = nodes_[old].next;
  nodes_[n].next = static_cast<uint16_t>(t);
  nodes_[t].prev = linkOfNode(n);
  unsigned q = nodes_[old].parent;
  nodes_[n].parent = static_cast<uint16_t>(q);
  nodes_[q].children ^= static_cast<uint16_t>(old ^ n);
  nodes_[n].children = 0;
  nodes_[n].level = static_cast<uint8_t>(matchLen);
  nodes_[n].position = static_cast<uint16_t>(pos);
  makeChild(n, text_[matchPos + matchLen], old);
  makeChild(n, text_[pos + matchLen], pos);
}

void MatchTree::insert() {
  unsigned q, r;
  if (matchLen >= 4) {
    // The match here is at least one shorter than the last one: climb from
    // the leaf that follows the last match instead of walking down a root.
    --matchLen;
    r = (matchPos + 1) | kDicSize;
    while ((q = nodes_[r].parent) == 0)
      r = nodes_[r].next;
    while (nodes_[q].level >= matchLen) {
      r = q;
      q = nodes_[q].parent;
    }
    unsigned t = q;
    while (nodes_[t].position & kMark) {
      nodes_[t].position = static_cast<uint16_t>(pos);
      t = nodes_[t].parent;
    }
    if (t < kDicSize)
      nodes_[t].position = static_cast<uint16_t>(pos | kMark);
  } else {
    q = text_[pos] + kRoots;
    unsigned c = text_[pos + 1];
    if ((r = child(q, c)) == 0) {
      makeChild(q, c, pos);
      matchLen = 1;
      return;
    }
    matchLen = 2;
  }
  for (;;) {
    // A leaf's fields give 256 and its own position.
    unsigned limit = nodes_[r].level;
    matchPos = nodes_[r].position & ~kMark;
    if (matchPos >= pos)
      matchPos -= kDicSize;
    if (matchLen < limit) {
      // Eight bytes at a time; the window has slack for reads past `limit`
      // (pos + 256 and matchPos + 256 are within the window).
      const uint8_t *t1 = &text_[pos];
      const uint8_t *t2 = &text_[matchPos];
      unsigned m = matchLen;
      for (;;) {
        uint64_t a, b;
        std::memcpy(&a, t1 + m, 8);
        std::memcpy(&b, t2 + m, 8);
        uint64_t d = a ^ b;
        if (d != 0) {
          m += static_cast<unsigned>(__builtin_ctzll(d)) >> 3;
          break;
        }
        m += 8;
        if (m >= limit)
          break;
      }
      if (m < limit) {
        matchLen = m;
        split(r);
        return;
      }
      matchLen = limit;
    }
    const uint8_t *t1 = &text_[pos + matchLen];
    if (matchLen >= kMaxMatch)
      break;
    nodes_[r].position = static_cast<uint16_t>(pos);
    q = r;
    if ((r = child(q, *t1)) == 0) {
      makeChild(q, *t1, pos);
      return;
    }
    ++matchLen;
  }
  // A full-length match: the new leaf takes the old one's place.
  uint32_t back = nodes_[r].prev;
  nodes_[pos].prev = back;
  link(back) = static_cast<uint16_t>(pos);
  unsigned t = nodes_[r].next;
  nodes_[pos].next = static_cast<uint16_t>(t);
  nodes_[t].prev = linkOfNode(pos);
  q = nodes_[r].parent;
  nodes_[pos].parent = static_cast<uint16_t>(q);
  nodes_[q].children ^= static_cast<uint16_t>(r ^ pos);
  nodes_[r].parent = 0;
  nodes_[r].next = static_cast<uint16_t>(pos);
}

void MatchTree::deleteLeaf() {
  if (nodes_[pos].parent == 0)
    return;
  uint32_t back = nodes_[pos].prev;
  unsigned s = nodes_[pos].next;
  link(back) = static_cast<uint16_t>(s);
  nodes_[s].prev = back;
  unsigned r = nodes_[pos].parent;
  nodes_[pos].parent = 0;
  nodes_[r].children ^= static_cast<uint16_t>(pos);
  if (r >= kDicSize || --nodes_[r].childCount > 1)
    return;
  // r is left with one child: it is removed and its child takes its place.
  unsigned t = nodes_[r].position & ~kMark;
  if (t >= pos)
    t -= kDicSize;
  s = t;
  unsigned q = nodes_[r].parent;
  unsigned u;
  while ((u = nodes_[q].position) & kMark) {
    u &= ~kMark;
    if (u >= pos)
      u -= kDicSize;
    if (u > s)
      s = u;
    nodes_[q].position = static_cast<uint16_t>(s | kDicSize);
    q = nodes_[q].parent;
  }
  if (q < kDicSize) {
    if (u >= pos)
      u -= kDicSize;
    if (u > s)
      s = u;
    nodes_[q].position = static_cast<uint16_t>(s | kDicSize | kMark);
  }
  s = nodes_[r].children;
  back = nodes_[s].prev;
  u = nodes_[s].next;
  link(back) = static_cast<uint16_t>(u);
  nodes_[u].prev = back;
  back = nodes_[r].prev;
  link(back) = static_cast<uint16_t>(s);
  nodes_[s].prev = back;
  t = nodes_[r].next;
  nodes_[t].prev = linkOfNode(s);
  nodes_[s].next = static_cast<uint16_t>(t);
  q = nodes_[r].parent;
  nodes_[s].parent = static_cast<uint16_t>(q);
  nodes_[q].children ^= static_cast<uint16_t>(r ^ s);
  nodes_[r].parent = 0;
  nodes_[r].next = static_cast<uint16_t>(avail_);
  avail_ = r;
}

}  // namespace lh5pack
