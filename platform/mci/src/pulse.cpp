/*
 * Looks for a PulseAudio server and moves PCM through blocking streams. ServerReachable makes a
 * throwaway connection on a main loop of its own and shares nothing with Stream. Stream::Open
 * turns a WaveFormat into the server's sample spec and makes the connection that the other methods
 * use until the destructor frees it. To be heard to its end, a sound must be written and then
 * drained before the stream is destroyed.
 */
#include "pulse.h"

#include <chrono>

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

namespace zev::mci::pulse {

namespace {

constexpr const char *kClientName = "Zevpix";

// The server's description of our samples (8-bit unsigned or 16-bit little-endian PCM).
pa_sample_spec SampleFormatOf(const WaveFormat &format) {
  pa_sample_spec samples{};
  samples.format = format.bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
  samples.rate = format.rate;
  samples.channels = static_cast<uint8_t>(format.channels);
  return samples;
}

// The header holds the connection as a plain void pointer, so it needs no PulseAudio include; the
// methods cast it back here.
pa_simple *Simple(void *p) { return static_cast<pa_simple *>(p); }

}  // namespace

bool ServerReachable(int timeoutMs) {
  pa_mainloop *loop = pa_mainloop_new();
  if (loop == nullptr)
    return false;
  pa_context *context = pa_context_new(pa_mainloop_get_api(loop), kClientName);
  bool ready = false;
  if (context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The context changes state only while its loop runs, so each round reads the state, then runs
    // one step of the loop.
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state))
        break;
      // Computed afresh each round, so a run of small events cannot stretch the wait. It must be
      // positive: pa_mainloop_prepare takes microseconds and treats -1 as no limit.
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        break;
      if (pa_mainloop_prepare(loop, static_cast<int>(left)) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0)
        break;
    }
    pa_context_disconnect(context);
  }
  // The context uses the loop's API table, so it is released before the loop.
  if (context != nullptr)
    pa_context_unref(context);
  pa_mainloop_free(loop);
  return ready;
}

std::unique_ptr<Stream> Stream::Open(Direction direction, const WaveFormat &format) {
  const pa_sample_spec samples = SampleFormatOf(format);
  if (!pa_sample_spec_valid(&samples))
    return nullptr;
  // Short buffers so that stopping takes effect soon: 50 ms fragments
  // for recording, a quarter of a second ahead for playing.
  const uint32_t fiftyMs = format.BytesPerSecond() / 20;
  // All ones leaves a field to the server. At 176400 bytes a second fiftyMs is 8820, so playback
  // asks for a queue of 44100 bytes and recording for fragments of 8820.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = direction == Direction::Play ? fiftyMs * 5 : static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = direction == Direction::Record ? fiftyMs : static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple *s = pa_simple_new(nullptr, kClientName,
                               direction == Direction::Record ? PA_STREAM_RECORD : PA_STREAM_PLAYBACK, nullptr,
                               direction == Direction::Record ? "Recording" : "Sound", &samples, nullptr, &attr, &error);
  if (s == nullptr)
    return nullptr;
  return std::unique_ptr<Stream>(new Stream(s));
}

Stream::~Stream() { pa_simple_free(Simple(simple_)); }

bool Stream::Read(uint8_t *data, size_t size) {
  int error = 0;
  return pa_simple_read(Simple(simple_), data, size, &error) >= 0;
}

bool Stream::Write(const uint8_t *data, size_t size) {
  int error = 0;
  return pa_simple_write(Simple(simple_), data, size, &error) >= 0;
}

bool Stream::Drain() {
  int error = 0;
  return pa_simple_drain(Simple(simple_), &error) >= 0;
}

void Stream::Flush() {
  int error = 0;
  pa_simple_flush(Simple(simple_), &error);
}

}  // namespace zev::mci::pulse
