// Playback of a 1080p 30 frames-a-second H.264 clip at 8 Mbit/s (the test
// pattern with moving grain, so that it decodes like filmed material;
// written by the ffmpeg tool in the set-up) on one core:
// - DecodeScaleDraw: one frame decoded, scaled to the window and drawn into
//   it (the slide window's 258 x 220 and the full 1920 x 1080), reported as
//   frame_ms, beside ref_ms, the ffmpeg tool's own decoding of the clip on
//   one thread (its time per frame, best of three, measured in the same
//   run); ratio = frame_ms / ref_ms. The goal is under 20 ms a frame.
// - StartPlayback: from the open command to the first frame in the window
//   (open, window, play), reported as start_ms (open_ms of it the open);
//   the goal is under 200 ms.
// - PlayInRealTime: the whole clip played at full size in real time; the
//   frames the player skipped because it fell behind (goal: none).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "video_decoder.h"
#include "zev/mci/mci.h"
#include "zev/mci/test_clip.h"
#include "zev/mci/video_surface.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool Smoke() {
  const char *v = std::getenv("ZEV_BENCH_SMOKE");
  return v && std::strcmp(v, "1") == 0;
}

struct Clip {
  fs::path path;
  std::string why;
  int frames = 0;
  double refMs = 0;  // the ffmpeg tool's decoding time per frame
};

double SecondsOf(const std::string &command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0)
    return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const Clip &TheClip() {
  static const Clip clip = [] {
    Clip c;
    c.path = fs::temp_directory_path() / ("zev-bench-" + std::to_string(::getpid()) + ".mp4");
    const int seconds = Smoke() ? 1 : 4;
    c.why = zev::mci::testing::MakeClip(c.path, Smoke() ? "192x108" : "1920x1080", seconds, 30,
                                        "-vf noise=alls=14:allf=t+u -c:v libx264 -preset veryfast -b:v 8M -pix_fmt yuv420p -g 60 -c:a aac");
    c.frames = seconds * 30;
    if (c.why.empty()) {
      const std::string quoted = "'" + c.path.string() + "'";
      // Starting the tool and reading the file: a run that decodes nothing.
      double base = 1e9, full = 1e9;
      for (int i = 0; i < 3; ++i) {
        base = std::min(base, SecondsOf("ffmpeg -nostdin -v error -threads 1 -i " + quoted + " -t 0 -f null -"));
        full = std::min(full, SecondsOf("ffmpeg -nostdin -v error -threads 1 -i " + quoted + " -an -f null -"));
      }
      c.refMs = std::max(full - base, 0.0) * 1000 / c.frames;
    }
    return c;
  }();
  return clip;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove(TheClip().path, ec);
  }
} cleanup;

void DecodeScaleDraw(benchmark::State &state) {
  const Clip &clip = TheClip();
  if (!clip.why.empty()) {
    state.SkipWithError(clip.why.c_str());
    return;
  }
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  zev::mci::VideoDecoder decoder;
  if (decoder.Open(clip.path.string()) != zev::mci::kOk) {
    state.SkipWithError("the clip does not open");
    return;
  }
  QImage window(width + 4, height + 4, QImage::Format_RGB32);
  zev::mci::VideoFrame frame;
  int64_t frames = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    if (!decoder.Next()) {
      decoder.SeekTo(0);
    }
    decoder.Scale(width, height, frame);
    QPainter p(&window);
    p.drawImage(2, 2, QImage(frame.pixels.data(), frame.width, frame.height, frame.width * 4, QImage::Format_RGB32));
    p.end();
    ++frames;
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                    static_cast<double>(std::max<int64_t>(frames, 1));
  state.counters["frame_ms"] = ms;
  state.counters["ref_ms"] = clip.refMs;
  state.counters["ratio"] = clip.refMs > 0 ? ms / clip.refMs : 0;
}
BENCHMARK(DecodeScaleDraw)->Args({258, 220})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// A window that notes when its first frame came.
class FirstFrame final : public zev::mci::VideoSurface {
public:
  FirstFrame() : handle(zev::mci::RegisterVideoSurface(this)) {}
  ~FirstFrame() override { zev::mci::UnregisterVideoSurface(handle); }
  zev::mci::VideoRect Area() override { return {0, 0, 1920, 1080}; }
  void Present(std::shared_ptr<const zev::mci::VideoFrame>, zev::mci::VideoRect) override {
    std::lock_guard lock(mutex);
    came = true;
    cv.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [this] { return came; });
  }
  const uint32_t handle;
  std::mutex mutex;
  std::condition_variable cv;
  bool came = false;
};

void StartPlayback(benchmark::State &state) {
  const Clip &clip = TheClip();
  if (!clip.why.empty()) {
    state.SkipWithError(clip.why.c_str());
    return;
  }
  double total = 0, opening = 0;
  for (auto _ : state) {
    FirstFrame window;
    std::string reply;
    const auto start = Clock::now();
    zev::mci::SendString("open \"" + clip.path.string() + "\" type AVIVideo alias Bench wait", reply);
    opening += std::chrono::duration<double>(Clock::now() - start).count();
    zev::mci::SendString("window Bench handle " + std::to_string(window.handle), reply);
    zev::mci::SendString("play Bench from 0", reply);
    const bool came = window.Wait();
    total += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    zev::mci::SendString("close Bench", reply);
    state.ResumeTiming();
    if (!came) {
      state.SkipWithError("no frame came");
      return;
    }
  }
  state.counters["start_ms"] = total * 1000 / static_cast<double>(state.iterations());
  state.counters["open_ms"] = opening * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(StartPlayback)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window that counts the frames it was given.
class CountingWindow final : public zev::mci::VideoSurface {
public:
  CountingWindow() : handle(zev::mci::RegisterVideoSurface(this)) {}
  ~CountingWindow() override { zev::mci::UnregisterVideoSurface(handle); }
  zev::mci::VideoRect Area() override { return {0, 0, 1920, 1080}; }
  void Present(std::shared_ptr<const zev::mci::VideoFrame> frame, zev::mci::VideoRect) override {
    // Drawn as the program draws it, on this thread for the count.
    QPainter p(&screen);
    p.drawImage(0, 0, QImage(frame->pixels.data(), frame->width, frame->height, frame->width * 4,
                             QImage::Format_RGB32));
    ++shown;
  }
  const uint32_t handle;
  QImage screen{1920, 1080, QImage::Format_RGB32};
  int shown = 0;
};

// The whole clip played in real time at full size: frames the player had to
// skip because it fell behind (dropped), out of the clip's frames.
void PlayInRealTime(benchmark::State &state) {
  const Clip &clip = TheClip();
  if (!clip.why.empty()) {
    state.SkipWithError(clip.why.c_str());
    return;
  }
  int dropped = 0;
  for (auto _ : state) {
    CountingWindow window;
    std::string reply;
    zev::mci::SendString("open \"" + clip.path.string() + "\" type AVIVideo alias Whole wait", reply);
    zev::mci::SendString("window Whole handle " + std::to_string(window.handle), reply);
    zev::mci::SendString("put Whole destination at 0 0 1920 1080", reply);
    zev::mci::SendString("play Whole from 0 wait", reply);
    zev::mci::SendString("close Whole", reply);
    dropped += clip.frames - window.shown;
  }
  state.counters["frames"] = clip.frames;
  state.counters["dropped"] = static_cast<double>(dropped) / static_cast<double>(state.iterations());
}
BENCHMARK(PlayInRealTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
