// AR_COMPRESS on files: results, the files it leaves, yields and progress on
// the main thread, and packing inside cooperative threads that are ended at
// a yield.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "lh5pack/lh5pack.h"
#include "lh5pack/pack.h"
#include "lh5unpack/lh5unpack.h"
#include "taskthreads/taskthreads.h"
#include "zev/host.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint16_t> *gProgress = nullptr;
void recordProgress(uint16_t v) {
  if (gProgress)
    gProgress->push_back(v);
}

std::vector<uint8_t> textBytes(size_t size) {
  static const char *words[] = {"stored ", "picture ", "in ", "the ", "catalog ", "with ",
                                "a ",      "note ",    "and ", "its ", "thumbnail.\n"};
  std::vector<uint8_t> v;
  unsigned x = 12345;
  while (v.size() < size) {
    x = x * 1103515245u + 12345u;
    const char *w = words[(x >> 16) % 11];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(size);
  return v;
}

size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] auto &e : fs::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

size_t heapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

class ArCompress : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lh5pack-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    zev_set_message_box_hook(
        [](void *user, const char *text, const char *caption, unsigned) {
          static_cast<std::vector<std::string> *>(user)->push_back(std::string(caption) + ": " + text);
          return int{ZEV_IDOK};
        },
        &shown_);
  }
  void TearDown() override {
    zev_set_message_box_hook(nullptr, nullptr);
    gProgress = nullptr;
    fs::remove_all(dir_);
  }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }
  void write(const std::string &p, const std::vector<uint8_t> &bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> read(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  std::vector<std::string> shown_;
};

}  // namespace

TEST_F(ArCompress, PacksFilesThatExpandAgain) {
  auto noise = [](size_t size) {
    std::vector<uint8_t> r(size);
    unsigned x = 1;
    for (auto &b : r)
      b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    return r;
  };
  // Sources longer than the read-ahead of the file input, packed and (the
  // noise, which does not pack) stored after reading the source again.
  const std::vector<std::vector<uint8_t>> sources = {
      textBytes(300000), {}, std::vector<uint8_t>(70000, 0), noise(50000), noise(700001), textBytes(1 << 20)};
  for (const auto &data : sources) {
    const std::string src = path("AVs1.tmp");
    write(src, data);
    write(path("AVd2.tmp"), std::vector<uint8_t>(100, 7));  // replaced
    EXPECT_EQ(AR_COMPRESS(path("AVd2.tmp").c_str(), src.c_str(), "", nullptr, 1024, 1), 1);
    // The file holds exactly what the engine makes for the same name.
    EXPECT_EQ(read(path("AVd2.tmp")), lh5pack::packMemory(data, src));
    EXPECT_EQ(AR_DECOMPRESS(path("AVd2.tmp").c_str(), "x", path("AVx4.tmp").c_str()), 1);
    EXPECT_EQ(read(path("AVx4.tmp")), data);
    EXPECT_EQ(files(), (std::vector<std::string>{"AVd2.tmp", "AVs1.tmp", "AVx4.tmp"}));
  }
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ArCompress, AGivenMemberNameStandsForTheSource) {
  const std::vector<uint8_t> data = textBytes(200000);
  const std::string copy = path("AVs0101.tmp"), named = path("AVs0001.tmp");
  write(copy, data);
  EXPECT_EQ(AR_COMPRESS_AS(path("AVd2.tmp").c_str(), copy.c_str(), named.c_str(), nullptr, 1024, 1), 1);
  EXPECT_EQ(read(path("AVd2.tmp")), lh5pack::packMemory(data, named));
  // Without a name the source names itself, as with AR_COMPRESS.
  for (const char *none : {static_cast<const char *>(nullptr), ""}) {
    EXPECT_EQ(AR_COMPRESS_AS(path("AVd2.tmp").c_str(), copy.c_str(), none, nullptr, 1024, 1), 1);
    EXPECT_EQ(read(path("AVd2.tmp")), lh5pack::packMemory(data, copy));
  }
}

