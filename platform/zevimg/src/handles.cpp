// The picture table: handles 1..32767. A freed handle is not handed out
// again until the counter has gone round, so a stale handle held by a caller
// is refused instead of reaching a newer picture.
#include "handles.h"

#include "codec.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace zevimg {
namespace {

constexpr int kMaxHandle = 32767;

struct Table {
  std::mutex lock;
  std::map<int16_t, std::unique_ptr<Dib>> pictures;
  int next = 1;
};

Table &table() {
  static Table t;
  return t;
}

} // namespace

int16_t storePicture(Dib &&picture) {
  Table &t = table();
  std::lock_guard guard(t.lock);
  if (t.pictures.size() >= static_cast<size_t>(kMaxHandle))
    return kOutOfMemory;
  try {
    auto owned = std::make_unique<Dib>(std::move(picture));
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

Dib *findPicture(int16_t handle) {
  Table &t = table();
  std::lock_guard guard(t.lock);
  auto it = t.pictures.find(handle);
  return it == t.pictures.end() ? nullptr : it->second.get();
}

bool replacePicture(int16_t handle, Dib &&picture) {
  Table &t = table();
  std::lock_guard guard(t.lock);
  auto it = t.pictures.find(handle);
  if (it == t.pictures.end())
    return false;
  *it->second = std::move(picture);
  return true;
}

int releasePicture(int16_t handle) {
  Table &t = table();
  std::lock_guard guard(t.lock);
  return t.pictures.erase(handle) ? int(kOk) : int(kBadHandle);
}

} // namespace zevimg
