/*
 * Keeps items sorted by key in a vector and converts them to and from a little-endian byte layout.
 * Search finds a key or the position where it belongs, and Insert puts an item at that position
 * without checking the order itself, so the two are meant to be called in turn. Serialize and
 * Parse share one layout: three 16-bit numbers, the items, then one closing byte.
 */
#include "zev/store/rez_index.h"

#include <algorithm>
#include <cstring>

namespace zev {

int TRezIndex::CompareKeys(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  // An empty view may hold a null pointer, which memcmp must not be given. Bytes compare as
  // unsigned, so 0x80 and above sort after ASCII.
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0)
    return c;
  if (a.size() == b.size())
    return 0;
  // With an equal start the shorter key comes first: "AB" before "ABC".
  return a.size() < b.size() ? -1 : 1;
}

bool TRezIndex::Search(std::string_view key, size_t &index) const {
  size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = CompareKeys(items_[mid].key, key);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid;
    } else {
      index = mid;
      return true;
    }
  }
  // The first position whose key is greater: for "b" among "a" and "c", hi drops to 1, then lo
  // rises to 1.
  index = lo;
  return false;
}

bool TRezIndex::Insert(size_t index, TIndexItem item) {
  if (Count() >= limit_) {
    const int delta = delta_ > 0 ? delta_ : kDefaultDelta;
    // A full index grows by one step, so limit 10 with delta 5 becomes 15, capped at kMaxItems. At
    // the cap nothing grows and the check below refuses the item.
    limit_ = static_cast<int16_t>(std::min(kMaxItems, std::max<int>(limit_, Count()) + delta));
  }
  if (Count() >= kMaxItems || Count() >= limit_)
    return false;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return true;
}

void TRezIndex::Remove(size_t index) {
  if (index < items_.size())
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

namespace {
void Put16(std::vector<uint8_t> &out, int v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
// The sign is kept: FF FF reads as -1, which Parse refuses as a count.
int16_t Get16(const uint8_t *p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int32_t Get32(const uint8_t *p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
}  // namespace

std::vector<uint8_t> TRezIndex::Serialize() const {
  std::vector<uint8_t> out;
  size_t total = 7;
  for (const auto &it : items_)
    total += 9 + it.key.size();
  out.reserve(total);
  Put16(out, Count());
  Put16(out, std::max<int>(limit_, Count()));
  Put16(out, delta_);
  for (const auto &it : items_) {
    Put32(out, it.pos);
    Put32(out, it.size);
    out.push_back(static_cast<uint8_t>(it.key.size()));
    out.insert(out.end(), it.key.begin(), it.key.end());
  }
  out.push_back(0);  // duplicates: keys are unique
  return out;
}

bool TRezIndex::Parse(const uint8_t *data, size_t size, std::string *problem) {
  auto fail = [problem](std::string why) {
    if (problem)
      *problem = std::move(why);
    return false;
  };
  if (size < 6)
    return fail("the index lies past the end of the file");
  const int count = Get16(data);
  const int limit = Get16(data + 2);
  const int16_t delta = Get16(data + 4);
  if (count < 0 || count > kMaxItems)
    return fail("the index holds an impossible item count (" + std::to_string(count) + ")");
  std::vector<TIndexItem> items;
  items.reserve(static_cast<size_t>(count));
  size_t at = 6;
  for (int i = 0; i < count; ++i) {
    // `at` never passes `size`, so this unsigned subtraction cannot wrap.
    if (size - at < 9)
      return fail("the index ends inside item " + std::to_string(i));
    TIndexItem it;
    it.pos = Get32(data + at);
    it.size = Get32(data + at + 4);
    const size_t len = data[at + 8];
    at += 9;
    if (size - at < len)
      return fail("the index ends inside item " + std::to_string(i));
    it.key.assign(reinterpret_cast<const char *>(data + at), len);
    at += len;
    // Equal keys are refused too, since the binary search needs strictly rising keys.
    if (!items.empty() && CompareKeys(items.back().key, it.key) >= 0)
      return fail("the index keys are out of order at item " + std::to_string(i));
    items.push_back(std::move(it));
  }
  if (size - at < 1)
    return fail("the index ends before its last byte");
  // Members change only after every check has passed, so a failed parse leaves the index as it
  // was.
  items_ = std::move(items);
  limit_ = static_cast<int16_t>(std::clamp(limit, count, kMaxItems));
  delta_ = delta;
  return true;
}

TRezIndex TRezIndex::FromItems(std::vector<TIndexItem> items) {
  std::sort(items.begin(), items.end(),
            [](const TIndexItem &a, const TIndexItem &b) { return CompareKeys(a.key, b.key) < 0; });
  if (items.size() > static_cast<size_t>(kMaxItems))
    items.resize(kMaxItems);
  TRezIndex index;
  const int n = static_cast<int>(items.size());
  // Rounds up to a whole step: were the step 10, 23 items would give 30. No items give 0, and the
  // first Insert then grows it.
  index.limit_ = static_cast<int16_t>(std::min(kMaxItems, (n + kDefaultDelta - 1) / kDefaultDelta * kDefaultDelta));
  index.items_ = std::move(items);
  return index;
}

}  // namespace zev