TEST_F(ArCompress, SourceOrTargetUnavailable) {
  // A source that cannot be opened: an empty packed file and result 1.
  write(path("out.lzh"), std::vector<uint8_t>(50, 1));
  EXPECT_EQ(AR_COMPRESS(path("out.lzh").c_str(), path("missing").c_str(), nullptr, nullptr, 1, 0), 1);
  EXPECT_TRUE(fs::exists(path("out.lzh")));
  EXPECT_EQ(fs::file_size(path("out.lzh")), 0u);
  fs::create_directories(path("adir"));
  EXPECT_EQ(AR_COMPRESS(path("out2.lzh").c_str(), path("adir").c_str(), nullptr, nullptr, 1, 0), 1);
  EXPECT_EQ(fs::file_size(path("out2.lzh")), 0u);

  // A packed file that cannot be created.
  write(path("src"), textBytes(1000));
  EXPECT_EQ(AR_COMPRESS(path("no/dir/out.lzh").c_str(), path("src").c_str(), "", nullptr, 1, 0), -1);
  EXPECT_EQ(AR_COMPRESS("", path("src").c_str(), "", nullptr, 1, 0), -1);
  EXPECT_EQ(AR_COMPRESS(nullptr, path("src").c_str(), "", nullptr, 1, 0), -1);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(files(), (std::vector<std::string>{"adir", "out.lzh", "out2.lzh", "src"}));
}

TEST_F(ArCompress, YieldsAndProgressOnTheMainThread) {
  // Outside a cooperative thread YIELDTHREAD returns at once, so the call
  // runs through, but its yields are still counted for progress.
  write(path("src"), textBytes(20000));
  struct Case {
    int16_t interval;
    uint16_t noYield;
    size_t updates;
  };
  const Case cases[] = {{1, 0, 20000 / 8}, {100, 0, 200 / 8}, {0, 0, 20000 / 8},
                        {-7, 0, 20000 / 8}, {1, 1, 0},          {0, 1, 0}};
  for (const Case &c : cases) {
    std::vector<uint16_t> progress;
    gProgress = &progress;
    EXPECT_EQ(AR_COMPRESS(path("out").c_str(), path("src").c_str(), "", &recordProgress,
                          c.interval, c.noYield),
              1);
    ASSERT_EQ(progress.size(), c.updates) << c.interval << "/" << c.noYield;
    for (size_t i = 0; i < progress.size(); ++i)
      ASSERT_EQ(progress[i], (i + 1) * 8);
  }
  // A null UpdateProc is simply not called.
  EXPECT_EQ(AR_COMPRESS(path("out").c_str(), path("src").c_str(), "", nullptr, 1, 0), 1);
}

TEST_F(ArCompress, OutOfMemoryLeavesNoPackedFile) {
  write(path("src"), textBytes(50000));
  write(path("out"), {1, 2, 3});
  lh5pack::Options o;
  o.allocate = [](size_t) -> void * { return nullptr; };
  struct Collect : lh5pack::Reporter {
    std::vector<std::string> texts;
    void message(std::string_view t) override { texts.emplace_back(t); }
  } report;
  bool ended = false;
  EXPECT_EQ(lh5pack::packFile(path("out").c_str(), path("src").c_str(), o, report, ended), -3);
  EXPECT_FALSE(ended);
  EXPECT_EQ(report.texts, std::vector<std::string>{"Out of memory."});
  EXPECT_EQ(files(), std::vector<std::string>{"src"});
}

namespace {

struct Job {
  std::string packed, source;
  int16_t interval = 512;
  int result = 99;
  std::vector<uint16_t> progress;
};
Job *gJob = nullptr;

void jobProgress(uint16_t v) {
  if (gJob)
    gJob->progress.push_back(v);
}

void packInThread(ThreadRecord *, uint16_t, uint16_t, uintptr_t param) {
  auto *job = reinterpret_cast<Job *>(param);
  gJob = job;
  job->result = AR_COMPRESS(job->packed.c_str(), job->source.c_str(), "", &jobProgress,
                            job->interval, 0);
}

}  // namespace

