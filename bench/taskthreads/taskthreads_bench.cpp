// Packing a 24-bit 4000 x 3000 picture that yields once per row: directly on
// the main thread (where YIELDTHREAD returns at once) and on a cooperative
// thread driven by the budgeted tick handler, in the same run. Reports
// `ratio` (threaded / direct time), the longest single tick handler call
// (`max_tick_ms`, and `p99_tick_ms`; `max_tick_cpu_ms` is the processor
// time of the longest tick, which leaves out time the system gave to other
// processes) and the ticks per run. Workloads: a zlib packer fed row
// by row, and AR_COMPRESS when the LH5 packer is built.
#include <taskthreads/taskthreads.h>
#if defined(ZEV_BENCH_WITH_LH5PACK)
#include <lh5pack/lh5pack.h>
#endif

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool smoke() {
  const char *v = std::getenv("ZEV_BENCH_SMOKE");
  return v && std::strcmp(v, "1") == 0;
}

struct Picture {
  int width, height;
  size_t rowBytes;
  std::vector<uint8_t> bits;
};

// A photo-like 24-bit gradient with some noise, rows padded to 4 bytes.
const Picture &picture() {
  static const Picture p = [] {
    Picture q;
    q.width = smoke() ? 200 : 4000;
    q.height = smoke() ? 150 : 3000;
    q.rowBytes = (size_t(q.width) * 24 + 31) / 32 * 4;
    q.bits.assign(q.rowBytes * size_t(q.height), 0);
    uint32_t noise = 12345;
    for (int y = 0; y < q.height; ++y) {
      uint8_t *row = q.bits.data() + size_t(y) * q.rowBytes;
      for (int x = 0; x < q.width; ++x) {
        noise = noise * 1103515245u + 12345u;
        const uint8_t n = uint8_t((noise >> 16) & 15);
        row[3 * x] = uint8_t(x * 255 / q.width + n);
        row[3 * x + 1] = uint8_t(y * 255 / q.height);
        row[3 * x + 2] = uint8_t((x + y) * 127 / (q.width + q.height) + n);
      }
    }
    return q;
  }();
  return p;
}

// The synthetic packer: deflates the picture row by row, yielding after each.
size_t zlibPackRows(const Picture &p) {
  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK)
    throw std::runtime_error("deflateInit failed");
  std::vector<uint8_t> out(64 * 1024);
  size_t packed = 0;
  for (int y = 0; y <= p.height; ++y) {
    const bool last = y == p.height;
    z.next_in = last ? nullptr : const_cast<uint8_t *>(p.bits.data() + size_t(y) * p.rowBytes);
    z.avail_in = last ? 0 : uInt(p.rowBytes);
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      packed += out.size() - z.avail_out;
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    if (!last && YIELDTHREAD() == 1)
      break;
  }
  deflateEnd(&z);
  return packed;
}

#if defined(ZEV_BENCH_WITH_LH5PACK)
// The picture as a source file, in a private directory removed at exit.
struct Files {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("zev-taskthreads-bench-" + std::to_string(::getpid()));
  std::string source = (dir / "picture.bin").string();
  std::string packed = (dir / "picture.lzh").string();
  Files() {
    std::filesystem::create_directories(dir);
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char *>(picture().bits.data()),
               std::streamsize(picture().bits.size()));
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Files(const Files &) = delete;
  Files &operator=(const Files &) = delete;
};
const Files &files() {
  static const Files f;
  return f;
}

size_t arCompress(const Picture &p) {
  const Files &f = files();
  const int16_t r = AR_COMPRESS(f.packed.c_str(), f.source.c_str(), "", nullptr,
                                int16_t(std::min<size_t>(p.rowBytes, 32767)), 0);
  if (r != 1)
    throw std::runtime_error("AR_COMPRESS failed");
  return size_t(std::filesystem::file_size(f.packed));
}
#endif

using Workload = std::function<size_t(const Picture &)>;

struct ThreadJob {
  const Workload *work;
  size_t result = 0;
  static void proc(ThreadRecord *, uint16_t, uint16_t, uintptr_t p3) {
    auto *job = reinterpret_cast<ThreadJob *>(p3);
    job->result = (*job->work)(picture());
    EXITTHREAD();
  }
};

