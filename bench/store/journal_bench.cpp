// What the rollback journal costs. A batch import of 200 small pictures
// (640 x 480, 24 bits; each loaded, packed by LZW and stored in its own
// open/put/close bracket, as the compression job does) with the journal and
// without it, in turns in the same run: "journal_ratio" is the time with it
// divided by the time without (medians of three rounds). And a single store
// (one bracket) into a database of 16,000 entries, with and without it.
//
// ZEV_BENCH_SMOKE=1: a handful of small pictures and a small database.
#include <zev/objects/bitmap_obj.h>
#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>
#include <zevimg/zevimg.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zev;
using Clock = std::chrono::steady_clock;

bool Smoke() {
  const char *s = std::getenv("ZEV_BENCH_SMOKE");
  return s && *s && *s != '0';
}

fs::path Dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "zevjournal.XXXXXX").string();
    return fs::path(::mkdtemp(tmpl.data()));
  }();
  return dir;
}

// Photo-like pictures: smooth shading with a little noise, different each.
std::vector<std::string> MakePictures(int n, int w, int h, const std::string &prefix) {
  std::vector<std::string> out;
  fs::create_directories(Dir() / "pictures");
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
    uint32_t noise = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const int d = static_cast<int>((noise >> 29) & 3);
        uint8_t *p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
        p[0] = static_cast<uint8_t>((x + i) * 255 / w + d);
        p[1] = static_cast<uint8_t>(y * 255 / h + d);
        p[2] = static_cast<uint8_t>(((x + y) / 3 + i * 11) & 0xFF);
      }
    const int16_t pic = zevimg_from_pixels(w, h, 24, pixels.data(), static_cast<size_t>(w) * 3, nullptr, 0);
    char name[32];
    std::snprintf(name, sizeof name, "%s%03d.bmp", prefix.c_str(), i);
    const std::string path = (Dir() / "pictures" / name).string();
    zevimg_save(pic, path.c_str(), ZEVIMG_DIB);
    zevimg_delete(pic);
    out.push_back(path);
  }
  return out;
}

const std::vector<std::string> &Pictures() {
  static const std::vector<std::string> files =
      Smoke() ? MakePictures(4, 64, 48, "P") : MakePictures(200, 640, 480, "P");
  return files;
}

// Imports every picture into a new database; the seconds it took.
double ImportAll(bool journal, int round) {
  const std::string db = (Dir() / ("import" + std::to_string(round) + (journal ? "j" : "n") + ".bif")).string();
  std::error_code ec;
  fs::remove(db, ec);
  TRezFile::SetJournalEnabled(journal);
  SetDatabasePath(db);
  const auto start = Clock::now();
  OpenRezFile(TSafeStream::Mode::Create);
  CloseRezFile();
  for (const auto &path : Pictures()) {
    TBitmapObj object(path);
    if (object.LoadPage(path, 0, false) != 1 || !object.AccuComp(true))
      return -1;
    object.ImageName = fs::path(path).filename().string();
    if (!OpenRezFile() || !CurrentRezFile()->Put(object, object.ImageName) || !CloseRezFile())
      return -1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  TRezFile::SetJournalEnabled(true);
  fs::remove(db, ec);
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BatchImport(benchmark::State &state) {
  Pictures();
  std::vector<double> with, without;
  int round = 0;
  for (auto _ : state) {
    for (int r = 0; r < (Smoke() ? 1 : 3); ++r, ++round) {
      without.push_back(ImportAll(false, round));
      with.push_back(ImportAll(true, round));
    }
  }
  if (std::min(Median(with), Median(without)) <= 0) {
    state.SkipWithError("an import failed");
    return;
  }
  state.counters["pictures"] = static_cast<double>(Pictures().size());
  state.counters["with_journal_s"] = Median(with);
  state.counters["without_journal_s"] = Median(without);
  state.counters["journal_ratio"] = Median(with) / Median(without);
}

// A packed entry of a small picture (64 x 48), under `key`.
std::unique_ptr<TBitmapObj> Entry(const std::string &key) {
  static const std::string path = MakePictures(1, 64, 48, "S").front();
  auto object = std::make_unique<TBitmapObj>(path);
  if (object->LoadPage(path, 0, false) != 1 || !object->AccuComp(true))
    return nullptr;
  object->ImageName = key;
  object->Note = "a short note";
  return object;
}

// A database of `n` entries, made once.
std::string BigDatabase(int n) {
  static std::string made;
  if (!made.empty())
    return made;
  made = (Dir() / "big.bif").string();
  auto f = TRezFile::Open(made, TSafeStream::Mode::Create, TRezRecovery::Rebuild);
  auto object = Entry("");
  char key[32];
  for (int i = 0; object && i < n; ++i) {
    std::snprintf(key, sizeof key, "IMG%05d.BMP", i);
    object->ImageName = key;
    f->Put(*object, key);
  }
  return made;
}

// One bracket storing one entry (over the same key each time, so the
// database keeps its 16,000 entries).
void SingleStore(benchmark::State &state) {
  const bool journal = state.range(0) != 0;
  const int n = Smoke() ? 100 : 16000;
  SetDatabasePath(BigDatabase(n));
  auto object = Entry("NEW.BMP");
  TRezFile::SetJournalEnabled(journal);
  for (auto _ : state) {
    if (!object || !OpenRezFile() || !CurrentRezFile()->Put(*object, "NEW.BMP") || !CloseRezFile())
      state.SkipWithError("store failed");
  }
  TRezFile::SetJournalEnabled(true);
  state.counters["entries"] = n + 1;
}

BENCHMARK(BatchImport)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SingleStore)->Arg(1)->Arg(0)->ArgName("journal")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  ::unsetenv("ZEVPIX_STATE_DIR");
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", "", 1);
  if (!std::getenv("ZEVPIX_SCRATCH_DIR")) {
    fs::create_directories(Dir() / "scratch");
    ::setenv("ZEVPIX_SCRATCH_DIR", (Dir() / "scratch").c_str(), 1);
  }
  RegisterObjectTypes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Dir(), ec);
  return 0;
}
