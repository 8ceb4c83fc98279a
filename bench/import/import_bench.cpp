// Batch import of photo-like JPEG files and of 24-bit BMP files (method LZW)
// with `zevpix-cli import`, each beside its reference in the same run:
// decoding the same JPEG files with libjpeg, and packing the same BMP files
// with the LH5 packer in memory. "pictures_per_s" counts files per second;
// "vs_reference" is the import's rate divided by the reference's. The same
// two figures by processor time ("pictures_per_cpu_s", "vs_reference_cpu":
// user and system time of the tool, of the reference's process) are the
// steadier ones on a busy machine; elapsed time also holds the waits for
// the disk (the database is synced after every entry). BM_ImportLzwPaired
// takes the BMP import and its reference in turns for steadier ratios.
// BM_Import*OnCores put the import on N processors beside the same import
// pinned to one. A last benchmark opens and lists the database holding both
// sets.
//
// Full size: 200 JPEG files of 4000 x 3000 and 200 BMP files of 2000 x 1500
// (ZEV_BENCH_IMPORT_FILES sets another count). ZEV_BENCH_SMOKE=1: a handful
// of small files.
#include <lh5pack/pack.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool Smoke() {
  const char *s = std::getenv("ZEV_BENCH_SMOKE");
  return s && *s && *s != '0';
}

int FileCount() {
  if (Smoke())
    return 4;
  if (const char *n = std::getenv("ZEV_BENCH_IMPORT_FILES"); n && std::atoi(n) > 0)
    return std::atoi(n);
  return 200;
}

// A photo-like 24-bit picture (B, G, R rows, top first): smooth shading,
// edges and a little noise, different for every `seed`.
std::vector<uint8_t> PhotoPixels(int w, int h, int seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  uint32_t noise = 0x9E3779B9u * static_cast<uint32_t>(seed + 1);
  const double fx = 6.2831853 / w, fy = 6.2831853 / h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = static_cast<int>((noise >> 28) & 7) - 4;
      const double sky = 0.5 + 0.5 * std::sin(x * fx * (1 + seed % 3) + y * fy * 0.7);
      const bool ground = y > h / 2 + static_cast<int>(h / 8 * std::sin(x * fx * 2 + seed));
      uint8_t *p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
      const int b = ground ? 40 + static_cast<int>(60 * sky) : 150 + static_cast<int>(100 * sky);
      const int g = ground ? 90 + static_cast<int>(80 * sky) : 120 + static_cast<int>(60 * sky);
      const int r = ground ? 60 + static_cast<int>(50 * sky) : 90 + static_cast<int>(40 * (1 - sky));
      p[0] = static_cast<uint8_t>(std::clamp(b + n, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g + n, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(r + n, 0, 255));
    }
  return px;
}

