/*
 * Plays the sound of a clip on a worker thread: packets are read and decoded with FFmpeg,
 * resampled to 44100 Hz 16-bit stereo and written to a PulseAudio stream. Start and Stop control
 * the worker through the shared stop_ flag, and both wait for a running worker to finish. A
 * failure at any stage simply ends the run, so the clip goes on without sound.
 */
#include "clip_sound.h"

#include <chrono>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "pulse.h"

namespace zev::mci {

namespace {

constexpr int kServerTimeoutMs = 1500;
constexpr int kRate = 44100;

// What one run owns, released in any order of failure.
struct Track {
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  SwrContext *swr = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  // FFmpeg's free functions accept a pointer that is still null, so run() may return at any stage
  // of the setup.
  ~Track() {
    swr_free(&swr);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

}  // namespace

void ClipSound::Start(double seconds) {
  Stop();
  // Cleared only after Stop() has joined the old worker; earlier, that worker could miss its
  // request to end. The join is also needed because assigning to a joinable std::thread terminates
  // the program.
  stop_ = false;
  worker_ = std::thread([this, seconds] { run(seconds); });
}

void ClipSound::Stop() {
  stop_ = true;
  if (worker_.joinable())
    worker_.join();
}

void ClipSound::run(double seconds) {
  Track t;
  if (avformat_open_input(&t.format, path_.c_str(), nullptr, nullptr) < 0)
    return;
  const AVCodec *decoder = nullptr;
  int index = av_find_best_stream(t.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  // The stream info is probed (decoding the start of every stream) only
  // where the header does not describe the sound.
  const auto described = [&] {
    const AVCodecParameters *p = t.format->streams[index]->codecpar;
    return p->sample_rate > 0 && p->ch_layout.nb_channels > 0;
  };
  if (index < 0 || !described()) {
    if (avformat_find_stream_info(t.format, nullptr) < 0)
      return;
    index = av_find_best_stream(t.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  }
  if (index < 0 || decoder == nullptr)
    return;
  // Lets the demuxer drop the other streams early. The loop still compares the stream index, since
  // packets already read may belong to them.
  for (unsigned i = 0; i < t.format->nb_streams; ++i)
    if (static_cast<int>(i) != index)
      t.format->streams[i]->discard = AVDISCARD_ALL;
  AVStream *st = t.format->streams[index];
  t.codec = avcodec_alloc_context3(decoder);
  t.frame = av_frame_alloc();
  t.packet = av_packet_alloc();
  if (t.codec == nullptr || t.frame == nullptr || t.packet == nullptr ||
      avcodec_parameters_to_context(t.codec, st->codecpar) < 0 || avcodec_open2(t.codec, decoder, nullptr) < 0)
    return;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&t.swr, &stereo, AV_SAMPLE_FMT_S16, kRate, &t.codec->ch_layout, t.codec->sample_fmt,
                          t.codec->sample_rate, 0, nullptr) < 0 ||
      swr_init(t.swr) < 0)
    return;
  if (stop_ || !pulse::ServerReachable(kServerTimeoutMs))
    return;
  const WaveFormat format{2, kRate, 16};
  std::unique_ptr<pulse::Stream> out = pulse::Stream::Open(pulse::Stream::Direction::Play, format);
  if (!out)
    return;
  const double timeBase = av_q2d(st->time_base);
  // Timestamps need not begin at 0. With a time base of 1/1000 and a start of 500, 2 seconds into
  // the clip is timestamp 2500.
  const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  if (seconds > 0)
    av_seek_frame(t.format, index, start + static_cast<int64_t>(seconds / timeBase), AVSEEK_FLAG_BACKWARD);
  std::vector<uint8_t> pcm;
  bool ended = false;
  while (!stop_ && !ended) {
    if (av_read_frame(t.format, t.packet) < 0) {
      ended = true;
      // A null packet puts the decoder into draining mode, so the loop below still receives the
      // frames it was holding back.
      avcodec_send_packet(t.codec, nullptr);
    } else {
      const bool ours = t.packet->stream_index == index;
      if (ours)
        avcodec_send_packet(t.codec, t.packet);
      av_packet_unref(t.packet);
      if (!ours)
        continue;
    }
    while (!stop_ && avcodec_receive_frame(t.codec, t.frame) == 0) {
      // Samples before the start time (the seek lands on a packet before it)
      // are left out.
      int64_t skip = 0;
      if (t.frame->pts != AV_NOPTS_VALUE) {
        // For a start at 2 s, a frame at 1.984375 s and 48000 Hz, skip is 750 input samples. A
        // frame of 1024 samples is then played in part, one of 700 not at all.
        const double at = static_cast<double>(t.frame->pts - start) * timeBase;
        if (at < seconds)
          skip = static_cast<int64_t>((seconds - at) * t.codec->sample_rate);
      }
      if (skip >= t.frame->nb_samples)
        continue;
      // An upper bound that includes samples the resampler still holds. Each output frame takes 4
      // bytes: two channels of 16 bits.
      const int room = swr_get_out_samples(t.swr, t.frame->nb_samples);
      pcm.resize(static_cast<size_t>(room) * 4);
      uint8_t *dst[1] = {pcm.data()};
      const int made = swr_convert(t.swr, dst, room, const_cast<const uint8_t **>(t.frame->extended_data),
                                   t.frame->nb_samples);
      if (made <= 0)
        continue;
      // Converts the skip from input to output samples: 750 at 48000 Hz become 689 at 44100 Hz, or
      // 2756 bytes. Multiplying by whole frames keeps the channels aligned.
      const size_t drop = static_cast<size_t>(skip * kRate / t.codec->sample_rate) * 4;
      const size_t bytes = static_cast<size_t>(made) * 4;
      if (drop < bytes && !out->Write(pcm.data() + drop, bytes - drop))
        return;
    }
  }
  // The tail still in the server's buffer plays out unless the clip is
  // stopped first (no blocking drain: Stop answers at once).
  for (int i = 0; i < 50 && !stop_; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  out->Flush();
}

}  // namespace zev::mci
