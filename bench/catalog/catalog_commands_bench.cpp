// The catalog's Search and Delete on a database of 16,000 entries. Search:
// the whole command with a text found nowhere, so that every record is
// read (its one pass over the file), beside the reference of reading the
// same file whole with one read. Delete: one entry taken out of the catalog
// and the database with its flush to disk, beside the reference of writing
// and syncing a file of the index's size. The "ratio" counters say how many
// reference operations one command costs; the goals are 0.5 s for the
// search and 50 ms for the delete.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <zev/catalog/zev_dlg.h>
#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/bitmap_drawing.h>

#include <zev/catalog/delete_command.h>
#include <zev/catalog/search_command.h>
#include "catalog_fixture.h"

namespace {

bool Smoke() { return std::getenv("ZEV_BENCH_SMOKE") != nullptr; }
int Entries() { return Smoke() ? 200 : 16000; }

std::string Key(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "E%05d", i);
  return key;
}

// The database: every entry with a picture header, a thumbnail, a note of
// some 200 characters (every third one) and a 4 KiB payload.
struct Corpus {
  QTemporaryDir dir;
  std::string path;
  Corpus() {
    qputenv("ZEVPIX_SCRATCH_DIR", dir.filePath(QStringLiteral("scratch")).toLocal8Bit());
    path = dir.filePath(QStringLiteral("commands.bif")).toStdString();
    std::vector<zev::testing::EntrySpec> specs;
    for (int i = 0; i < Entries(); ++i) {
      zev::testing::EntrySpec e;
      e.key = Key(i);
      e.file = "/home/user/pictures/holiday/img" + e.key + ".jpg";
      e.width = 640;
      e.height = 480;
      e.stored = 4096;
      e.method = zev::kMethodLzw;
      if (i % 3 == 0)
        e.note = "Taken on the walk along the coast, with the light house in the distance and the boats coming "
                 "back in the evening; the whole family was there, and the dog too. Number " +
                 std::to_string(i);
      specs.push_back(std::move(e));
    }
    if (!zev::testing::MakeDatabase(path, specs))
      std::abort();
  }
};

Corpus &TheCorpus() {
  static Corpus corpus;
  return corpus;
}

// The catalog on the corpus, opened once (listing is measured elsewhere).
zev::TZevDlg &Catalog() {
  static zev::ScriptedUi ui;
  static zev::TZevDlg *dlg = [] {
    zev::InstallUi(&ui);
    auto *d = new zev::TZevDlg(QString::fromStdString(TheCorpus().path), false);
    d->searchCommand().SetDialogRunners(
        [](zev::ui::SearchTransfer &data, QWidget *) {
          data.text = "zebra crossing";
          data.caseSensitive = 0;
          return int(zev::ui::SearchDialog::kResultOk);
        },
        [](int16_t, QWidget *) { return int(zev::ui::MatchFoundDialog::kResultCancel); });
    return d;
  }();
  return *dlg;
}

double ReadWholeFileSeconds(const std::string &path) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const off_t size = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
  std::vector<char> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  if (size < 0 || ::pread(fd, bytes.data(), bytes.size(), 0) != size)
    std::abort();
  ::close(fd);
  benchmark::DoNotOptimize(bytes.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double WriteAndSyncSeconds(const std::string &path, size_t size) {
  const std::vector<char> bytes(size, 'i');
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
    std::abort();
  ::close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The command's and the reference's mean times and their ratio.
void Report(benchmark::State &state, double command, double reference) {
  const double n = std::max<double>(1, static_cast<double>(state.iterations()));
  state.counters["entries"] = Entries();
  state.counters["command_ms"] = command * 1e3 / n;
  state.counters["reference_ms"] = reference * 1e3 / n;
  state.counters["ratio"] = reference > 0 ? command / reference : 0;
}

// Search 460 with a text that is nowhere: the whole pass, and "NOT Found:".
void BM_Search(benchmark::State &state) {
  zev::TZevDlg &dlg = Catalog();
  double command = 0, reference = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    dlg.searchCommand().Run();
    command += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    reference += ReadWholeFileSeconds(TheCorpus().path);
    state.ResumeTiming();
  }
  Report(state, command, reference);
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->MinTime(Smoke() ? 0.01 : 2.0);

// Delete of one entry (another one each time): the database's index
// written and synced, the list, InfoList and the queue's totals.
void BM_DeleteOne(benchmark::State &state) {
  zev::TZevDlg &dlg = Catalog();
  const std::string scratch = TheCorpus().dir.filePath(QStringLiteral("reference.bin")).toStdString();
  const size_t indexBytes = static_cast<size_t>(Entries()) * (8 + 1 + Key(0).size());
  double command = 0, reference = 0;
  int next = 0;
  for (auto _ : state) {
    if (next >= Entries()) {
      state.SkipWithError("every entry deleted");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!dlg.deleteCommand().DelSlide(Key(next++)))
      state.SkipWithError("nothing deleted");
    command += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    reference += WriteAndSyncSeconds(scratch, indexBytes);
    state.ResumeTiming();
  }
  Report(state, command, reference);
}
BENCHMARK(BM_DeleteOne)->Unit(benchmark::kMillisecond)->Iterations(Smoke() ? 5 : 200);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zev::ui::InstallBitmapDrawing();
  TheCorpus();
  Catalog();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete &Catalog();  // compacts the database before the application goes
  return 0;
}