struct ThreadedRun {
  double seconds = 0;
  std::vector<double> tickMs;
  std::vector<double> tickCpuMs; // processor time of the same ticks
  size_t result = 0;
};

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The program's way: start the thread, then let the event loop deliver ticks;
// the tick handler asks for the next tick at once while work remains.
ThreadedRun runThreaded(const Workload &work) {
  ThreadJob job{&work};
  ThreadedRun run;
  const auto start = Clock::now();
  ThreadRecord *rec = STARTTHREAD(&ThreadJob::proc, 16384, 0, 0, reinterpret_cast<uintptr_t>(&job));
  if (!rec)
    throw std::runtime_error("STARTTHREAD failed");
  while (GETNUMTHREADS() > 0) {
    const double c0 = threadCpuMs();
    const auto t0 = Clock::now();
    taskthreads_on_tick(TASKTHREADS_DEFAULT_TICK_BUDGET_US);
    run.tickMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    run.tickCpuMs.push_back(threadCpuMs() - c0);
  }
  DISPOSETHREAD(&rec);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.result = job.result;
  return run;
}

double runDirect(const Workload &work, size_t &result) {
  const auto start = Clock::now();
  result = work(picture());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One iteration = the direct call and the threaded call, back to back, in
// alternating order so that neither always finds warm caches; the reported
// time is the threaded one.
void benchThreadedVsDirect(benchmark::State &state, const Workload &work) {
  picture();
  double direct = 0, threaded = 0;
  std::vector<double> tickMs, tickCpuMs;
  bool directFirst = true;
  for (auto _ : state) {
    size_t directResult = 0;
    if (directFirst)
      direct += runDirect(work, directResult);
    const ThreadedRun run = runThreaded(work);
    if (!directFirst)
      direct += runDirect(work, directResult);
    directFirst = !directFirst;
    if (run.result != directResult) {
      state.SkipWithError("threaded and direct results differ");
      return;
    }
    threaded += run.seconds;
    tickMs.insert(tickMs.end(), run.tickMs.begin(), run.tickMs.end());
    tickCpuMs.insert(tickCpuMs.end(), run.tickCpuMs.begin(), run.tickCpuMs.end());
    state.SetIterationTime(run.seconds);
  }
  const double n = double(state.iterations());
  state.counters["direct_ms"] = direct / n * 1e3;
  state.counters["threaded_ms"] = threaded / n * 1e3;
  state.counters["ratio"] = direct > 0 ? threaded / direct : 0;
  std::sort(tickMs.begin(), tickMs.end());
  state.counters["max_tick_ms"] = tickMs.empty() ? 0 : tickMs.back();
  state.counters["p99_tick_ms"] = tickMs.empty() ? 0 : tickMs[tickMs.size() * 99 / 100];
  state.counters["max_tick_cpu_ms"] =
      tickCpuMs.empty() ? 0 : *std::max_element(tickCpuMs.begin(), tickCpuMs.end());
  state.counters["ticks"] = double(tickMs.size()) / n;
  state.SetBytesProcessed(int64_t(picture().bits.size()) * state.iterations());
}

void BM_ZlibRows(benchmark::State &state) {
  static const Workload work = zlibPackRows;
  benchThreadedVsDirect(state, work);
}
BENCHMARK(BM_ZlibRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(smoke() ? 1 : 5);

#if defined(ZEV_BENCH_WITH_LH5PACK)
void BM_ArCompress(benchmark::State &state) {
  static const Workload work = arCompress;
  benchThreadedVsDirect(state, work);
}
BENCHMARK(BM_ArCompress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(smoke() ? 1 : 3);
#endif

// The cost of one switch into a thread and back.
void BM_YieldRoundTrip(benchmark::State &state) {
  struct Spinner {
    static void proc(ThreadRecord *, uint16_t, uint16_t, uintptr_t) {
      while (YIELDTHREAD() == 2) {
      }
      EXITTHREAD();
    }
  };
  ThreadRecord *rec = CREATETHREAD(&Spinner::proc, 16384, 0, 0, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(EXECTHREAD(rec));
  ENDTHREAD(&rec);
}
BENCHMARK(BM_YieldRoundTrip);

} // namespace

BENCHMARK_MAIN();
