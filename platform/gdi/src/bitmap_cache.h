// The pictures decoded from a metafile's bitmap records, kept for the next
// play of the same metafile: a drawing is played again at every repaint and
// every thumbnail, and decoding its bitmaps was most of that work. Shared by
// the copies of one parsed metafile (they share its bytes); safe to use from
// several threads at once.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace gdi::detail {

class BitmapCache {
public:
  // Pictures larger than this in all are not kept; the rest stay decoded.
  static constexpr qint64 kMaxBytes = qint64(64) << 20;

  // The picture decoded from the bitmap at `offset` (inside the metafile's
  // bytes, `size` bytes, `rows` scan lines present or 0 for all), or a null
  // image when it has not been kept.
  QImage find(size_t offset, size_t size, int rows) const;
  // Keeps `image` for that bitmap when it fits the budget.
  void keep(size_t offset, size_t size, int rows, const QImage &image);

private:
  struct Key {
    size_t offset, size;
    int rows;
    bool operator==(const Key &) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key &k) const {
      return std::hash<size_t>()(k.offset) ^ (std::hash<size_t>()(k.size) << 1) ^ (size_t(k.rows) << 7);
    }
  };
  mutable std::mutex mutex_;
  std::unordered_map<Key, QImage, KeyHash> images_;
  qint64 bytes_ = 0;
};

}  // namespace gdi::detail
