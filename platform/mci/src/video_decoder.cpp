#include "video_decoder.h"

#include <chrono>
#include <cmath>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "zev/mci/mci.h"

namespace zev::mci {

namespace {

// A bound on opening a clip (reading its headers, and where they say too
// little, decoding its first frames). The file is a regular one, so this
// only stops a pathological file; a busy machine must not turn a good clip
// away.
constexpr int64_t kOpenTimeoutMs = 10000;

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

VideoDecoder::~VideoDecoder() {
  sws_freeContext(sws_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
}

int VideoDecoder::interrupted(void *self) {
  const auto *d = static_cast<const VideoDecoder *>(self);
  return d->deadline_ != 0 && NowMs() > d->deadline_;
}

uint32_t VideoDecoder::Open(const std::string &path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return kFileNotFound;
  av_log_set_level(AV_LOG_QUIET);
  format_ = avformat_alloc_context();
  if (format_ == nullptr)
    return kOutOfMemory;
  format_->interrupt_callback.callback = &VideoDecoder::interrupted;
  format_->interrupt_callback.opaque = this;
  deadline_ = NowMs() + kOpenTimeoutMs;
  // A failed open frees the context itself.
  if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0) {
    deadline_ = 0;
    return kInvalidFile;
  }
  // Most containers tell the pictures' size, format and rate in their
  // headers; only where they do not are the first frames decoded to learn
  // them (which costs tens of milliseconds on a large clip).
  const AVCodec *decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  const auto described = [this] {
    const AVStream *st = format_->streams[stream_];
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    return st->codecpar->width > 0 && st->codecpar->height > 0 && rate.num > 0 &&
           rate.den > 0 && (st->nb_frames > 0 || st->duration > 0 || format_->duration > 0);
  };
  if (stream_ < 0 || !described()) {
    if (avformat_find_stream_info(format_, nullptr) < 0) {
      deadline_ = 0;
      return kInvalidFile;
    }
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  }
  deadline_ = 0;
  if (stream_ < 0 || decoder == nullptr)
    return kInvalidFile;
  AVStream *st = format_->streams[stream_];
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (static_cast<int>(i) != stream_)
      format_->streams[i]->discard = AVDISCARD_ALL;
  codec_ = avcodec_alloc_context3(decoder);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr)
    return kOutOfMemory;
  if (avcodec_parameters_to_context(codec_, st->codecpar) < 0)
    return kInvalidFile;
  codec_->thread_count = 1;  // one core: frames come in order, at once
  if (avcodec_open2(codec_, decoder, nullptr) < 0)
    return kInvalidFile;
  width_ = codec_->width;
  height_ = codec_->height;
  if (width_ <= 0 || height_ <= 0)
    return kInvalidFile;
  AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  if (rate.num > 0 && rate.den > 0)
    fps_ = av_q2d(rate);
  timeBase_ = av_q2d(st->time_base);
  startPts_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  if (st->nb_frames > 0)
    length_ = st->nb_frames;
  else if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    length_ = std::llround(static_cast<double>(st->duration) * timeBase_ * fps_);
  else if (format_->duration > 0)
    length_ = std::llround(static_cast<double>(format_->duration) / AV_TIME_BASE * fps_);
  if (length_ < 1)
    length_ = 1;
  return kOk;
}

int64_t VideoDecoder::numberOf(int64_t pts) const {
  if (pts == AV_NOPTS_VALUE)
    return current_ + 1;
  return std::llround(static_cast<double>(pts - startPts_) * timeBase_ * fps_);
}

bool VideoDecoder::receive() {
  for (;;) {
    const int r = avcodec_receive_frame(codec_, frame_);
    if (r == 0) {
      current_ = numberOf(frame_->best_effort_timestamp);
      return true;
    }
    if (r != AVERROR(EAGAIN) || drained_)
      return false;
    // More input: the next packet of the video stream, or the end.
    for (;;) {
      const int read = av_read_frame(format_, packet_);
      if (read < 0) {
        drained_ = true;
        avcodec_send_packet(codec_, nullptr);
        break;
      }
      const bool ours = packet_->stream_index == stream_;
      if (ours)
        avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
      if (ours)
        break;
    }
  }
}

bool VideoDecoder::Next() {
  if (codec_ == nullptr)
    return false;
  return receive();
}

bool VideoDecoder::SeekTo(int64_t n) {
  if (codec_ == nullptr)
    return false;
  n = std::clamp<int64_t>(n, 0, length_ - 1);
  if (n == current_)
    return true;
  if (n < current_ || n > current_ + 12 || current_ < 0) {
    // From the key frame at or before the frame.
    const int64_t ts = startPts_ + std::llround(static_cast<double>(n) / fps_ / timeBase_);
    if (av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_, stream_, startPts_, AVSEEK_FLAG_BACKWARD) < 0)
      return false;
    avcodec_flush_buffers(codec_);
    drained_ = false;
    current_ = -1;
  }
  bool any = false;
  while (current_ < n) {
    if (!receive())
      return any;  // the last frame there is stands for the rest
    any = true;
  }
  return true;
}

bool VideoDecoder::Scale(int width, int height, VideoFrame &out) {
  if (current_ < 0 || width <= 0 || height <= 0 || frame_->width <= 0)
    return false;
  sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format), width,
                              height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (sws_ == nullptr)
    return false;
  out.width = width;
  out.height = height;
  out.number = current_;
  // The scaler's vector code writes whole blocks of pixels: the end of the
  // last row may be passed by up to a block, so the buffer has room after it.
  constexpr size_t kScalerSlack = 1024;
  out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4 + kScalerSlack);
  uint8_t *planes[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width * 4, 0, 0, 0};
  return sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides) == height;
}

}  // namespace zev::mci
