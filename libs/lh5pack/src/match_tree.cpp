#include "match_tree.h"

#include <cstring>

namespace lh5pack {

bool MatchTree::allocate(void *(*alloc)(size_t)) {
  text_ = allocateBlock<uint8_t>(alloc, kWindow);
  level_ = allocateBlock<uint8_t>(alloc, kInner);
  childCount_ = allocateBlock<uint16_t>(alloc, kInner);
  position_ = allocateBlock<uint16_t>(alloc, kInner);
  parent_ = allocateBlock<uint16_t>(alloc, kNodes);
  prev_ = allocateBlock<uint16_t>(alloc, kNodes);
  next_ = allocateBlock<uint16_t>(alloc, kHashEnd);
  return text_ && level_ && childCount_ && position_ && parent_ && prev_ && next_;
}

void MatchTree::start(SourceReader &src) {
  for (unsigned i = kDicSize; i < kInner; ++i) {
    level_[i] = 1;
    position_[i] = 0;
  }
  for (unsigned i = kDicSize; i < kNodes; ++i)
    parent_[i] = 0;
  avail_ = 1;
  for (unsigned i = 1; i < kDicSize - 1; ++i)
    next_[i] = static_cast<uint16_t>(i + 1);
  next_[kDicSize - 1] = 0;
  for (unsigned i = 2 * kDicSize; i < kHashEnd; ++i)
    next_[i] = 0;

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
  unsigned r = next_[hash(q, byte)];
  parent_[0] = static_cast<uint16_t>(q);  // the walk ends at node 0 at the latest
  while (parent_[r] != q)
    r = next_[r];
  return r;
}

void MatchTree::makeChild(unsigned q, unsigned byte, unsigned r) {
  unsigned h = hash(q, byte);
  unsigned t = next_[h];
  next_[h] = static_cast<uint16_t>(r);
  next_[r] = static_cast<uint16_t>(t);
  prev_[t] = static_cast<uint16_t>(r);
  prev_[r] = static_cast<uint16_t>(h);
  parent_[r] = static_cast<uint16_t>(q);
  ++childCount_[q];
}

void MatchTree::split(unsigned old) {
  unsigned n = avail_;
  avail_ = next_[n];
  childCount_[n] = 0;
  unsigned t = prev_[old];
  prev_[n] = static_cast<uint16_t>(t);
  next_[t] = static_cast<uint16_t>(n);
  t = next_[old];
  next_[n] = static_cast<uint16_t>(t);
  prev_[t] = static_cast<uint16_t>(n);
  parent_[n] = parent_[old];
  level_[n] = static_cast<uint8_t>(matchLen);
  position_[n] = static_cast<uint16_t>(pos);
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
    while ((q = parent_[r]) == 0)
      r = next_[r];
    while (level_[q] >= matchLen) {
      r = q;
      q = parent_[q];
    }
    unsigned t = q;
    while (position_[t] & kMark) {
      position_[t] = static_cast<uint16_t>(pos);
      t = parent_[t];
    }
    if (t < kDicSize)
      position_[t] = static_cast<uint16_t>(pos | kMark);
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
      limit = level_[r];
      matchPos = position_[r] & ~kMark;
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
    position_[r] = static_cast<uint16_t>(pos);
    q = r;
    if ((r = child(q, *t1)) == 0) {
      makeChild(q, *t1, pos);
      return;
    }
    ++matchLen;
  }
  // A full-length match: the new leaf takes the old one's place.
  unsigned t = prev_[r];
  prev_[pos] = static_cast<uint16_t>(t);
  next_[t] = static_cast<uint16_t>(pos);
  t = next_[r];
  next_[pos] = static_cast<uint16_t>(t);
  prev_[t] = static_cast<uint16_t>(pos);
  parent_[pos] = parent_[r];
  parent_[r] = 0;
  next_[r] = static_cast<uint16_t>(pos);
}

void MatchTree::deleteLeaf() {
  if (parent_[pos] == 0)
    return;
  unsigned r = prev_[pos];
  unsigned s = next_[pos];
  next_[r] = static_cast<uint16_t>(s);
  prev_[s] = static_cast<uint16_t>(r);
  r = parent_[pos];
  parent_[pos] = 0;
  if (r >= kDicSize || --childCount_[r] > 1)
    return;
  // r is left with one child: it is removed and its child takes its place.
  unsigned t = position_[r] & ~kMark;
  if (t >= pos)
    t -= kDicSize;
  s = t;
  unsigned q = parent_[r];
  unsigned u;
  while ((u = position_[q]) & kMark) {
    u &= ~kMark;
    if (u >= pos)
      u -= kDicSize;
    if (u > s)
      s = u;
    position_[q] = static_cast<uint16_t>(s | kDicSize);
    q = parent_[q];
  }
  if (q < kDicSize) {
    if (u >= pos)
      u -= kDicSize;
    if (u > s)
      s = u;
    position_[q] = static_cast<uint16_t>(s | kDicSize | kMark);
  }
  s = child(r, text_[t + level_[r]]);
  t = prev_[s];
  u = next_[s];
  next_[t] = static_cast<uint16_t>(u);
  prev_[u] = static_cast<uint16_t>(t);
  t = prev_[r];
  next_[t] = static_cast<uint16_t>(s);
  prev_[s] = static_cast<uint16_t>(t);
  t = next_[r];
  prev_[t] = static_cast<uint16_t>(s);
  next_[s] = static_cast<uint16_t>(t);
  parent_[s] = parent_[r];
  parent_[r] = 0;
  next_[r] = static_cast<uint16_t>(avail_);
  avail_ = r;
}

}  // namespace lh5pack
