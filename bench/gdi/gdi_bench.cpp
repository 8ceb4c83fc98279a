// Metafile playback beside the same drawing done by calling QPainter
// directly, for three scenes (shapes, a stretched picture, text), plus the
// reader alone. Pairs are printed as ratios (player time / direct time)
// after the run. ZEV_BENCH_SMOKE=1 uses tiny scenes so CTest runs it in seconds.
#include <gdi/player.h>
#include <gdi/reader.h>
#include <gdi/render.h>
#include <gdi/writer.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>

using namespace gdi;

namespace {

// Unset, empty and any value starting with 0 all leave the full-size scenes on.
bool smoke() {
  const char *s = std::getenv("ZEV_BENCH_SMOKE");
  return s && *s && *s != '0';
}
int shapeCount() { return smoke() ? 40 : 4000; }
int side() { return smoke() ? 64 : 512; }

// A box in the 1000 x 1000 units of the metafile's window; kind is 0 for a rectangle, 1 for an
// ellipse, 2 for a triangle.
struct Shape {
  int kind;
  QRect box;
  QRgb color;
};

// Built once on first use from a fixed seed, so the player and the direct drawing get the same
// list. A box can reach past the window: 899 + 119 gives 1018 of 1000 units.
const std::vector<Shape> &shapes() {
  static const std::vector<Shape> s = [] {
    std::vector<Shape> out;
    std::mt19937 rng(7);
    for (int i = 0; i < shapeCount(); ++i) {
      const int x = int(rng() % 900), y = int(rng() % 900);
      out.push_back({int(rng() % 3), QRect(x, y, 20 + int(rng() % 100), 20 + int(rng() % 100)),
                     qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256))});
    }
    return out;
  }();
  return s;
}

// Red grows with x and green with y, up to 799 * 255 / 800 = 254; blue repeats every 256 pixels.
const QImage &picture() {
  static const QImage img = [] {
    const int n = smoke() ? 32 : 800;
    QImage p(n, n, QImage::Format_RGB32);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        p.setPixel(x, y, qRgb(x * 255 / n, y * 255 / n, (x ^ y) & 0xFF));
    return p;
  }();
  return img;
}

QString line(int i) { return QStringLiteral("Line %1 of the catalog notes").arg(i); }
int textLines() { return smoke() ? 5 : 200; }

// Records a brush created, selected and deleted for every shape, beside the setBrush per shape in
// shapesDirect. The two must change together, or their ratio compares different drawings.
QByteArray shapesMetafile() {
  MetafileWriter w;
  w.setMapMode(MM_ANISOTROPIC);
  w.setWindowExt(1000, 1000);
  w.selectObject(w.createPen(PS_SOLID, 0, 0));
  for (const Shape &s : shapes()) {
    const int brush = w.createBrush(BS_SOLID, rgb(qRed(s.color), qGreen(s.color), qBlue(s.color)));
    w.selectObject(brush);
    const QRect b = s.box;
    // Left plus width is used because QRect::right() is one less than that sum.
    if (s.kind == 0)
      w.rectangle(b.left(), b.top(), b.left() + b.width(), b.top() + b.height());
    else if (s.kind == 1)
      w.ellipse(b.left(), b.top(), b.left() + b.width(), b.top() + b.height());
    else
      w.polygon({b.topLeft(), b.topRight(), b.bottomLeft()});
    w.deleteObject(brush);
  }
  return w.finish();
}

void shapesDirect(QPainter &p) {
  // Does by hand the mapping from window to image: at side 512 a unit is 0.512 pixels, so x = 500
  // lands at 256.
  const double s = double(side()) / 1000;
  p.setPen(QPen(Qt::black, 0));
  for (const Shape &sh : shapes()) {
    p.setBrush(QColor(sh.color));
    const QRectF r(sh.box.left() * s, sh.box.top() * s, sh.box.width() * s, sh.box.height() * s);
    if (sh.kind == 0)
      p.drawRect(r);
    else if (sh.kind == 1)
      p.drawEllipse(r);
    else
      p.drawPolygon(QPolygonF({r.topLeft(), r.topRight(), r.bottomLeft()}));
  }
}

