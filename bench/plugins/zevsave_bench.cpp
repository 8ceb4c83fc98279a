// XIMGLOW_SAVE_BITMAP against zevimg_save of the same picture, per format,
// in the same run. Reports both times and bridge/direct as `ratio`.
#include <zevimg/zevimg.h>
#include <zevsave/zevsave.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Only the exact value 1 counts; anything else runs at full size.
bool smoke() {
  const char *v = std::getenv("ZEV_BENCH_SMOKE");
  return v && std::strcmp(v, "1") == 0;
}

// One contiguous block, so the rows begin at headerBytes. The bridge gets pointers to both parts,
// the image library the block as a whole.
struct Picture {
  std::vector<uint8_t> packed; // header, colour table, rows
  size_t headerBytes = 0;
};

// A photo-like gradient with some texture, `bits` 8 (grey) or 24.
Picture makePicture(int32_t w, int32_t h, uint16_t bits) {
  // Rounds a row up to 32 bits: 5 pixels of 24 bits are 120 bits, which become 16 bytes.
  const uint32_t stride = (uint32_t(w) * bits + 31) / 32 * 4;
  const uint32_t colours = bits == 8 ? 256 : 0;
  Picture p;
  p.headerBytes = 40 + 4 * colours;
  p.packed.assign(p.headerBytes + size_t(stride) * h, 0);
  // Copies in the host's byte order, which matches the header's on little-endian machines.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&p.packed[at], &v, 4); };
  put32(0, 40);
  put32(4, uint32_t(w));
  put32(8, uint32_t(h));
  // One byte each is enough for the planes and the bit count, as the upper halves are already
  // zero.
  p.packed[12] = 1;
  p.packed[14] = uint8_t(bits);
  put32(20, stride * uint32_t(h));
  put32(32, colours);
  for (uint32_t i = 0; i < colours; ++i)
    p.packed[40 + 4 * i] = p.packed[41 + 4 * i] = p.packed[42 + 4 * i] = uint8_t(i);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t *row = p.packed.data() + p.headerBytes + size_t(y) * stride;
    for (int32_t x = 0; x < w; ++x) {
      // A linear congruential step that relies on unsigned wrap-around. The texture comes from
      // bits 16 to 19, since the lowest bits of such a generator repeat quickly, and the fixed
      // seed keeps the picture the same in every run.
      noise = noise * 1103515245u + 12345u;
      const uint8_t n = uint8_t((noise >> 16) & 15);
      if (bits == 8) {
        // The sum can reach 199 + 54 + 15 = 268 at full size, which wraps to 12 instead of
        // stopping at 255.
        row[x] = uint8_t((x * 200 / w + y * 55 / h + n) & 0xFF);
      } else {
        row[3 * x] = uint8_t(x * 255 / w + n);
        row[3 * x + 1] = uint8_t(y * 255 / h);
        row[3 * x + 2] = uint8_t((x + y) * 127 / (w + h) + n);
      }
    }
  }
  return p;
}

void BM_BridgeVsDirect(benchmark::State &state) {
  const int format = static_cast<int>(state.range(0));
  const uint16_t bits = static_cast<uint16_t>(state.range(1));
  const int32_t w = smoke() ? 64 : 1600, h = smoke() ? 48 : 1200;
  const Picture pic = makePicture(w, h, bits);
  // Imported once before timing, so the direct save starts from a ready handle, while the bridge
  // gets the raw header and rows on every pass. The ratio therefore includes what the bridge does
  // to take them in.
  const int16_t handle = zevimg_from_packed(pic.packed.data(), pic.packed.size());
  if (handle < 0) {
    state.SkipWithError("the image library refused the picture");
    return;
  }
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string bridgePath = dir + "/zevsave_bench_bridge.out";
  const std::string directPath = dir + "/zevsave_bench_direct.out";

  using Clock = std::chrono::steady_clock;
  Clock::duration bridge{}, direct{};
  for (auto _ : state) {
    // Both saves are timed back to back in each pass, with t1 ending one and starting the other,
    // so slow spells of the machine tend to touch both.
    auto t0 = Clock::now();
    int16_t r = XIMGLOW_SAVE_BITMAP(bridgePath.c_str(), int16_t(format), pic.packed.data(),
                                    pic.packed.data() + pic.headerBytes, nullptr, 3);
    auto t1 = Clock::now();
    int d = zevimg_save(handle, directPath.c_str(), format);
    auto t2 = Clock::now();
    // Checked after t2, so the test falls into neither time. Leaving with break keeps the failed
    // pass out of the sums and still reaches the clean-up below.
    if (r < 0 || d < 0) {
      state.SkipWithError("a save failed");
      break;
    }
    bridge += t1 - t0;
    direct += t2 - t1;
  }
  zevimg_delete(handle);
  std::filesystem::remove(bridgePath);
  std::filesystem::remove(directPath);
  const double b = std::chrono::duration<double, std::milli>(bridge).count();
  const double d = std::chrono::duration<double, std::milli>(direct).count();
  const double n = double(state.iterations());
  // The zero checks here and below avoid dividing by zero when no pass was counted or timed.
  // Otherwise 30 ms against 20 ms gives a ratio of 1.5.
  state.counters["bridge_ms"] = n ? b / n : 0;
  state.counters["direct_ms"] = n ? d / n : 0;
  state.counters["ratio"] = d > 0 ? b / d : 0;
}

// format, bits per pixel: the routes of the compression pipeline.
BENCHMARK(BM_BridgeVsDirect)
    ->Args({13, 24})
    ->Args({13, 8})
    ->Args({4, 8})
    ->Args({9, 24})
    ->Args({1, 24})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
