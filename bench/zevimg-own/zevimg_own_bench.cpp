// Own picture operations and codecs against Qt's image code, timed side by
// side in the same iterations. Each benchmark reports both times and
// own/Qt as `ratio` (below 1: ours is faster).
#include "codec.h"
#include "ops/ops.h"

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The process's CPU time: the work each side does on all cores (Qt spreads
// large scalings over its thread pool), the measure of one core's time; on a
// busy shared machine it also stays steady where wall time would charge
// either side for the time other programs ran.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return time_point(duration(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec));
  }
};

bool smoke() {
  const char *v = std::getenv("ZEV_BENCH_SMOKE");
  return v && std::strcmp(v, "1") == 0;
}

// A photo-like true-colour picture, the same in both forms.
zevimg::Dib photo(int32_t w, int32_t h) {
  zevimg::Dib d = *zevimg::Dib::make(w, h, 24);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t *row = d.rowTop(y);
    for (int32_t x = 0; x < w; ++x) {
      noise = noise * 1103515245u + 12345u;
      const uint8_t n = uint8_t((noise >> 16) & 15);
      row[3 * x] = uint8_t(x * 255 / w + n);
      row[3 * x + 1] = uint8_t(y * 255 / h);
      row[3 * x + 2] = uint8_t((x + y) * 127 / (w + h) + n);
    }
  }
  return d;
}

QImage toQImage(const zevimg::Dib &d) {
  QImage q(d.width, d.height, QImage::Format_RGB888);
  for (int32_t y = 0; y < d.height; ++y) {
    const uint8_t *src = d.rowTop(y);
    uint8_t *dst = q.scanLine(y);
    for (int32_t x = 0; x < d.width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return q;
}

void report(benchmark::State &state, Clock::duration own, Clock::duration qt) {
  const double o = std::chrono::duration<double, std::milli>(own).count();
  const double q = std::chrono::duration<double, std::milli>(qt).count();
  const double n = double(state.iterations());
  state.counters["own_ms"] = o / n;
  state.counters["qt_ms"] = q / n;
  state.counters["ratio"] = q > 0 ? o / q : 0;
}

// Resize: range(0) = 0 shrink to a third, 1 grow to 2.5 times.
void BM_Resize(benchmark::State &state) {
  const int32_t w = smoke() ? 60 : 2400, h = smoke() ? 40 : 1600;
  const zevimg::Dib src = photo(w, h);
  const QImage q = toQImage(src);
  const bool grow = state.range(0) == 1;
  const int32_t tw = grow ? w * 5 / 2 : w / 3, th = grow ? h * 5 / 2 : h / 3;
  Clock::duration own{}, qt{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    zevimg::Dib out;
    if (zevimg::ops::resize(src, tw, th, out) < 0) {
      state.SkipWithError("resize failed");
      return;
    }
    auto t1 = Clock::now();
    QImage scaled = q.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(out.pixels.data());
    benchmark::DoNotOptimize(scaled.constBits());
    own += t1 - t0;
    qt += t2 - t1;
  }
  report(state, own, qt);
}
BENCHMARK(BM_Resize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Reduction to a 256-colour palette (Qt's conversion to an indexed image).
void BM_MedianCut(benchmark::State &state) {
  const int32_t w = smoke() ? 60 : 1600, h = smoke() ? 40 : 1200;
  const zevimg::Dib src = photo(w, h);
  const QImage q = toQImage(src);
  Clock::duration own{}, qt{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    zevimg::Dib out;
    if (zevimg::ops::medianCut(src, out) < 0) {
      state.SkipWithError("median cut failed");
      return;
    }
    auto t1 = Clock::now();
    QImage indexed = q.convertToFormat(QImage::Format_Indexed8);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(out.pixels.data());
    benchmark::DoNotOptimize(indexed.constBits());
    own += t1 - t0;
    qt += t2 - t1;
  }
  report(state, own, qt);
}
BENCHMARK(BM_MedianCut)->Unit(benchmark::kMillisecond);

// Reading an RLE8 bitmap file (written by our writer) with our reader and Qt's.
void BM_ReadRle8(benchmark::State &state) {
  const int32_t w = smoke() ? 60 : 2000, h = smoke() ? 40 : 1500;
  zevimg::Dib pal = *zevimg::Dib::make(w, h, 8);
  for (size_t i = 0; i < 256; ++i)
    pal.palette[i] = zevimg::Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      pal.rowTop(y)[x] = uint8_t((x / 7 + y / 5) & 0xFF);
  std::vector<uint8_t> file;
  const zevimg::Codec *rle = zevimg::codecFor(12);
  if (!rle || rle->write(zevimg::rowsOf(pal), zevimg::WriteOptions{}, file) < 0) {
    state.SkipWithError("no RLE writer");
    return;
  }
  const QByteArray bytes(reinterpret_cast<const char *>(file.data()), qsizetype(file.size()));
  Clock::duration own{}, qt{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    zevimg::Dib out;
    if (rle->read(file, 0, out) < 0) {
      state.SkipWithError("RLE read failed");
      return;
    }
    auto t1 = Clock::now();
    QImage q;
    q.loadFromData(bytes, "BMP");
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(out.pixels.data());
    benchmark::DoNotOptimize(q.constBits());
    own += t1 - t0;
    qt += t2 - t1;
  }
  report(state, own, qt);
}
BENCHMARK(BM_ReadRle8)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
