// TRezIndex: the sorted key index of a database (the stored form of its
// resource collection): items in ascending byte order of their keys, each
// naming the position and length of one object record.
#ifndef ZEV_STORE_REZ_INDEX_H
#define ZEV_STORE_REZ_INDEX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zev {

struct TIndexItem {
  int32_t pos = 0;   // offset of the record from the database base
  int32_t size = 0;  // length of the record, type number included
  std::string key;   // 0..255 bytes
};

class TRezIndex {
public:
  static constexpr int kMaxItems = 16380;
  static constexpr size_t kMaxKey = 255;
  static constexpr int16_t kDefaultDelta = 8;

  // Keys compared byte by byte (unsigned); a prefix comes first.
  static int CompareKeys(std::string_view a, std::string_view b);

  int Count() const { return static_cast<int>(items_.size()); }
  int16_t Limit() const { return limit_; }
  int16_t Delta() const { return delta_; }
  const TIndexItem &At(size_t i) const { return items_[i]; }
  TIndexItem &At(size_t i) { return items_[i]; }
  const std::vector<TIndexItem> &Items() const { return items_; }

  // Binary search: true with the item's position when the key is present,
  // else false with the position where it would be inserted.
  bool Search(std::string_view key, size_t &index) const;
  // Inserts at `index`, growing the capacity by the delta. False when the
  // index is full (kMaxItems).
  bool Insert(size_t index, TIndexItem item);
  void Remove(size_t index);

  // The stored bytes: count, limit, delta, items, duplicates byte.
  std::vector<uint8_t> Serialize() const;
  // Parses stored bytes. The capacity is taken from the stored limit but
  // never below the count nor above kMaxItems. False (with a reason) when
  // the bytes do not hold a whole index, the count is impossible, or the
  // keys are not in strictly ascending order.
  bool Parse(const uint8_t *data, size_t size, std::string *problem);
  // Largest number of bytes a stored index can take.
  static size_t MaxStoredSize() { return 7 + static_cast<size_t>(kMaxItems) * (9 + kMaxKey); }
  // Makes an index of `items` (sorted by key here), capacity rounded up to the delta.
  static TRezIndex FromItems(std::vector<TIndexItem> items);

private:
  int16_t limit_ = 0;
  int16_t delta_ = kDefaultDelta;
  std::vector<TIndexItem> items_;
};

}  // namespace zev

#endif  // ZEV_STORE_REZ_INDEX_H
