// The directory walk over a generated tree of 50,000 files in 500 folders
// (two levels: 20 folders of 25), with pictures, other files, four-letter
// extensions and empty pictures mixed. Measured: the whole walk and the time
// until the first file is listed; the reference beside it is
// std::filesystem::recursive_directory_iterator listing the same files, and
// "ratio" says how many such listings one walk costs.
#include <zev/support/dir_walk.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool Smoke() {
  const char *s = std::getenv("ZEV_BENCH_SMOKE");
  return s && *s && *s != '0';
}

constexpr const char *kPattern = "*.BMP;*.DIB;*.JPG;*.TIF;*.GIF;*.PNG;*.WEBP";

struct Tree {
  fs::path root;
  int folders = 0;
  int files = 0;
  int pictures = 0;  // what the walk should list
};

const Tree &MadeTree() {
  static const Tree tree = [] {
    Tree t;
    std::string tmpl = (fs::temp_directory_path() / "zevwalkbench.XXXXXX").string();
    t.root = ::mkdtemp(tmpl.data());
    const int top = Smoke() ? 2 : 20, sub = Smoke() ? 3 : 25, perFolder = Smoke() ? 10 : 100;
    for (int a = 0; a < top; ++a) {
      for (int b = 0; b < sub; ++b) {
        const fs::path dir = t.root / ("roll" + std::to_string(a)) / ("day" + std::to_string(b));
        fs::create_directories(dir);
        ++t.folders;
        for (int i = 0; i < perFolder; ++i) {
          static const char *kNames[] = {".jpg", ".JPG", ".tif", ".txt", ".jpeg", ".xmp", ".png", ".bmp", ".jpg", ".gif"};
          const char *ext = kNames[i % 10];
          const bool empty = i % 17 == 0;
          std::ofstream(dir / ("IMG_" + std::to_string(i) + ext)) << (empty ? "" : "x");
          ++t.files;
          const std::string e = ext;
          if (!empty && e != ".txt" && e != ".jpeg" && e != ".xmp")
            ++t.pictures;
        }
      }
    }
    return t;
  }();
  return tree;
}

double ReferenceSeconds(const Tree &t) {
  const auto start = Clock::now();
  int listed = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(t.root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && it->file_size(ec) > 0 && zev::WalkMatchesName(it->path().filename().string(), kPattern))
      ++listed;
  }
  benchmark::DoNotOptimize(listed);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void WalkTree(benchmark::State &state) {
  const Tree &t = MadeTree();
  double reference = 0, first = 0, walked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reference += ReferenceSeconds(t);
    state.ResumeTiming();
    const auto start = Clock::now();
    int listed = 0;
    zev::WalkDirectory(t.root.string(), kPattern, [&](const std::string &) {
      if (listed++ == 0)
        first += std::chrono::duration<double>(Clock::now() - start).count();
      return true;
    });
    walked += std::chrono::duration<double>(Clock::now() - start).count();
    if (listed != t.pictures)
      state.SkipWithError("wrong number of files listed");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["files"] = t.files;
  state.counters["folders"] = t.folders;
  state.counters["listed"] = t.pictures;
  state.counters["first_ms"] = first / n * 1000.0;
  state.counters["reference_ms"] = reference / n * 1000.0;
  state.counters["ratio"] = walked / std::max(reference, 1e-9);
}

BENCHMARK(WalkTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(MadeTree().root, ec);
  return 0;
}