TEST_F(ArCompress, RunsToTheEndInsideAThread) {
  auto data = textBytes(200000);
  write(path("src"), data);
  Job job{path("out"), path("src")};
  ThreadRecord *t = CREATETHREAD(&packInThread, 16384, 0, 0, reinterpret_cast<uintptr_t>(&job));
  ASSERT_NE(t, nullptr);
  int steps = 0;
  while (EXECTHREAD(t) == TASKTHREADS_EXEC_YIELDED)
    ++steps;
  DISPOSETHREAD(&t);
  EXPECT_EQ(job.result, 1);
  EXPECT_EQ(steps, 200000 / 512);
  EXPECT_EQ(job.progress.size(), static_cast<size_t>(steps / 8));
  EXPECT_EQ(read(path("out")), lh5pack::packMemory(data, path("src")));
  gJob = nullptr;
}

TEST_F(ArCompress, InterleavedCallsKeepTheirOwnState) {
  auto a = textBytes(150000);
  auto b = std::vector<uint8_t>(a.rbegin(), a.rend());
  write(path("a"), a);
  write(path("b"), b);
  Job ja{path("a.lzh"), path("a"), 300};
  Job jb{path("b.lzh"), path("b"), 700};
  ThreadRecord *ta = CREATETHREAD(&packInThread, 16384, 0, 0, reinterpret_cast<uintptr_t>(&ja));
  ThreadRecord *tb = CREATETHREAD(&packInThread, 16384, 0, 0, reinterpret_cast<uintptr_t>(&jb));
  bool runA = true, runB = true;
  while (runA || runB) {
    if (runA)
      runA = EXECTHREAD(ta) == TASKTHREADS_EXEC_YIELDED;
    if (runB)
      runB = EXECTHREAD(tb) == TASKTHREADS_EXEC_YIELDED;
  }
  DISPOSETHREAD(&ta);
  DISPOSETHREAD(&tb);
  EXPECT_EQ(ja.result, 1);
  EXPECT_EQ(jb.result, 1);
  EXPECT_EQ(AR_DECOMPRESS(path("a.lzh").c_str(), "", path("a.out").c_str()), 1);
  EXPECT_EQ(AR_DECOMPRESS(path("b.lzh").c_str(), "", path("b.out").c_str()), 1);
  EXPECT_EQ(read(path("a.out")), a);
  EXPECT_EQ(read(path("b.out")), b);
  gJob = nullptr;
}

// Ending the thread at a yield, a hundred times by ENDTHREAD (the pending
// yield reports the end and the call tidies up before EXITTHREAD), then by
// DISPOSETHREAD (the pending yield unwinds the call). Descriptors and heap
// stay where they were and no packed or temporary file is left.
TEST_F(ArCompress, EndingTheThreadAtAYieldReleasesEverything) {
  write(path("src"), textBytes(400000));
  auto abortOnce = [&](int i, bool dispose) {
    Job job{path("out.lzh"), path("src")};
    ThreadRecord *t = CREATETHREAD(&packInThread, 16384, 0, 0, reinterpret_cast<uintptr_t>(&job));
    ASSERT_NE(t, nullptr);
    for (int k = 0; k <= i % 5; ++k)
      ASSERT_EQ(EXECTHREAD(t), TASKTHREADS_EXEC_YIELDED);
    if (dispose)
      DISPOSETHREAD(&t);
    else
      ENDTHREAD(&t);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(job.result, 99);  // AR_COMPRESS never returned
    gJob = nullptr;
  };
  abortOnce(0, false);  // first use of the thread machinery, outside the count
  abortOnce(1, true);
  const size_t fds = openDescriptors();
  const size_t heap = heapInUse();
  for (int i = 0; i < 100; ++i) {
    abortOnce(i, false);
    ASSERT_EQ(files(), std::vector<std::string>{"src"}) << i;
  }
  for (int i = 0; i < 20; ++i) {
    abortOnce(i, true);
    ASSERT_EQ(files(), std::vector<std::string>{"src"}) << i;
  }
  EXPECT_EQ(openDescriptors(), fds);
  // One call holds well over 400 kB; a leak per call would show at once.
  EXPECT_LT(heapInUse(), heap + 256 * 1024);
  EXPECT_TRUE(shown_.empty());
}
