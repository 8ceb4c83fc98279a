// Opening databases of 1,000, 4,000 and 16,000 entries in the catalog window
// (the list filled and its first screen of thumbnails drawn) beside
// `zevpix-cli list` of the same files and the store alone reading every
// record in summary mode; and scrolling the largest list from end to end a
// page at a time, frame by frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>

#include <zev/catalog/qt_ui.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/store/bitmap_record.h>
#include <zev/store/registry.h>
#include <zev/store/rez_session.h>
#include <zev/store/summary_scan.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/bitmap_drawing.h>

#include "catalog_fixture.h"
#include "entry_list.h"

namespace {

bool Smoke() { return std::getenv("ZEV_BENCH_SMOKE") != nullptr; }
// The catalog sizes measured: ZEV_BENCH_ENTRIES names one.
std::vector<int> Sizes() {
  if (const char *n = std::getenv("ZEV_BENCH_ENTRIES"))
    return {std::max(1, std::atoi(n))};
  if (Smoke())
    return {120};
  return {1000, 4000, 16000};
}
void SizeArgs(benchmark::internal::Benchmark *b) {
  for (int n : Sizes())
    b->Arg(n);
}

struct Corpus {
  QTemporaryDir dir;
  std::string path;
  explicit Corpus(int entries) {
    path = dir.filePath(QStringLiteral("bench.bif")).toStdString();
    std::vector<zev::testing::EntrySpec> specs;
    for (int i = 0; i < entries; ++i) {
      zev::testing::EntrySpec e;
      char key[16], file[40];
      std::snprintf(key, sizeof key, "P%05d", i);
      std::snprintf(file, sizeof file, "/photos/img%05d.jpg", (i * 7919) % entries);
      e.key = key;
      e.file = file;
      e.note = i % 3 == 0 ? "a note" : "";
      e.width = 640;
      e.height = 480;
      e.stored = 40000 + i;
      e.method = zev::kMethodLzw;
      specs.push_back(e);
    }
    if (!zev::testing::MakeDatabase(path, specs))
      std::abort();
  }
};

Corpus &TheCorpus(int entries) {
  static std::map<int, std::unique_ptr<Corpus>> corpora;
  auto &corpus = corpora[entries];
  if (!corpus)
    corpus = std::make_unique<Corpus>(entries);
  return *corpus;
}

double Millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Processor time of the calling thread so far.
double ThreadCpuMillis() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

#ifdef ZEVPIX_CLI
// Wall time of one `zevpix-cli list` of the file, a whole process; negative
// when it fails.
double CliListMillis(const std::string &path) {
  QProcess p;
  const auto start = std::chrono::steady_clock::now();
  p.start(QStringLiteral(ZEVPIX_CLI), {QStringLiteral("list"), QString::fromStdString(path)});
  if (!p.waitForFinished(120000) || p.exitCode() != 0)
    return -1;
  benchmark::DoNotOptimize(p.readAllStandardOutput().size());
  return Millis(std::chrono::steady_clock::now() - start);
}
#endif

// The whole open: listing in summary mode, InfoList, the list model, and one
// paint of the list's first screen.
void BM_CatalogOpen(benchmark::State &state) {
  const int entries = static_cast<int>(state.range(0));
  const QString path = QString::fromStdString(TheCorpus(entries).path);
  zev::ScriptedUi ui;
  zev::InstallUi(&ui);
  for (auto _ : state) {
    auto *dlg = new zev::TZevDlg(path, false);
    dlg->resize(900, 640);
    QPixmap shot = dlg->entryList()->viewport()->grab();
    benchmark::DoNotOptimize(shot.cacheKey());
    if (dlg->entryList()->model()->rowCount() != entries)
      state.SkipWithError("not every entry listed");
    state.PauseTiming();
    delete dlg;
    state.ResumeTiming();
  }
  zev::InstallUi(nullptr);
  state.counters["us_per_entry"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_CatalogOpen)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

// The same open through the program's own windows: the real progress window
// (shown above 10 entries) and message boxes, as a user opening the file sees
// them; the wall time from the open to a listed catalog whose first screen is
// drawn and whose events are handled. x_cli: that time over `zevpix-cli
// list` of the same file, measured in the same run (the best of three).
void BM_CatalogOpenInTheWindows(benchmark::State &state) {
  const int entries = static_cast<int>(state.range(0));
  const Corpus &corpus = TheCorpus(entries);
  const QString path = QString::fromStdString(corpus.path);
  zev::QtUi ui;
  zev::InstallUi(&ui);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto *dlg = new zev::TZevDlg(path, false);
    dlg->resize(900, 640);
    dlg->show();
    QCoreApplication::processEvents();
    QPixmap shot = dlg->entryList()->viewport()->grab();
    benchmark::DoNotOptimize(shot.cacheKey());
    total += Millis(std::chrono::steady_clock::now() - start);
    if (dlg->entryList()->model()->rowCount() != entries)
      state.SkipWithError("not every entry listed");
    state.PauseTiming();
    dlg->hide();
    delete dlg;
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  zev::InstallUi(nullptr);
#ifdef ZEVPIX_CLI
  double cli = -1;
  for (int i = 0; i < 3; ++i) {
    const double t = CliListMillis(corpus.path);
    if (t >= 0 && (cli < 0 || t < cli))
      cli = t;
  }
  if (cli > 0) {
    state.counters["cli_ms"] = cli;
    state.counters["x_cli"] = total / static_cast<double>(state.iterations()) / cli;
  }
#endif
}
BENCHMARK(BM_CatalogOpenInTheWindows)->Apply(SizeArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolling the listed catalog from top to bottom a page at a time in its
// window. A frame is the scroll with a synchronous paint of the list, or a
// turn of the event loop that draws rows the paint before left for it; the
// counters give the slowest and the mean frame, the frames of 16 ms or more,
// the frames of the last kind (deferred), and the most processor time one
// frame took (wall time also counts waiting for a processor on a loaded
// machine).
void BM_CatalogScrollInTheWindows(benchmark::State &state) {
  const int entries = static_cast<int>(state.range(0));
  const QString path = QString::fromStdString(TheCorpus(entries).path);
  zev::QtUi ui;
  zev::InstallUi(&ui);
  auto *dlg = new zev::TZevDlg(path, false);
  dlg->resize(900, 640);
  dlg->show();
  QCoreApplication::processEvents();
  QListView *list = dlg->entryList();
  const auto *model = qobject_cast<const zev::EntryListModel *>(list->model());
  QScrollBar *bar = list->verticalScrollBar();
  double slowest = 0, slowestCpu = 0, sum = 0;
  int64_t frames = 0, deferred = 0, late = 0;
  auto frame = [&](auto &&work) {
    const double cpuStart = ThreadCpuMillis();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double t = Millis(std::chrono::steady_clock::now() - start);
    slowestCpu = std::max(slowestCpu, ThreadCpuMillis() - cpuStart);
    slowest = std::max(slowest, t);
    sum += t;
    ++frames;
    late += t >= 16.0 ? 1 : 0;
  };
  for (auto _ : state) {
    state.PauseTiming();
    bar->setValue(0);
    list->viewport()->repaint();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    while (bar->value() < bar->maximum()) {
      frame([&] {
        bar->setValue(bar->value() + bar->pageStep());
        list->viewport()->repaint();
      });
      for (int turn = 0; model != nullptr && model->pendingThumbnails() > 0 && turn < 100; ++turn, ++deferred)
        frame([] { QCoreApplication::processEvents(); });
    }
  }
  delete dlg;
  QCoreApplication::processEvents();
  zev::InstallUi(nullptr);
  const auto perIteration = [&state](double v) { return v / static_cast<double>(state.iterations()); };
  state.counters["frames"] = perIteration(static_cast<double>(frames));
  state.counters["deferred"] = perIteration(static_cast<double>(deferred));
  state.counters["frames_over_16ms"] = perIteration(static_cast<double>(late));
  state.counters["max_frame_ms"] = slowest;
  state.counters["max_frame_cpu_ms"] = slowestCpu;
  state.counters["mean_frame_ms"] = frames > 0 ? sum / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_CatalogScrollInTheWindows)->Arg(Sizes().back())->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZEVPIX_CLI
// Reference: `zevpix-cli list` of the same file, a whole process.
void BM_CliList(benchmark::State &state) {
  const std::string &path = TheCorpus(static_cast<int>(state.range(0))).path;
  for (auto _ : state)
    if (CliListMillis(path) < 0)
      state.SkipWithError("zevpix-cli list failed");
}
BENCHMARK(BM_CliList)->Apply(SizeArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Reference: the store alone reading every record in summary mode, record by
// record in key order (no entry objects, no thumbnails decoded).
void BM_StoreSummaryRead(benchmark::State &state) {
  zev::SetDatabasePath(TheCorpus(static_cast<int>(state.range(0))).path);
  for (auto _ : state) {
    if (!zev::OpenRezFile())
      state.SkipWithError("cannot open");
    zev::TRezFile *file = zev::CurrentRezFile();
    int64_t bytes = 0;
    for (int i = 0; i < file->Count(); ++i) {
      const zev::TIndexItem *item = file->ItemAt(i);
      file->Stream().Seek(file->Base() + item->pos + 2);
      const zev::TBitmapRecord r = zev::TBitmapRecord::Read(file->Stream(), true);
      bytes += static_cast<int64_t>(r.thumbnail.size());
    }
    benchmark::DoNotOptimize(bytes);
    zev::CloseRezFile();
  }
}
BENCHMARK(BM_StoreSummaryRead)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

// The same in one pass in file order through the read-ahead buffer, as the
// catalog lists.
void BM_StoreSummaryScan(benchmark::State &state) {
  zev::SetDatabasePath(TheCorpus(static_cast<int>(state.range(0))).path);
  for (auto _ : state) {
    if (!zev::OpenRezFile())
      state.SkipWithError("cannot open");
    int64_t bytes = 0;
    zev::ScanSummaries(*zev::CurrentRezFile(), [&bytes](int, zev::TBitmapRecord *r) {
      if (r != nullptr)
        bytes += static_cast<int64_t>(r->thumbnail.size());
    });
    benchmark::DoNotOptimize(bytes);
    zev::CloseRezFile();
  }
}
BENCHMARK(BM_StoreSummaryScan)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir scratch;
  qputenv("ZEVPIX_SCRATCH_DIR", scratch.filePath(QStringLiteral("scratch")).toLocal8Bit());
  zev::ui::InstallBitmapDrawing();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
