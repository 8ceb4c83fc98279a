// Opening and listing databases of entry records with small thumbnails, and
// the catalog's pattern of one open/get/close bracket per entry. The
// reference beside them is reading the same file whole with one read: the
// "ratio" counters say how many such reads one operation costs.
#include <zev/store/bitmap_record.h>
#include <zev/store/info_obj.h>
#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>

#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zev;

bool Smoke() {
  const char *s = std::getenv("ZEV_BENCH_SMOKE");
  return s && *s && *s != '0';
}

// The largest index a database can hold is 16380 entries (the stored count
// is 16 bits and the collection's capacity ends there), so that is the
// largest database measured.
int Entries(int wanted) { return Smoke() ? 50 : std::min(wanted, TRezIndex::kMaxItems); }

std::string Key(int i) {
  char key[32];
  std::snprintf(key, sizeof key, "IMG%05d.BMP", i);
  return key;
}

fs::path Dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "zevbench.XXXXXX").string();
    return fs::path(::mkdtemp(tmpl.data()));
  }();
  return dir;
}

// A database of `n` entries: 8-bit header, a 600-byte thumbnail, a note and
// a 2 KiB payload each. Made once per size.
std::string Database(int n) {
  static std::map<int, std::string> made;
  if (auto it = made.find(n); it != made.end())
    return it->second;
  const std::string path = (Dir() / ("db" + std::to_string(n) + ".bif")).string();
  {
    auto f = TRezFile::Open(path, TSafeStream::Mode::Create, TRezRecovery::Rebuild);
    TBitmapRecord r;
    r.header.assign(1064, 0);
    r.header[14] = 8;
    r.thumbnail.assign(600, 0x5A);
    r.note = "a short note";
    r.method = 2;
    r.payload.size = 2048;
    r.payload.data.assign(2048, 0x11);
    r.payload.present = true;
    for (int i = 0; i < n; ++i) {
      r.imageName = Key(i);
      r.fileName = "/home/user/pictures/" + r.imageName;
      f->Put(r, r.imageName);
    }
  }
  made[n] = path;
  return path;
}

double ReadWholeFileSeconds(const std::string &path) {
  const auto start = std::chrono::steady_clock::now();
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(fs::file_size(path));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  benchmark::DoNotOptimize(bytes.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Reference(benchmark::State &state) {
  const std::string path = Database(Entries(static_cast<int>(state.range(0))));
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadWholeFileSeconds(path));
  state.counters["entries"] = Entries(static_cast<int>(state.range(0)));
}

// Opening without the index cache: header walk, index read and check.
void OpenIndexCold(benchmark::State &state) {
  const int n = Entries(static_cast<int>(state.range(0)));
  const std::string path = Database(n);
  double reference = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reference += ReadWholeFileSeconds(path);
    state.ResumeTiming();
    auto f = TRezFile::Init(std::make_unique<TSafeStream>(path, TSafeStream::Mode::ReadOnly),
                            TRezRecovery::ReportOnly);
    if (!f || f->Count() != n)
      state.SkipWithError("database did not open");
  }
  state.counters["entries"] = n;
  state.counters["reference_s"] = benchmark::Counter(reference, benchmark::Counter::kAvgIterations);
}

// Open (the index cached from an earlier open) and list every key and size.
void OpenAndListKeys(benchmark::State &state) {
  const int n = Entries(static_cast<int>(state.range(0)));
  const std::string path = Database(n);
  for (auto _ : state) {
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::Rebuild);
    int64_t total = 0;
    for (int i = 0; i < f->Count(); ++i)
      total += f->ItemAt(i)->size + static_cast<int64_t>(f->KeyAt(i).size());
    benchmark::DoNotOptimize(total);
  }
  state.counters["entries"] = n;
}

// The catalog's listing: one bracket per entry, each getting the entry in
// summary mode and making its summary.
void ListSummaries(benchmark::State &state) {
  const int n = Entries(static_cast<int>(state.range(0)));
  SetDatabasePath(Database(n));
  for (auto _ : state) {
    TInfoList list;
    for (int i = 0; i < n; ++i) {
      OpenRezFile();
      TSummaryOnlyScope summary;
      auto object = CurrentRezFile()->Get(Key(i));
      if (auto *r = dynamic_cast<TBitmapRecord *>(object.get()))
        list.Insert(TInfoObj::FromRecord(*r, false));
      CloseRezFile();
    }
    if (list.Count() != n)
      state.SkipWithError("entries missing");
  }
  state.counters["entries"] = n;
}

// 10,000 brackets of OpenRezFile / Get / CloseRezFile on a 10,000-entry database.
void Brackets(benchmark::State &state) {
  const int n = Entries(10000);
  const int brackets = Smoke() ? 100 : 10000;
  SetDatabasePath(Database(n));
  for (auto _ : state) {
    for (int i = 0; i < brackets; ++i) {
      OpenRezFile();
      TSummaryOnlyScope summary;
      benchmark::DoNotOptimize(CurrentRezFile()->Get(Key((i * 7919) % n)));
      CloseRezFile();
    }
  }
  state.counters["brackets"] = brackets;
}

BENCHMARK(Reference)->Arg(10000)->Arg(16380)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenIndexCold)->Arg(10000)->Arg(16380)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenAndListKeys)->Arg(10000)->Arg(16380)->Unit(benchmark::kMillisecond);
BENCHMARK(ListSummaries)->Arg(10000)->Arg(16380)->Unit(benchmark::kMillisecond);
BENCHMARK(Brackets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // Diagnostics are not part of what is measured: keep no trail file.
  ::unsetenv("ZEVPIX_STATE_DIR");
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", "", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Dir(), ec);
  return 0;
}
