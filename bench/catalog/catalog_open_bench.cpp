// Opening a database of 10,000 entries in the catalog window (the list filled
// and its first screen of thumbnails drawn), beside the store alone reading
// every record in summary mode and libtiff-free decoding of the thumbnails
// through the image library: the ratios show where the time goes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>

#include <zev/catalog/qt_ui.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/store/bitmap_record.h>
#include <zev/store/registry.h>
#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/bitmap_drawing.h>

#include "catalog_fixture.h"

namespace {

bool Smoke() { return std::getenv("ZEV_BENCH_SMOKE") != nullptr; }
int Entries() {
  if (const char *n = std::getenv("ZEV_BENCH_ENTRIES"))
    return std::max(1, std::atoi(n));
  return Smoke() ? 120 : 10000;
}

struct Corpus {
  QTemporaryDir dir;
  std::string path;
  Corpus() {
    qputenv("ZEVPIX_SCRATCH_DIR", dir.filePath(QStringLiteral("scratch")).toLocal8Bit());
    path = dir.filePath(QStringLiteral("bench.bif")).toStdString();
    std::vector<zev::testing::EntrySpec> specs = zev::testing::NumberedEntries(0);
    for (int i = 0; i < Entries(); ++i) {
      zev::testing::EntrySpec e;
      char key[16], file[40];
      std::snprintf(key, sizeof key, "P%05d", i);
      std::snprintf(file, sizeof file, "/photos/img%05d.jpg", (i * 7919) % Entries());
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

Corpus &TheCorpus() {
  static Corpus corpus;
  return corpus;
}

// The whole open: listing in summary mode, thumbnails, InfoList, the list
// model, and one paint of the list's first screen.
void BM_CatalogOpen(benchmark::State &state) {
  const QString path = QString::fromStdString(TheCorpus().path);
  zev::ScriptedUi ui;
  zev::InstallUi(&ui);
  for (auto _ : state) {
    auto *dlg = new zev::TZevDlg(path, false);
    dlg->resize(900, 640);
    QPixmap shot = dlg->entryList()->viewport()->grab();
    benchmark::DoNotOptimize(shot.cacheKey());
    if (dlg->entryList()->model()->rowCount() != Entries())
      state.SkipWithError("not every entry listed");
    state.PauseTiming();
    delete dlg;
    state.ResumeTiming();
  }
  zev::InstallUi(nullptr);
  state.counters["entries"] = Entries();
  state.counters["us_per_entry"] =
      benchmark::Counter(static_cast<double>(Entries()), benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_CatalogOpen)->Unit(benchmark::kMillisecond);

// The same open through the program's own windows: the real progress window
// (shown above 10 entries) and message boxes, as a user opening the file sees
// them; the wall time to a listed catalog whose first screen is drawn.
void BM_CatalogOpenInTheWindows(benchmark::State &state) {
  const QString path = QString::fromStdString(TheCorpus().path);
  zev::QtUi ui;
  zev::InstallUi(&ui);
  for (auto _ : state) {
    auto *dlg = new zev::TZevDlg(path, false);
    dlg->resize(900, 640);
    dlg->show();
    QCoreApplication::processEvents();
    QPixmap shot = dlg->entryList()->viewport()->grab();
    benchmark::DoNotOptimize(shot.cacheKey());
    if (dlg->entryList()->model()->rowCount() != Entries())
      state.SkipWithError("not every entry listed");
    state.PauseTiming();
    dlg->hide();
    delete dlg;
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  zev::InstallUi(nullptr);
  state.counters["entries"] = Entries();
}
BENCHMARK(BM_CatalogOpenInTheWindows)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZEVPIX_CLI
// Reference: `zevpix-cli list` of the same file, a whole process.
void BM_CliList(benchmark::State &state) {
  for (auto _ : state) {
    QProcess p;
    p.start(QStringLiteral(ZEVPIX_CLI), {QStringLiteral("list"), QString::fromStdString(TheCorpus().path)});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
      state.SkipWithError("zevpix-cli list failed");
    benchmark::DoNotOptimize(p.readAllStandardOutput().size());
  }
}
BENCHMARK(BM_CliList)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Reference: the store alone reading every record in summary mode (no
// entry objects, no thumbnails decoded).
void BM_StoreSummaryRead(benchmark::State &state) {
  zev::SetDatabasePath(TheCorpus().path);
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
BENCHMARK(BM_StoreSummaryRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zev::ui::InstallBitmapDrawing();
  TheCorpus();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