void WriteJpeg(const std::string &path, int w, int h, int seed) {
  std::vector<uint8_t> px = PhotoPixels(w, h, seed);
  for (size_t i = 0; i < px.size(); i += 3)
    std::swap(px[i], px[i + 2]);  // libjpeg takes R, G, B
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &px[static_cast<size_t>(c.next_scanline) * static_cast<size_t>(w) * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

void WriteBmp(const std::string &path, int w, int h, int seed) {
  const std::vector<uint8_t> px = PhotoPixels(w, h, seed);
  const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> file(54 + row * static_cast<size_t>(h), 0);
  auto le = [&file](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  le(2, static_cast<uint32_t>(file.size()), 4);
  le(10, 54, 4);
  le(14, 40, 4);
  le(18, static_cast<uint32_t>(w), 4);
  le(22, static_cast<uint32_t>(h), 4);
  le(26, 1, 2);
  le(28, 24, 2);
  le(34, static_cast<uint32_t>(row * static_cast<size_t>(h)), 4);
  for (int y = 0; y < h; ++y)  // bottom-up rows
    std::copy_n(&px[static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) * 3], static_cast<size_t>(w) * 3,
                &file[54 + static_cast<size_t>(y) * row]);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
}

// The picture sets, made once in a private directory removed at exit.
struct Fixture {
  fs::path root;
  std::vector<std::string> jpegs, bmps;
  Fixture() {
    char pattern[] = "/tmp/zev-import-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    fs::create_directories(root / "jpeg");
    fs::create_directories(root / "bmp");
    const int n = FileCount();
    const bool s = Smoke();
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "P%04d.JPG", i);
      jpegs.push_back((root / "jpeg" / name).string());
      WriteJpeg(jpegs.back(), s ? 160 : 4000, s ? 120 : 3000, i);
      std::snprintf(name, sizeof name, "B%04d.BMP", i);
      bmps.push_back((root / "bmp" / name).string());
      WriteBmp(bmps.back(), s ? 120 : 2000, s ? 90 : 1500, i);
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture &Files() {
  static Fixture f;
  return f;
}

// The processors this process may run on, in order.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set))
        cpus.push_back(c);
  return cpus;
}

// Runs zevpix-cli with its output discarded; its exit code. `cpuSeconds`,
// when given, receives the processor time (user and system) it used. With
// `cpus` the tool runs on those processors only (and packs with as many
// workers).
int RunCli(std::vector<std::string> args, double *cpuSeconds = nullptr, const std::vector<int> &cpus = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!cpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c : cpus)
        CPU_SET(c, &set);
      if (::sched_setaffinity(0, sizeof set, &set) != 0)
        ::_exit(126);
    }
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
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (cpuSeconds)
    *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The whole file in one read, so that the references spend no more on
// reading than the import does.
std::vector<uint8_t> Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// Rates of the references, by elapsed and by processor time: on a busy
// machine the processor-time figures are the steadier comparison.
struct Reference {
  double perSecond = 0, perCpuSecond = 0;
};
Reference g_jpegReference, g_bmpReference;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double ProcessCpuSeconds() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void Rate(benchmark::State &state, size_t pictures, double seconds, double cpuSeconds, const Reference &reference,
          Reference *store) {
  const double rate = seconds > 0 ? static_cast<double>(pictures) / seconds : 0;
  const double cpuRate = cpuSeconds > 0 ? static_cast<double>(pictures) / cpuSeconds : 0;
  state.counters["pictures_per_s"] = rate;
  state.counters["pictures_per_cpu_s"] = cpuRate;
  if (store)
    *store = {rate, cpuRate};
  if (reference.perSecond > 0)
    state.counters["vs_reference"] = rate / reference.perSecond;
  if (reference.perCpuSecond > 0)
    state.counters["vs_reference_cpu"] = cpuRate / reference.perCpuSecond;
}

// Bitmap bytes per second of a benchmark's "pictures_per_s" (the files are
// all of one size).
void BitmapMegabytes(benchmark::State &state) {
  const auto &files = Files().bmps;
  if (!files.empty())
    state.counters["MB_per_s"] = state.counters["pictures_per_s"] * static_cast<double>(fs::file_size(files[0])) / 1e6;
}

// Reference: decoding every JPEG file with libjpeg.
void BM_JpegDecodeReference(benchmark::State &state) {
  const auto &files = Files().jpegs;
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (const auto &path : files) {
      const std::vector<uint8_t> bytes = Slurp(path);
      jpeg_decompress_struct d{};
      jpeg_error_mgr err{};
      d.err = jpeg_std_error(&err);
      jpeg_create_decompress(&d);
      jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
      jpeg_read_header(&d, TRUE);
      jpeg_start_decompress(&d);
      std::vector<uint8_t> row(static_cast<size_t>(d.output_width) * static_cast<size_t>(d.output_components));
      while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
      }
      jpeg_finish_decompress(&d);
      jpeg_destroy_decompress(&d);
      benchmark::DoNotOptimize(row.data());
    }
    const double s = Seconds(start);
    cpu += ProcessCpuSeconds() - cpuStart;
    total += s;
    state.SetIterationTime(s);
  }
  Rate(state, files.size() * state.iterations(), total, cpu, {}, &g_jpegReference);
}

// Packs every file of `files` in memory with the LH5 packer; the elapsed
// seconds, and the processor seconds in `cpuSeconds`.
double PackInMemory(const std::vector<std::string> &files, double *cpuSeconds) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  for (const auto &path : files) {
    const std::vector<uint8_t> bytes = Slurp(path);
    auto packed = lh5pack::packMemory(bytes, "/tmp/AVs00001.TMP", {}, nullptr);
    benchmark::DoNotOptimize(packed.data());
  }
  *cpuSeconds = ProcessCpuSeconds() - cpuStart;
  return Seconds(start);
}

