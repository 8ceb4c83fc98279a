// The directory walk over a generated tree of 50,000 files in 500 folders
// (two levels: 20 folders of 25), with pictures, other files, four-letter
// extensions and empty pictures mixed. Measured: the whole walk and the time
// until the first file is listed; the reference beside it is
// std::filesystem::recursive_directory_iterator listing the same files, and
// "ratio" says how many such listings one walk costs.
#include <zev/support/dir_walk.h>

#include "walk_tree.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace walkbench;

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
  RemoveTree();
  return 0;
}
