// The sound track of a clip: decoded through FFmpeg from a given time,
// converted to 16-bit PCM and played to the default sink on a thread of its
// own while the pictures play. A clip without sound, or no sound server,
// plays silently.
#ifndef ZEV_MCI_CLIP_SOUND_H
#define ZEV_MCI_CLIP_SOUND_H

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace zev::mci {

class ClipSound {
public:
  explicit ClipSound(std::string path) : path_(std::move(path)) {}
  ~ClipSound() { Stop(); }
  ClipSound(const ClipSound &) = delete;
  ClipSound &operator=(const ClipSound &) = delete;

  // Starts playing from `seconds` into the clip (a sound playing is ended).
  void Start(double seconds);
  void Stop();

private:
  void run(double seconds);
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace zev::mci

#endif  // ZEV_MCI_CLIP_SOUND_H