// Imports `dir` with `method` into a new, empty database `db`; the elapsed
// seconds (negative when the import failed), the tool's processor seconds
// in `cpuSeconds`.
double ImportInto(const std::string &db, const std::string &dir, const char *method, double *cpuSeconds) {
  fs::remove(db);
  std::ofstream(db).flush();
  const auto start = std::chrono::steady_clock::now();
  if (RunCli({"import", db, "--method", method, dir}, cpuSeconds) != 0)
    return -1;
  return Seconds(start);
}

// Reference: LH5 packing of every BMP file in memory.
void BM_Lh5PackReference(benchmark::State &state) {
  const auto &files = Files().bmps;
  double total = 0, cpu = 0;
  for (auto _ : state) {
    double used = 0;
    const double s = PackInMemory(files, &used);
    cpu += used;
    total += s;
    state.SetIterationTime(s);
  }
  Rate(state, files.size() * state.iterations(), total, cpu, {}, &g_bmpReference);
  BitmapMegabytes(state);
}

void Import(benchmark::State &state, const std::string &dir, const char *method, const Reference &reference) {
  const std::string db = (Files().root / "import.bif").string();
  double total = 0, cpu = 0;
  for (auto _ : state) {
    double used = 0;
    const double s = ImportInto(db, dir, method, &used);
    cpu += used;
    if (s < 0) {
      state.SkipWithError("zevpix-cli import failed");
      return;
    }
    total += s;
    state.SetIterationTime(s);
  }
  Rate(state, static_cast<size_t>(FileCount()) * state.iterations(), total, cpu, reference, nullptr);
}

void BM_ImportJpeg(benchmark::State &state) {
  Import(state, (Files().root / "jpeg").string(), "jpeg", g_jpegReference);
}

void BM_ImportBmpLzw(benchmark::State &state) {
  Import(state, (Files().root / "bmp").string(), "lzw", g_bmpReference);
  BitmapMegabytes(state);
}

// The BMP import (method LZW) and its reference taken in turns on the same
// files: the set is taken in chunks of 20 files (ZEV_BENCH_PAIR_CHUNK sets
// another size), and for each chunk the reference packs it in memory and
// `zevpix-cli import` adds it to one database, the two in alternating
// order so that a drift of the machine's speed favours neither. Two rounds
// over the set (one with ZEV_BENCH_SMOKE). Reported: the median of the
// chunk ratios ("vs_reference_paired", "vs_reference_cpu_paired": import
// rate over reference rate) and the ratio of the summed times
// ("vs_reference_total"). On a shared machine whose speed changes by the
// minute, short pairs are far steadier than two long runs a while apart.
// Not part of the "Lh5|Bmp" set; run it by the name "Paired".
void BM_ImportLzwPaired(benchmark::State &state) {
  const auto &files = Files().bmps;
  const std::string db = (Files().root / "paired.bif").string();
  const int rounds = Smoke() ? 1 : 2;
  size_t chunk = 20;
  if (const char *c = std::getenv("ZEV_BENCH_PAIR_CHUNK"); c && std::atoi(c) > 0)
    chunk = static_cast<size_t>(std::atoi(c));
  std::vector<double> elapsed, cpu;
  double refTotal = 0, importTotal = 0;
  for (auto _ : state) {
    const double before = importTotal;
    for (int round = 0; round < rounds; ++round) {
      fs::remove(db);
      std::ofstream(db).flush();
      for (size_t at = 0; at < files.size(); at += chunk) {
        const std::vector<std::string> part(files.begin() + static_cast<std::ptrdiff_t>(at),
                                            files.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, files.size())));
        std::vector<std::string> args{"import", db, "--method", "lzw"};
        args.insert(args.end(), part.begin(), part.end());
        double refSeconds = 0, refCpu = 0, seconds = 0, used = 0;
        auto reference = [&] { refSeconds = PackInMemory(part, &refCpu); };
        auto import = [&] {
          const auto start = std::chrono::steady_clock::now();
          if (RunCli(args, &used) == 0)
            seconds = Seconds(start);
        };
        if ((at / chunk) % 2 == 0) {
          reference();
          import();
        } else {
          import();
          reference();
        }
        if (seconds <= 0) {
          state.SkipWithError("zevpix-cli import failed");
          return;
        }
        refTotal += refSeconds;
        importTotal += seconds;
        elapsed.push_back(refSeconds / seconds);
        cpu.push_back(used > 0 ? refCpu / used : 0);
      }
    }
    state.SetIterationTime(importTotal - before);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["pairs"] = static_cast<double>(elapsed.size());
  state.counters["vs_reference_paired"] = median(elapsed);
  state.counters["vs_reference_cpu_paired"] = median(cpu);
  state.counters["vs_reference_total"] = importTotal > 0 ? refTotal / importTotal : 0;
}

