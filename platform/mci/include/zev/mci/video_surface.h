// Where the video device draws: a surface is a drawing area the program
// registers under a number, which the commands name as the window handle
// ("window NewAVI handle 7", "update NewAVI hdc 7"). Frames are delivered to
// it from the player's thread; the program shows them on its own thread.
#ifndef ZEV_MCI_VIDEO_SURFACE_H
#define ZEV_MCI_VIDEO_SURFACE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zev::mci {

// One decoded picture: 32-bit pixels, blue, green, red, alpha (255) in
// memory order, rows of width * 4 bytes (`pixels` may hold a few bytes
// more after the last row).
struct VideoFrame {
  int width = 0, height = 0;
  int64_t number = 0;  // the frame's position in the clip
  std::vector<uint8_t> pixels;
};

struct VideoRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class VideoSurface {
public:
  virtual ~VideoSurface() = default;
  // The drawing area's size ("where ... destination max"); asked on the
  // thread that sends the commands.
  virtual VideoRect Area() = 0;
  // A frame to show at `at` in the area (the frame already has that size).
  // Called from the player's thread; must return quickly.
  virtual void Present(std::shared_ptr<const VideoFrame> frame, VideoRect at) = 0;
};

// Registers a surface and returns its number (never 0). Unregistering
// waits for a delivery in progress, so the surface may be destroyed after.
uint32_t RegisterVideoSurface(VideoSurface *surface);
void UnregisterVideoSurface(uint32_t handle);

// The window "window ... handle default" plays into: called on the thread
// that sends the command with the clip's size, it opens a window and returns
// its surface number (0: none). Without it that command is unsupported.
void SetDefaultVideoWindow(std::function<uint32_t(int width, int height)> open);

// One frame of a clip scaled to fit within maxWidth x maxHeight (keeping its
// shape), for a thumbnail. Returns an error number; `frame` is filled on 0.
uint32_t GrabVideoFrame(const std::string &path, int64_t number, int maxWidth, int maxHeight,
                        VideoFrame &frame);

}  // namespace zev::mci

#endif  // ZEV_MCI_VIDEO_SURFACE_H
