// A clip file read through FFmpeg: its first video stream decoded frame by
// frame, positioned by frame number, and frames scaled into 32-bit pixels.
#ifndef ZEV_MCI_VIDEO_DECODER_H
#define ZEV_MCI_VIDEO_DECODER_H

#include <cstdint>
#include <memory>
#include <string>

#include "zev/mci/video_surface.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zev::mci {

class VideoDecoder {
public:
  VideoDecoder() = default;
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder &) = delete;
  VideoDecoder &operator=(const VideoDecoder &) = delete;

  // Opens the clip: kOk, kFileNotFound, or kInvalidFile (no clip, no video
  // stream, or no decoder for it). Gives up on a file that takes longer
  // than two seconds to open.
  uint32_t Open(const std::string &path);

  int Width() const { return width_; }
  int Height() const { return height_; }
  double FramesPerSecond() const { return fps_; }
  // Frames in the clip (at least 1 once open).
  int64_t Length() const { return length_; }

  // Decodes the next frame; false at the end of the clip or on an error.
  bool Next();
  // Decodes frame `n` (clamped to the clip); false when nothing decodes.
  bool SeekTo(int64_t n);
  // The number of the frame decoded last; -1 before the first.
  int64_t Current() const { return current_; }
  // The frame decoded last, scaled to width x height.
  bool Scale(int width, int height, VideoFrame &out);

private:
  bool receive();
  int64_t numberOf(int64_t pts) const;

  AVFormatContext *format_ = nullptr;
  AVCodecContext *codec_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVPacket *packet_ = nullptr;
  SwsContext *sws_ = nullptr;
  int stream_ = -1;
  int width_ = 0, height_ = 0;
  double fps_ = 25;
  int64_t length_ = 0;
  int64_t startPts_ = 0;
  double timeBase_ = 0;
  int64_t current_ = -1;
  bool drained_ = false;
  int64_t deadline_ = 0;  // for the open's interrupt callback (ms since epoch)
  static int interrupted(void *self);
};

}  // namespace zev::mci

#endif  // ZEV_MCI_VIDEO_DECODER_H
