// One open "AVIVideo" device: a clip file decoded through FFmpeg that plays
// into a registered surface on a thread of its own (paced by the clock,
// late frames skipped rather than drawn), seeks, steps frame by frame and
// redraws its current frame, and plays the clip's sound to the default sink.
#ifndef ZEV_MCI_VIDEO_DEVICE_H
#define ZEV_MCI_VIDEO_DEVICE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "video_decoder.h"
#include "zev/mci/command.h"
#include "zev/mci/video_surface.h"

namespace zev::mci {

class ClipSound;

class VideoDevice {
public:
  // An open clip; an empty path opens the device alone (the device probe),
  // on which only capability and close work.
  static uint32_t Open(const std::string &path, std::shared_ptr<VideoDevice> &out);
  ~VideoDevice();
  VideoDevice(const VideoDevice &) = delete;
  VideoDevice &operator=(const VideoDevice &) = delete;

  // Every command but open and close. Returns an error number.
  uint32_t Run(const Command &c, std::string &reply);
  // Ends playing (close).
  void Stop();

private:
  enum class Mode { Stopped, Playing, Paused };
  VideoDevice() = default;

  uint32_t play(const Command &c);
  uint32_t seek(const Command &c);
  uint32_t step(const Command &c);
  uint32_t status(const Command &c, std::string &reply);
  uint32_t where(const Command &c, std::string &reply);
  uint32_t put(const Command &c);
  uint32_t window(const Command &c);
  uint32_t update(const Command &c);
  uint32_t cue(const Command &c);

  void halt(Mode mode);  // stops the player thread and sets the mode
  uint32_t showFrame(int64_t n);
  void present(uint32_t surface);
  void playLoop(int64_t from, int64_t to);
  VideoRect destination();

  // `control_` keeps commands one at a time; `mutex_` guards the state the
  // player thread shares (mode, position, window, destination, last frame).
  std::mutex control_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hasClip_ = false;
  std::string path_;
  VideoDecoder decoder_;  // the player thread's while it plays
  std::unique_ptr<ClipSound> sound_;
  Mode mode_ = Mode::Stopped;
  int64_t position_ = 0;
  uint32_t window_ = 0;
  bool destinationSet_ = false;
  VideoRect destination_;
  std::shared_ptr<const VideoFrame> last_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace zev::mci

#endif  // ZEV_MCI_VIDEO_DEVICE_H
