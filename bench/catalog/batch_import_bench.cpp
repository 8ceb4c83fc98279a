// A batch import in the program: 200 photos of 12 megapixels handed to the
// catalog's BatchImport (the real catalog window, progress window and
// compression queue on the Qt event loop), beside `zevpix-cli import` of the
// same files into another database in the same run. Reported: pictures per
// second of each, their ratio (goal: the program at least 0.9 of the CLI),
// and the longest gap between two turns of the event loop while the program
// imports (goal: under 100 ms, so the window stays responsive).
// ZEV_BENCH_SMOKE=1: six small photos; ZEV_BENCH_IMPORT_FILES another count.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <zev/catalog/comp_dlg.h>
#include <zev/catalog/dlg_app.h>
#include <zev/catalog/import_commands.h>
#include <zev/catalog/qt_tick_host.h>
#include <zev/catalog/qt_ui.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/objects/comp_queue.h>
#include <zev/store/info_obj.h>
#include <zev/ui/dialogs/storage_dialog.h>
#include <zevimg/zevimg.h>

namespace {

bool Smoke() { return std::getenv("ZEV_BENCH_SMOKE") != nullptr; }

int FileCount() {
  if (const char *n = std::getenv("ZEV_BENCH_IMPORT_FILES"))
    return std::max(1, std::atoi(n));
  return Smoke() ? 6 : 200;
}

// A photo-like picture: smooth light with fine grain, so the JPEG file has
// the size of a camera's.
bool WritePhoto(const std::string &path, int width, int height, int seed) {
  std::mt19937 noise(static_cast<uint32_t>(seed));
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t *row = &pixels[static_cast<size_t>(y) * stride];
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(noise() % 24);
      row[3 * x] = static_cast<uint8_t>((x * 200 / width + grain + seed) & 0xFF);
      row[3 * x + 1] = static_cast<uint8_t>((y * 180 / height + grain) & 0xFF);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) * 120 / (width + height) + grain * 2) & 0xFF);
    }
  }
  const int16_t handle = zevimg_from_pixels(width, height, 24, pixels.data(), stride, nullptr, 0);
  if (handle < 0)
    return false;
  const bool ok = zevimg_save(handle, path.c_str(), ZEVIMG_JPEG) >= 0;
  zevimg_delete(handle);
  return ok;
}

struct Photos {
  QTemporaryDir dir;
  std::vector<std::string> files;
  Photos() {
    qputenv("ZEVPIX_SCRATCH_DIR", dir.filePath(QStringLiteral("scratch")).toLocal8Bit());
    const bool s = Smoke();
    for (int i = 0; i < FileCount(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
      files.push_back(dir.filePath(QString::fromLatin1(name)).toStdString());
      if (!WritePhoto(files.back(), s ? 160 : 4000, s ? 120 : 3000, i))
        std::abort();
    }
  }
};

Photos &ThePhotos() {
  static Photos photos;
  return photos;
}

// The program's own seam, with the batch question answered Yes.
class BenchUi final : public zev::QtUi {
protected:
  int showMessageBox(std::string_view, std::string_view, unsigned) override { return ZEV_IDYES; }
};

int RunCli(std::vector<std::string> args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
      ::_exit(127);
    std::vector<char *> argv{const_cast<char *>(ZEVPIX_CLI)};
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(ZEVPIX_CLI, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double g_cliRate = 0;

// Reference: zevpix-cli import of the same files by the JPEG method.
void BM_CliImport(benchmark::State &state) {
  const Photos &photos = ThePhotos();
  int round = 0;
  for (auto _ : state) {
    const std::string db = photos.dir.filePath(QStringLiteral("cli%1.BIF").arg(round++)).toStdString();
    if (RunCli({"new", db}) != 0) {
      state.SkipWithError("zevpix-cli new failed");
      return;
    }
    std::vector<std::string> args{"import", db, "--method", "jpeg"};
    args.insert(args.end(), photos.files.begin(), photos.files.end());
    const auto start = std::chrono::steady_clock::now();
    if (RunCli(args) != 0) {
      state.SkipWithError("zevpix-cli import failed");
      return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_cliRate = static_cast<double>(photos.files.size()) / seconds;
  }
  state.counters["pictures_per_s"] = g_cliRate;
}
BENCHMARK(BM_CliImport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The program: BatchImport in the catalog window until the queue has
// stored every picture, the event loop turning meanwhile.
void BM_CatalogBatchImport(benchmark::State &state) {
  const Photos &photos = ThePhotos();
  BenchUi ui;
  zev::InstallUi(&ui);
  int round = 0;
  double rate = 0, longestGapMs = 0, longestTickMs = 0, enqueueGapMs = 0;
  for (auto _ : state) {
    const QString db = photos.dir.filePath(QStringLiteral("gui%1.BIF").arg(round++));
    auto *catalog = new zev::TZevDlg(db, true);
    if (!catalog->isOpen()) {
      state.SkipWithError("no catalog");
      break;
    }
    catalog->show();
    ui.SetOwner(catalog);
    catalog->displayed().SetStorageDialogRunner([](zev::ui::StorageTransfer &data, bool, bool, QWidget *) {
      data.method = {0, 1, 0, 0};  // JPEG: the photos are stored as they are
      return zev::ui::StorageDialog::kResultOk;
    });
    QElapsedTimer clock;
    qint64 last = 0, gap = 0;
    QTimer turns;
    turns.setInterval(0);
    bool queued = false;
    qint64 enqueueGap = 0;
    QObject::connect(&turns, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      gap = std::max(gap, now - last);
      if (!queued)
        enqueueGap = std::max(enqueueGap, now - last);
      last = now;
    });
    clock.start();
    turns.start();
    // The command is started from the event loop, as a click would.
    QTimer::singleShot(0, catalog, [catalog, &photos, &queued] {
      catalog->importCommands().BatchImport(photos.files);
      queued = true;
    });
    const auto start = std::chrono::steady_clock::now();
    while (catalog->InfoList().Count() < static_cast<int>(photos.files.size()) ||
           !catalog->compressionQueue()->Idle())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    turns.stop();
    state.SetIterationTime(seconds);
    rate = static_cast<double>(photos.files.size()) / seconds;
    longestGapMs = static_cast<double>(gap) / 1e6;
    enqueueGapMs = static_cast<double>(enqueueGap) / 1e6;
    if (const zev::QtTickHost *tick = zev::QtTickHost::Current())
      longestTickMs = static_cast<double>(tick->LongestTickMicros()) / 1e3;
    int working = 0;
    for (int i = 0; i < catalog->InfoList().Count(); ++i)
      working += catalog->InfoList().At(i)->Working() ? 1 : 0;
    if (working != 0)
      state.SkipWithError("not every picture stored");
    ui.SetOwner(nullptr);
    delete catalog;
  }
  zev::InstallUi(nullptr);
  state.counters["pictures_per_s"] = rate;
  state.counters["longest_loop_gap_ms"] = longestGapMs;
  // The longest gap while BatchImport hands the files to the queue.
  state.counters["enqueue_gap_ms"] = enqueueGapMs;
  // The longest single tick of the compression job (a part of the gap).
  state.counters["longest_tick_ms"] = longestTickMs;
  if (g_cliRate > 0)
    state.counters["vs_cli"] = rate / g_cliRate;
}
BENCHMARK(BM_CatalogBatchImport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zev::SetUpCore();
  ThePhotos();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
