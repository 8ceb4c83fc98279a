// Processor time of an open catalog window: idle (nothing queued, the
// compression job waiting for work) over 10 seconds of a running event loop,
// and with 20 entries going through the compression queue, beside the same
// 20 entries packed directly on the main thread (the work alone) as the
// reference for the queue's throughput. Counters: cpu_s (user + system
// seconds of the process), core_pct (cpu_s per wall second, in percent of one
// core) and, for the queue, entries_per_s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <zev/catalog/zev_dlg.h>
#include <zev/objects/accucomp.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/objects/comp_queue.h>
#include <zev/store/registry.h>
#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/bitmap_drawing.h>
#include <zevimg/zevimg.h>

namespace {

bool Smoke() { return std::getenv("ZEV_BENCH_SMOKE") != nullptr; }
int IdleMillis() { return Smoke() ? 500 : 10000; }
constexpr int kQueued = 20;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Corpus {
  QTemporaryDir dir;
  std::vector<std::string> pictures;
  int databases = 0;
  Corpus() {
    qputenv("ZEVPIX_SCRATCH_DIR", dir.filePath(QStringLiteral("scratch")).toLocal8Bit());
    QDir(dir.path()).mkpath(QStringLiteral("scratch"));
    const int width = Smoke() ? 64 : 480, height = Smoke() ? 48 : 360;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    for (int n = 0; n < kQueued; ++n) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          uint8_t *p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
          p[0] = static_cast<uint8_t>(x + n * 9);
          p[1] = static_cast<uint8_t>((x ^ y) + n);
          p[2] = static_cast<uint8_t>(y * 2);
        }
      const int16_t handle =
          zevimg_from_pixels(width, height, 24, pixels.data(), static_cast<size_t>(width) * 3, nullptr, 0);
      const std::string path = dir.filePath(QStringLiteral("pic%1.bmp").arg(n)).toStdString();
      if (handle < 0 || zevimg_save(handle, path.c_str(), ZEVIMG_DIB) < 0)
        std::abort();
      zevimg_delete(handle);
      pictures.push_back(path);
    }
  }
  // A fresh, empty database for each catalog.
  QString NewDatabase() { return dir.filePath(QStringLiteral("db%1.bif").arg(++databases)); }
};

Corpus &TheCorpus() {
  static Corpus corpus;
  return corpus;
}

std::vector<std::shared_ptr<zev::TBitmapObj>> LoadedPictures(int round) {
  std::vector<std::shared_ptr<zev::TBitmapObj>> objects;
  for (int n = 0; n < kQueued; ++n) {
    const std::string &path = TheCorpus().pictures[static_cast<size_t>(n)];
    auto object = std::make_shared<zev::TBitmapObj>(path);
    if (object->LoadPage(path, 0, false) != 1)
      return {};
    object->ImageName = "R" + std::to_string(round) + "N" + std::to_string(n);
    object->Method = zev::kMethodLzw;
    objects.push_back(std::move(object));
  }
  return objects;
}

void RunEventLoopFor(int millis) {
  QEventLoop loop;
  QTimer::singleShot(millis, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// An open catalog with nothing to do, its window shown, the event loop running.
void BM_IdleCatalog(benchmark::State &state) {
  zev::ScriptedUi ui;
  zev::InstallUi(&ui);
  auto *dlg = new zev::TZevDlg(TheCorpus().NewDatabase(), true);
  dlg->show();
  RunEventLoopFor(200);  // set-up settles
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    const double before = CpuSeconds();
    RunEventLoopFor(IdleMillis());
    cpu = CpuSeconds() - before;
    wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    state.SetIterationTime(wall);
  }
  delete dlg;
  zev::InstallUi(nullptr);
  state.counters["cpu_s"] = cpu;
  state.counters["core_pct"] = wall > 0 ? 100.0 * cpu / wall : 0;
}
BENCHMARK(BM_IdleCatalog)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Twenty entries saved into an open catalog: the time until the queue is
// empty again, as the event loop drives the compression job.
void BM_QueueOf20(benchmark::State &state) {
  zev::ScriptedUi ui;
  zev::InstallUi(&ui);
  auto *dlg = new zev::TZevDlg(TheCorpus().NewDatabase(), true);
  dlg->show();
  zev::TCompQueue *queue = dlg->compressionQueue();
  if (queue == nullptr) {
    state.SkipWithError("no compression queue");
    delete dlg;
    zev::InstallUi(nullptr);
    return;
  }
  double cpu = 0, wall = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::shared_ptr<zev::TBitmapObj>> objects = LoadedPictures(++round);
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    const double before = CpuSeconds();
    for (const auto &object : objects)
      if (!dlg->displayed().EnqueueNew(object))
        state.SkipWithError("not queued");
    while (!queue->Idle())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    cpu += CpuSeconds() - before;
    wall += static_cast<double>(clock.nsecsElapsed()) / 1e9;
  }
  if (dlg->entryList()->model()->rowCount() != kQueued * round)
    state.SkipWithError("not every entry stored");
  delete dlg;
  zev::InstallUi(nullptr);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["core_pct"] = wall > 0 ? 100.0 * cpu / wall : 0;
  state.counters["entries_per_s"] = wall > 0 ? kQueued * round / wall : 0;
}
BENCHMARK(BM_QueueOf20)->Unit(benchmark::kMillisecond);

// Reference: the same twenty entries packed one after another on the main
// thread, without the queue, its thread or the event loop.
void BM_PackDirectly20(benchmark::State &state) {
  double wall = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::shared_ptr<zev::TBitmapObj>> objects = LoadedPictures(++round);
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    for (const auto &object : objects)
      if (!zev::AccuComp(*object, true))
        state.SkipWithError("not packed");
    wall += static_cast<double>(clock.nsecsElapsed()) / 1e9;
  }
  state.counters["entries_per_s"] = wall > 0 ? kQueued * round / wall : 0;
}
BENCHMARK(BM_PackDirectly20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zev::ui::InstallBitmapDrawing();
  zev::RegisterObjectTypes();
  TheCorpus();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
