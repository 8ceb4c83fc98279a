// The viewer's picture operations on a 12-megapixel true-colour picture,
// each beside the same operation of libvips (the `vips` tool, one thread)
// in the same run, and the viewer's repaint of one screenful.
//
// The libvips figure is the tool's time for the operation less its time for
// a plain copy of the same picture, so that starting the tool and reading
// and writing its files are not counted; it is the best of three runs. Each
// benchmark reports own_ms, vips_ms and ratio = own / vips (below 1: ours is
// faster). Without the tool the libvips figures are left out.
#include <zev/ui/viewer/image_canvas.h>
#include <zevimg/operations.h>
#include <zevimg/zevimg.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

bool smoke() {
  const char *v = std::getenv("ZEV_BENCH_SMOKE");
  return v && std::strcmp(v, "1") == 0;
}
int pictureWidth() { return smoke() ? 64 : 4000; }
int pictureHeight() { return smoke() ? 48 : 3000; }

// A photo-like picture: gradients with a little noise.
const std::vector<uint8_t> &pixels() {
  static const std::vector<uint8_t> p = [] {
    const int w = pictureWidth(), h = pictureHeight();
    std::vector<uint8_t> out(size_t(w) * 3 * size_t(h));
    uint32_t noise = 7;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        noise = noise * 1103515245u + 12345u;
        uint8_t *q = out.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
        q[0] = uint8_t(x * 255 / w);
        q[1] = uint8_t(y * 255 / h + ((noise >> 16) & 7));
        q[2] = uint8_t((x + y) * 127 / (w + h));
      }
    return out;
  }();
  return p;
}

int16_t freshPicture() {
  return zevimg_from_pixels(pictureWidth(), pictureHeight(), 24, pixels().data(), size_t(pictureWidth()) * 3,
                            nullptr, 0);
}

// ---- libvips through its command-line tool ---------------------------------

class Vips {
public:
  static Vips &get() {
    static Vips v;
    return v;
  }
  bool available() const { return !tool_.isEmpty() && ready_; }
  // Milliseconds of `args` on the input picture, less a plain copy; -1 when
  // the tool failed.
  double operationMs(const QStringList &args) {
    if (!available())
      return -1;
    const auto key = args.join(QLatin1Char(' '));
    if (auto it = cache_.find(key); it != cache_.end())
      return it->second;
    const double copy = best({QStringLiteral("copy"), input_, output()});
    QStringList full = {args.first(), input_, output()};
    full += args.mid(1);
    const double op = best(full);
    const double ms = copy < 0 || op < 0 ? -1 : std::max(0.01, op - copy);
    cache_[key] = ms;
    return ms;
  }

private:
  Vips() {
    tool_ = QStandardPaths::findExecutable(QStringLiteral("vips"));
    if (tool_.isEmpty() || !dir_.isValid())
      return;
    // The picture in the tool's own raw format (a PPM converted once).
    const QString ppm = dir_.filePath(QStringLiteral("in.ppm"));
    QFile f(ppm);
    if (!f.open(QIODevice::WriteOnly))
      return;
    f.write(QStringLiteral("P6\n%1 %2\n255\n").arg(pictureWidth()).arg(pictureHeight()).toLatin1());
    std::vector<uint8_t> rgb(pixels().size());
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      rgb[i] = pixels()[i + 2];
      rgb[i + 1] = pixels()[i + 1];
      rgb[i + 2] = pixels()[i];
    }
    f.write(reinterpret_cast<const char *>(rgb.data()), qint64(rgb.size()));
    f.close();
    input_ = dir_.filePath(QStringLiteral("in.v"));
    ready_ = run({QStringLiteral("copy"), ppm, input_}) >= 0;
  }
  QString output() const { return dir_.filePath(QStringLiteral("out.v")); }
  double run(const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(tool_, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
      return -1;
    return double(t.nsecsElapsed()) / 1e6;
  }
  double best(const QStringList &args) {
    double b = -1;
    for (int i = 0; i < 3; ++i) {
      const double ms = run(args);
      if (ms < 0)
        return -1;
      b = b < 0 ? ms : std::min(b, ms);
    }
    return b;
  }
  QString tool_, input_;
  QTemporaryDir dir_;
  bool ready_ = false;
  std::map<QString, double> cache_;
};

// ---- The operations ---------------------------------------------------------

struct Op {
  const char *name;
  std::function<int(int16_t)> run;
  QStringList vips;  // the same operation for the tool (empty: none)
};

const std::vector<Op> &ops() {
  static const std::vector<Op> list = {
      {"Rotate90", [](int16_t h) { return zevimg_rotate(h, 90); }, {QStringLiteral("rot"), QStringLiteral("d90")}},
      {"FlipX", [](int16_t h) { return zevimg_flip_x(h); },
       {QStringLiteral("flip"), QStringLiteral("horizontal")}},
      {"Invert", [](int16_t h) { return zevimg_invert(h); }, {QStringLiteral("invert")}},
      {"Grayscale", [](int16_t h) { return zevimg_grayscale(h); },
       {QStringLiteral("colourspace"), QStringLiteral("b-w")}},
      {"ContrastBrightness", [](int16_t h) { return zevimg_contrast_brightness(h, 30, 10); },
       {QStringLiteral("linear"), QStringLiteral("1.3"), QStringLiteral("10")}},
      {"ResizeHalf",
       [](int16_t h) { return zevimg_resize(h, pictureWidth() / 2, pictureHeight() / 2); },
       {QStringLiteral("resize"), QStringLiteral("0.5")}},
  };
  return list;
}

void BM_Operation(benchmark::State &state) {
  const Op &op = ops()[size_t(state.range(0))];
  state.SetLabel(op.name);
  double ownMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int16_t h = freshPicture();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = op.run(h);
    ownMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    zevimg_delete(h);
    state.ResumeTiming();
    if (rc < 0) {
      state.SkipWithError("operation failed");
      return;
    }
  }
  ownMs /= double(state.iterations());
  state.counters["own_ms"] = ownMs;
  if (!smoke() && !op.vips.isEmpty()) {
    const double v = Vips::get().operationMs(op.vips);
    if (v > 0) {
      state.counters["vips_ms"] = v;
      state.counters["ratio"] = ownMs / v;
    }
  }
}

// The viewer's cost of one repaint of a 1280 x 1024 screenful of the
// picture (the display copy already made), and of making that copy after a
// change.
void BM_Repaint(benchmark::State &state) {
  zev::ui::ImageCanvas canvas;
  const int16_t h = freshPicture();
  canvas.setPicture(h, pictureWidth(), pictureHeight());
  canvas.display();
  const QRect screenful(0, 0, std::min(1280, pictureWidth()), std::min(1024, pictureHeight()));
  for (auto _ : state) {
    QPixmap target(screenful.size());
    canvas.render(&target, QPoint(), QRegion(screenful));
    benchmark::DoNotOptimize(target.cacheKey());
  }
  zevimg_delete(h);
}

void BM_DisplayCopy(benchmark::State &state) {
  zev::ui::ImageCanvas canvas;
  const int16_t h = freshPicture();
  canvas.setPicture(h, pictureWidth(), pictureHeight());
  for (auto _ : state) {
    canvas.setStale();
    benchmark::DoNotOptimize(canvas.display().constBits());
  }
  zevimg_delete(h);
}

}  // namespace

BENCHMARK(BM_Operation)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayCopy)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
