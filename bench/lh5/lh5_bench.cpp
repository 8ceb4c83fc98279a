// The LH5 codec beside zlib on the same corpora, in the same run: packing
// against deflate at levels 1, 6 and 9, expanding against inflate. Every
// benchmark reports bytes per second of source data and "ratio" = packed
// size / source size. With ZEV_BENCH_SMOKE=1 the corpora are tiny.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <string>

#include "corpora.h"
#include "lh5pack/pack.h"
#include "lh5unpack/extract.h"

namespace {

// Unset, empty or starting with 0 means full size; other values choose the tiny corpora.
bool smoke() {
  const char *s = std::getenv("ZEV_BENCH_SMOKE");
  return s && *s && *s != '0';
}

// The values are the benchmark arguments and appear in the reported names, so reordering them
// changes what a result refers to.
enum Corpus { kText, kPhoto, kPage, kRandom };

// Makes a corpus on first use and keeps it for later benchmarks. The callers hold the returned
// reference while they run, which works because a std::map does not move its elements when others
// are added.
const std::vector<uint8_t> &corpus(int which) {
  static std::map<int, std::vector<uint8_t>> cache;
  auto it = cache.find(which);
  if (it != cache.end())
    return it->second;
  const bool s = smoke();
  std::vector<uint8_t> v;
  switch (which) {
  case kText:
    v = lh5bench::englishText(s ? 64 * 1024 : 10 * 1000 * 1000);
    break;
  case kPhoto:
    v = s ? lh5bench::photoBmp(120, 90) : lh5bench::photoBmp(2000, 1500);
    break;
  case kPage:
    v = s ? lh5bench::scannedPageBmp(400, 300) : lh5bench::scannedPageBmp(2480, 3508);
    break;
  default:
    v = lh5bench::randomBytes(s ? 64 * 1024 : 4 * 1000 * 1000);
    break;
  }
  return cache.emplace(which, std::move(v)).first->second;
}

// Call it after the timing loop, when the iteration count is final. Source bytes are counted in
// both directions, so packing and expanding speeds compare directly; 10 MB packed to 4 MB gives a
// ratio of 0.4.
void finish(benchmark::State &state, size_t source, size_t packed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(source);
}

void BM_Lh5Pack(benchmark::State &state) {
  const auto &src = corpus(static_cast<int>(state.range(0)));
  lh5pack::MemberInfo info;
  size_t packed = 0;
  for (auto _ : state) {
    auto out = lh5pack::packMemory(src, "/tmp/AVs00001.TMP", {}, &info);
    packed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, src.size(), packed);
  // Reflects the last pass, and helps to explain a ratio near 1.
  state.counters["stored"] = info.stored ? 1 : 0;
}

void BM_Lh5Unpack(benchmark::State &state) {
  const auto &src = corpus(static_cast<int>(state.range(0)));
  // Packed once ahead of the loop, so only expanding is timed.
  const auto packed = lh5pack::packMemory(src, "/tmp/AVs00001.TMP");
  for (auto _ : state) {
    auto r = lh5unpack::expandMemory(packed);
    // Compares the result code and the length, not the contents, which keeps the check cheap
    // inside the timed loop.
    if (r.result != 1 || r.data.size() != src.size())
      state.SkipWithError("expanding failed");
    benchmark::DoNotOptimize(r.data.data());
  }
  finish(state, src.size(), packed.size());
}

void BM_ZlibDeflate(benchmark::State &state) {
  const auto &src = corpus(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  // compressBound is the worst case, so even the random corpus fits. Allocating here keeps that
  // cost out of the timing.
  std::vector<uint8_t> out(compressBound(src.size()));
  uLongf size = 0;
  for (auto _ : state) {
    // compress2 reads the room from size and writes the packed length back. Without this reset the
    // second pass would be offered only the length of the first result.
    size = out.size();
    if (compress2(out.data(), &size, src.data(), src.size(), level) != Z_OK)
      state.SkipWithError("deflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, src.size(), size);
}

void BM_ZlibInflate(benchmark::State &state) {
  const auto &src = corpus(static_cast<int>(state.range(0)));
  std::vector<uint8_t> packed(compressBound(src.size()));
  uLongf packedSize = packed.size();
  // The input is prepared once at level 6; packedSize then drops from the buffer's capacity to the
  // real length, which uncompress needs.
  compress2(packed.data(), &packedSize, src.data(), src.size(), 6);
  std::vector<uint8_t> out(src.size());
  for (auto _ : state) {
    uLongf size = out.size();
    if (uncompress(out.data(), &size, packed.data(), packedSize) != Z_OK)
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, src.size(), packedSize);
}

void corpora(benchmark::internal::Benchmark *b) {
  b->ArgName("corpus");
  for (int c : {kText, kPhoto, kPage, kRandom})
    b->Arg(c);
  b->Unit(benchmark::kMillisecond);
}

// Twelve runs, each corpus at three levels. The order in Args must match the reads: range(0) is
// the corpus, range(1) the level.
void levels(benchmark::internal::Benchmark *b) {
  b->ArgNames({"corpus", "level"});
  for (int c : {kText, kPhoto, kPage, kRandom})
    for (int level : {1, 6, 9})
      b->Args({c, level});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

// corpus: 0 text (10 MB), 1 photo BMP 2000x1500x24, 2 scanned page BMP
// 2480x3508x1, 3 random (4 MB).
BENCHMARK(BM_Lh5Pack)->Apply(corpora);
// Needs levels rather than corpora, because this benchmark also reads range(1).
BENCHMARK(BM_ZlibDeflate)->Apply(levels);
BENCHMARK(BM_Lh5Unpack)->Apply(corpora);
BENCHMARK(BM_ZlibInflate)->Apply(corpora);

BENCHMARK_MAIN();
