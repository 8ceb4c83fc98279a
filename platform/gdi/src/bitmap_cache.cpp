/*
 * Looks decoded pictures up and stores them under one mutex, keyed by offset, size and row count;
 * a miss gives a null image.
 */
#include "bitmap_cache.h"

namespace gdi::detail {

QImage BitmapCache::find(size_t offset, size_t size, int rows) const {
  const std::lock_guard lock(mutex_);
  const auto it = images_.find(Key{offset, size, rows});
  return it == images_.end() ? QImage() : it->second;
}

void BitmapCache::keep(size_t offset, size_t size, int rows, const QImage &image) {
  const qint64 cost = image.sizeInBytes();
  const std::lock_guard lock(mutex_);
  if (image.isNull() || bytes_ + cost > kMaxBytes)
    return;
  // Two threads may decode the same bitmap, so its cost is added only when the key is new.
  if (images_.emplace(Key{offset, size, rows}, image).second)
    bytes_ += cost;
}

}  // namespace gdi::detail