QByteArray pictureMetafile() { return metafileFromImage(picture()); }
void pictureDirect(QPainter &p) { p.drawImage(QRectF(0, 0, side(), side()), picture()); }

QByteArray textMetafile() {
  MetafileWriter w;
  LogFont lf;
  // A negative height asks for the character height, not the cell height, which is what
  // setPixelSize(12) sets in textDirect.
  lf.height = -12;
  lf.face = QStringLiteral("DejaVu Sans");
  w.selectObject(w.createFont(lf));
  w.setBkMode(TRANSPARENT);
  for (int i = 0; i < textLines(); ++i)
    w.textOut(2, (i * 14) % side(), line(i));
  return w.finish();
}
void textDirect(QPainter &p) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(12);
  p.setFont(f);
  p.setPen(Qt::black);
  // drawText places the baseline and textOut the top of the text, hence the added ascent.
  const QFontMetricsF fm(f);
  for (int i = 0; i < textLines(); ++i)
    p.drawText(QPointF(2, (i * 14) % side() + fm.ascent()), line(i));
}

// Parses once ahead of the loop, so only playback is timed; reading has its own benchmark in
// BM_ReadShapes.
void playBench(benchmark::State &state, const QByteArray &bytes) {
  const ReadResult r = readMetafile(bytes);
  if (!r.ok()) {
    state.SkipWithError("metafile did not parse");
    return;
  }
  for (auto _ : state) {
    RenderResult out = renderToImage(*r.metafile, QSize(side(), side()));
    benchmark::DoNotOptimize(out.image.constBits());
  }
}

void directBench(benchmark::State &state, const std::function<void(QPainter &)> &draw) {
  for (auto _ : state) {
    // Creating and clearing the image is timed too, since renderToImage also yields an image on
    // each pass.
    QImage img(side(), side(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      // The inner block ends the painter before the pixels are read.
      QPainter p(&img);
      draw(p);
    }
    benchmark::DoNotOptimize(img.constBits());
  }
}

// RatioReporter pairs these by the endings _Player and _Direct; a renamed half drops its ratio.
void BM_Shapes_Player(benchmark::State &s) { playBench(s, shapesMetafile()); }
void BM_Shapes_Direct(benchmark::State &s) { directBench(s, shapesDirect); }
void BM_Picture_Player(benchmark::State &s) { playBench(s, pictureMetafile()); }
void BM_Picture_Direct(benchmark::State &s) { directBench(s, pictureDirect); }
void BM_Text_Player(benchmark::State &s) { playBench(s, textMetafile()); }
void BM_Text_Direct(benchmark::State &s) { directBench(s, textDirect); }

void BM_ReadShapes(benchmark::State &state) {
  const QByteArray bytes = shapesMetafile();
  for (auto _ : state) {
    ReadResult r = readMetafile(bytes);
    benchmark::DoNotOptimize(r.metafile);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// Collects times while the usual table prints and works out ratios only in Finalize, so the order
// of the runs doesn't matter.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    // Aggregates and failed runs are left out; with repetitions the last one stays. Times are in
    // each benchmark's own unit, so both halves of a pair need the same Unit.
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nplayer / direct QPainter, CPU time\n");
    for (const auto &[name, t] : times) {
      const auto pos = name.find("_Player");
      if (pos == std::string::npos)
        continue;
      std::string direct = name;
      // 7 is the length of "_Player". For BM_Shapes_Player pos is 9, which gives BM_Shapes_Direct,
      // and substr(3, 6) prints "Shapes".
      direct.replace(pos, 7, "_Direct");
      const auto it = times.find(direct);
      // A partner that was filtered out or failed gives no line.
      if (it != times.end() && it->second > 0)
        std::printf("  %-10s %.3f\n", name.substr(3, pos - 3).c_str(), t / it->second);
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

BENCHMARK(BM_Shapes_Player)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shapes_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture_Player)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Player)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadShapes)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  // Must come before the application object, which picks its platform when constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts need it
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
