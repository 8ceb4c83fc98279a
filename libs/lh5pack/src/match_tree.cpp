#include "match_tree.h"

#include <cstring>

namespace lh5pack {

bool MatchTree::allocate(void *(*alloc)(size_t)) {
  text_ = allocateBlock<uint8_t>(alloc, kWindow);
  links_ = allocateBlock<Link>(alloc, kNodes);
  prev_ = allocateBlock<uint32_t>(alloc, kNodes);
  inner_ = allocateBlock<Inner>(alloc, kInner);
  heads_ = allocateBlock<uint16_t>(alloc, kHeads);
  return text_ && links_ && prev_ && inner_ && heads_;
}

void MatchTree::start(SourceReader &src) {
  for (unsigned i = kDicSize; i < kInner; ++i) {
    inner_[i].level = 1;
    inner_[i].position = 0;
  }
  for (unsigned i = kDicSize; i < kNodes; ++i)
    links_[i].parent = 0;
  avail_ = 1;
  for (unsigned i = 1; i < kDicSize - 1; ++i)
    nextOf(i) = static_cast<uint16_t>(i + 1);
  nextOf(kDicSize - 1) = 0;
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
  unsigned r = heads_[hash(q, byte) - kNodes];
  links_[0].parent = static_cast<uint16_t>(q);  // the walk ends at node 0 at the latest
  while (links_[r].parent != q)
    r = links_[r].next;
  return r;
}

void MatchTree::makeChild(unsigned q, unsigned byte, unsigned r) {
  unsigned h = hash(q, byte);
  unsigned t = heads_[h - kNodes];
  heads_[h - kNodes] = static_cast<uint16_t>(r);
  nextOf(r) = static_cast<uint16_t>(t);
  prev_[t] = r;
  prev_[r] = h;
  links_[r].parent = static_cast<uint16_t>(q);
  ++inner_[q].childCount;
}

void MatchTree::split(unsigned old) {
  unsigned n = avail_;
  avail_ = nextOf(n);
  inner_[n].childCount = 0;
  unsigned t = prev_[old];
  prev_[n] = t;
  nextOf(t) = static_cast<uint16_t>(n);
  t = nextOf(old);
  nextOf(n) = static_cast<uint16_t>(t);
  prev_[t] = n;
  links_[n].parent = links_[old].parent;
  inner_[n].level = static_cast<uint8_t>(matchLen);
  inner_[n].position = static_cast<uint16_t>(pos);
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
    while ((q = links_[r].parent) == 0)
      r = nextOf(r);
    while (inner_[q].level >= matchLen) {
      r = q;
      q = links_[q].parent;
    }
    unsigned t = q;
    while (inner_[t].position & kMark) {
      inner_[t].position = static_cast<uint16_t>(pos);
      t = links_[t].parent;
    }
    if (t < kDicSize)
      inner_[t].position = static_cast<uint16_t>(pos | kMark);
  } else {
    q = text_[pos] + kDicSize;
    unsigned c = text_[pos + 1];
    if ((r = child(q, c)) == 0) {
      makeChild(q, c, pos);
      matchLen = 1;
      return;
    }
    matchLen = 2;
  }
  for (;;) {
    unsigned limit;
    if (r >= kDicSize) {
      limit = kMaxMatch;
      matchPos = r;
    } else {
      limit = inner_[r].level;
      matchPos = inner_[r].position & ~kMark;
    }
    if (matchPos >= pos)
      matchPos -= kDicSize;
    const uint8_t *t1 = &text_[pos + matchLen];
    const uint8_t *t2 = &text_[matchPos + matchLen];
    while (matchLen < limit) {
      if (*t1 != *t2) {
        split(r);
        return;
      }
      ++matchLen;
      ++t1;
      ++t2;
    }
    if (matchLen >= kMaxMatch)
      break;
    inner_[r].position = static_cast<uint16_t>(pos);
    q = r;
    if ((r = child(q, *t1)) == 0) {
      makeChild(q, *t1, pos);
      return;
    }
    ++matchLen;
  }
  // A full-length match: the new leaf takes the old one's place.
  unsigned t = prev_[r];
  prev_[pos] = t;
  nextOf(t) = static_cast<uint16_t>(pos);
  t = nextOf(r);
  nextOf(pos) = static_cast<uint16_t>(t);
  prev_[t] = pos;
  links_[pos].parent = links_[r].parent;
  links_[r].parent = 0;
  nextOf(r) = static_cast<uint16_t>(pos);
}

void MatchTree::deleteLeaf() {
  if (links_[pos].parent == 0)
    return;
  unsigned r = prev_[pos];
  unsigned s = nextOf(pos);
  nextOf(r) = static_cast<uint16_t>(s);
  prev_[s] = r;
  r = links_[pos].parent;
  links_[pos].parent = 0;
  if (r >= kDicSize || --inner_[r].childCount > 1)
    return;
  // r is left with one child: it is removed and its child takes its place.
  unsigned t = inner_[r].position & ~kMark;
  if (t >= pos)
    t -= kDicSize;
  s = t;
  unsigned q = links_[r].parent;
  unsigned u;
  while ((u = inner_[q].position) & kMark) {
    u &= ~kMark;
    if (u >= pos)
      u -= kDicSize;
    if (u > s)
      s = u;
    inner_[q].position = static_cast<uint16_t>(s | kDicSize);
    q = links_[q].parent;
  }
  if (q < kDicSize) {
    if (u >= pos)
      u -= kDicSize;
    if (u > s)
      s = u;
    inner_[q].position = static_cast<uint16_t>(s | kDicSize | kMark);
  }
  s = child(r, text_[t + inner_[r].level]);
  t = prev_[s];
  u = nextOf(s);
  nextOf(t) = static_cast<uint16_t>(u);
  prev_[u] = t;
  t = prev_[r];
  nextOf(t) = static_cast<uint16_t>(s);
  prev_[s] = t;
  t = nextOf(r);
  prev_[t] = s;
  nextOf(s) = static_cast<uint16_t>(t);
  links_[s].parent = links_[r].parent;
  links_[r].parent = 0;
  nextOf(r) = static_cast<uint16_t>(avail_);
  avail_ = r;
}

}  // namespace lh5pack
