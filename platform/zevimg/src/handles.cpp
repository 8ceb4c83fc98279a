// The picture table: handles 1..32767. A freed handle is not handed out
// again until the counter has gone round, so a stale handle held by a caller
// is refused instead of reaching a newer picture.
#include "handles.h"

#include "codec.h"
#include "library.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace zevimg {
namespace {

constexpr int kMaxHandle = 32767;

// One picture; `deferred` is set while `picture` is only the shell of a
// picture not decoded yet.
// A deferred picture is decoded under the entry's own lock, not the table's,
// so that pictures of different handles decode on several threads at once.
struct Entry {
  Dib picture;
  std::unique_ptr<DeferredPicture> deferred;
  std::mutex decodeLock;
};

struct Table {
  std::mutex lock;
  std::map<int16_t, std::unique_ptr<Entry>> pictures;
  int next = 1;
};

Table &table() {
  static Table t;
  return t;
}

int16_t storeEntry(std::unique_ptr<Entry> owned) {
  Table &t = table();
  std::lock_guard guard(t.lock);
  if (t.pictures.size() >= static_cast<size_t>(kMaxHandle))
    return kOutOfMemory;
  try {
    for (int tries = 0; tries < kMaxHandle; ++tries) {
      const auto handle = static_cast<int16_t>(t.next);
      t.next = t.next == kMaxHandle ? 1 : t.next + 1;
      if (!t.pictures.contains(handle)) {
        t.pictures.emplace(handle, std::move(owned));
        return handle;
      }
    }
  } catch (const std::bad_alloc &) {
  }
  return kOutOfMemory;
}

// Decodes a deferred entry in place; false (entry unchanged) on failure.
bool decodeDeferred(Entry &e) {
  if (!e.deferred)
    return true;
  Dib full;
  int r;
  try {
    r = e.deferred->decode(e.deferred->source, full);
  } catch (const std::bad_alloc &) {
    r = kOutOfMemory;
  }
  if (r < 0) {
    trail("deferred", "decoding the full picture failed (" + std::to_string(r) + ")");
    return false;
  }
  e.picture = std::move(full);
  e.deferred.reset();
  return true;
}

Entry *findEntry(Table &t, int16_t handle) {
  auto it = t.pictures.find(handle);
  return it == t.pictures.end() ? nullptr : it->second.get();
}

} // namespace

int16_t storePicture(Dib &&picture) {
  try {
    auto owned = std::make_unique<Entry>();
    owned->picture = std::move(picture);
    return storeEntry(std::move(owned));
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
}

int16_t storeDeferred(DeferredPicture &&picture) {
  if (!picture.decode)
    return kBadHandle;
  try {
    auto owned = std::make_unique<Entry>();
    owned->picture = std::move(picture.shell);
    owned->deferred = std::make_unique<DeferredPicture>(std::move(picture));
    return storeEntry(std::move(owned));
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
}

Dib *findPicture(int16_t handle) {
  Table &t = table();
  Entry *e;
  {
    std::lock_guard guard(t.lock);
    e = findEntry(t, handle);
  }
  if (!e)
    return nullptr;
  std::lock_guard decoding(e->decodeLock);
  if (!decodeDeferred(*e))
    return nullptr;
  return &e->picture;
}

const Dib *findHeader(int16_t handle) {
  Table &t = table();
  std::lock_guard guard(t.lock);
  Entry *e = findEntry(t, handle);
  return e ? &e->picture : nullptr;
}

const Dib *findForDrawing(int16_t handle, int32_t width, int32_t height) {
  Table &t = table();
  std::unique_lock guard(t.lock);
  Entry *e = findEntry(t, handle);
  if (!e)
    return nullptr;
  if (e->deferred && e->deferred->preview.width >= width && e->deferred->preview.height >= height)
    return &e->deferred->preview;
  guard.unlock();
  std::lock_guard decoding(e->decodeLock);
  if (!decodeDeferred(*e))
    return nullptr;
  return &e->picture;
}

bool isDeferred(int16_t handle) {
  Table &t = table();
  Entry *e;
  {
    std::lock_guard guard(t.lock);
    e = findEntry(t, handle);
  }
  if (!e)
    return false;
  std::lock_guard decoding(e->decodeLock);
  return e->deferred != nullptr;
}

bool replacePicture(int16_t handle, Dib &&picture) {
  Table &t = table();
  std::lock_guard guard(t.lock);
  Entry *e = findEntry(t, handle);
  if (!e)
    return false;
  std::lock_guard decoding(e->decodeLock);
  e->picture = std::move(picture);
  e->deferred.reset();
  return true;
}

int releasePicture(int16_t handle) {
  Table &t = table();
  std::lock_guard guard(t.lock);
  return t.pictures.erase(handle) ? int(kOk) : int(kBadHandle);
}

size_t pictureCount() {
  Table &t = table();
  std::lock_guard guard(t.lock);
  return t.pictures.size();
}

} // namespace zevimg
