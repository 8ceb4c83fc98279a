/*
 * Maps surface numbers to surface pointers owned by their callers, and routes frames and area
 * queries through that one process-wide table. Present and AreaOf call into the surface with the
 * table's mutex held, so a surface must not register, unregister or present from inside those
 * calls. GrabVideoFrame stands apart: it decodes one picture with a decoder of its own and does
 * not use the table.
 */
#include "video_surfaces.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "video_decoder.h"
#include "zev/mci/mci.h"

namespace zev::mci {

namespace {

// Deliveries hold the lock, so unregistering waits for one in progress.
struct Registry {
  std::mutex mutex;
  std::map<uint32_t, VideoSurface *> byHandle;
  uint32_t next = 1;
  std::function<uint32_t(int, int)> openDefault;
};

Registry &Surfaces() {
  static Registry registry;
  return registry;
}

}  // namespace

uint32_t RegisterVideoSurface(VideoSurface *surface) {
  Registry &r = Surfaces();
  std::lock_guard lock(r.mutex);
  // Zero means "no window" to callers of OpenDefault, so it is skipped when the counter wraps, as
  // is a number still in use.
  while (r.next == 0 || r.byHandle.count(r.next) != 0)
    ++r.next;
  const uint32_t handle = r.next++;
  r.byHandle[handle] = surface;
  return handle;
}

void UnregisterVideoSurface(uint32_t handle) {
  Registry &r = Surfaces();
  std::lock_guard lock(r.mutex);
  r.byHandle.erase(handle);
}

void SetDefaultVideoWindow(std::function<uint32_t(int, int)> open) {
  Registry &r = Surfaces();
  std::lock_guard lock(r.mutex);
  r.openDefault = std::move(open);
}

namespace surfaces {

bool Present(uint32_t handle, std::shared_ptr<const VideoFrame> frame, VideoRect at) {
  Registry &r = Surfaces();
  std::lock_guard lock(r.mutex);
  const auto it = r.byHandle.find(handle);
  if (it == r.byHandle.end())
    return false;
  it->second->Present(std::move(frame), at);
  return true;
}

bool AreaOf(uint32_t handle, VideoRect &area) {
  Registry &r = Surfaces();
  std::lock_guard lock(r.mutex);
  const auto it = r.byHandle.find(handle);
  if (it == r.byHandle.end())
    return false;
  area = it->second->Area();
  return true;
}

uint32_t OpenDefault(int width, int height) {
  std::function<uint32_t(int, int)> open;
  {
    Registry &r = Surfaces();
    std::lock_guard lock(r.mutex);
    // Copied out so that it runs unlocked: an opener that registers its new surface takes this
    // same mutex.
    open = r.openDefault;
  }
  return open ? open(width, height) : 0;
}

}  // namespace surfaces

uint32_t GrabVideoFrame(const std::string &path, int64_t number, int maxWidth, int maxHeight, VideoFrame &frame) {
  VideoDecoder decoder;
  if (const uint32_t error = decoder.Open(path); error != kOk)
    return error;
  if (!decoder.SeekTo(number))
    return kInvalidFile;
  // The 1.0 keeps a small picture from being enlarged. 640x480 into 160x160 gives min(1, 0.25,
  // 0.33) = 0.25, so 160x120.
  const double scale = std::min({1.0, static_cast<double>(maxWidth) / decoder.Width(),
                                 static_cast<double>(maxHeight) / decoder.Height()});
  const int w = std::max(1, static_cast<int>(decoder.Width() * scale + 0.5));
  const int h = std::max(1, static_cast<int>(decoder.Height() * scale + 0.5));
  return decoder.Scale(w, h, frame) ? kOk : kInvalidFile;
}

}  // namespace zev::mci