// The import on N processors beside the same import pinned to one, in the
// same run: N is the processors allowed, at most 8 (ZEV_BENCH_CORES sets
// another). The two imports take turns over two rounds and the faster time
// of each is kept, so a drift of a shared machine's load favours neither.
// Reported: both rates, "cores", "speedup" (one-core time over N-core time)
// and its goal 0.75 x N. Files: the 200 JPEG photos (method jpeg) and the
// first 100 BMP files (method lzw).
void ImportOnCores(benchmark::State &state, const std::vector<std::string> &files, const char *method) {
  const std::vector<int> allowed = AllowedCpus();
  size_t n = std::min<size_t>(allowed.size(), 8);
  if (const char *c = std::getenv("ZEV_BENCH_CORES"); c && std::atoi(c) > 0)
    n = std::min<size_t>(allowed.size(), static_cast<size_t>(std::atoi(c)));
  if (n == 0) {
    state.SkipWithError("no processor allowed");
    return;
  }
  const std::vector<int> many(allowed.begin(), allowed.begin() + static_cast<std::ptrdiff_t>(n));
  const std::vector<int> one{allowed.front()};
  const std::string db = (Files().root / "cores.bif").string();
  std::vector<std::string> args{"import", db, "--method", method};
  args.insert(args.end(), files.begin(), files.end());
  auto timed = [&](const std::vector<int> &cpus) {
    fs::remove(db);
    std::ofstream(db).flush();
    const auto start = std::chrono::steady_clock::now();
    return RunCli(args, nullptr, cpus) == 0 ? Seconds(start) : -1.0;
  };
  double bestOne = 0, bestMany = 0;
  for (auto _ : state) {
    for (int round = 0; round < 2; ++round) {
      const double a = round == 0 ? timed(one) : timed(many);
      const double b = round == 0 ? timed(many) : timed(one);
      const double sOne = round == 0 ? a : b, sMany = round == 0 ? b : a;
      if (sOne < 0 || sMany < 0) {
        state.SkipWithError("zevpix-cli import failed");
        return;
      }
      bestOne = bestOne == 0 ? sOne : std::min(bestOne, sOne);
      bestMany = bestMany == 0 ? sMany : std::min(bestMany, sMany);
    }
    state.SetIterationTime(bestMany);
  }
  const double count = static_cast<double>(files.size());
  state.counters["cores"] = static_cast<double>(n);
  state.counters["one_core_pictures_per_s"] = count / bestOne;
  state.counters["pictures_per_s"] = count / bestMany;
  state.counters["speedup"] = bestOne / bestMany;
  state.counters["goal_speedup"] = 0.75 * static_cast<double>(n);
}

void BM_ImportJpegOnCores(benchmark::State &state) { ImportOnCores(state, Files().jpegs, "jpeg"); }

void BM_ImportBmpLzwOnCores(benchmark::State &state) {
  const auto &bmps = Files().bmps;
  const std::vector<std::string> first(bmps.begin(), bmps.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bmps.size(), 100)));
  ImportOnCores(state, first, "lzw");
}

// Opening and listing the database of both sets (400 entries at full size).
void BM_OpenAndList(benchmark::State &state) {
  const std::string db = (Files().root / "all.bif").string();
  if (!fs::exists(db)) {
    std::ofstream(db).flush();
    if (RunCli({"import", db, "--method", "jpeg", (Files().root / "jpeg").string()}) != 0 ||
        RunCli({"import", db, "--method", "lzw", (Files().root / "bmp").string()}) != 0) {
      state.SkipWithError("zevpix-cli import failed");
      return;
    }
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (RunCli({"list", db}) != 0) {
      state.SkipWithError("zevpix-cli list failed");
      return;
    }
    state.SetIterationTime(Seconds(start));
  }
  state.counters["entries"] = static_cast<double>(Files().jpegs.size() + Files().bmps.size());
  state.counters["goal_s"] = 0.2;
}

BENCHMARK(BM_JpegDecodeReference)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportJpeg)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lh5PackReference)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBmpLzw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLzwPaired)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportJpegOnCores)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBmpLzwOnCores)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndList)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
