// What a thread holds when it is ended: files and memory several frames deep
// are released however the thread ends; exceptions stay with their own flow
// of control; the stack is large and guarded.
#include "taskthreads/taskthreads.h"

#include "asan_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

class UniqueFd {
public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

int openFdCount() {
  int n = 0;
  if (DIR *d = ::opendir("/proc/self/fd")) {
    while (const dirent *e = ::readdir(d))
      if (e->d_name[0] != '.')
        ++n;
    ::closedir(d);
  }
  return n;
}

size_t heapInUse() { return mallinfo2().uordblks; }

// mallinfo2 counts chunks parked in the per-thread cache as in use, so it is
// exact only with that cache off (CTest runs this program so).
bool heapFigureIsExact() {
  const char *t = std::getenv("GLIBC_TUNABLES");
  return t && std::strstr(t, "glibc.malloc.tcache_count=0");
}

} // namespace

#if !defined(TASKTHREADS_ASAN)
// Bytes held through operator new, for an exact count whatever malloc caches.
namespace {
std::atomic<long long> gNewBytes{0};
// Kept out of line: inlined into a delete expression, the free() below would
// look to the compiler like a mismatch with the new expression.
[[gnu::noinline]] void *countedNew(std::size_t n) {
  void *p = std::malloc(n ? n : 1);
  if (p)
    gNewBytes += static_cast<long long>(malloc_usable_size(p));
  return p;
}
[[gnu::noinline]] void countedDelete(void *p) noexcept {
  if (p) {
    gNewBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
  }
}
} // namespace
void *operator new(std::size_t n) {
  if (void *p = countedNew(n))
    return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return countedNew(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return countedNew(n); }
void operator delete(void *p) noexcept { countedDelete(p); }
void operator delete[](void *p) noexcept { countedDelete(p); }
void operator delete(void *p, std::size_t) noexcept { countedDelete(p); }
void operator delete[](void *p, std::size_t) noexcept { countedDelete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { countedDelete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { countedDelete(p); }
namespace {
long long newBytesInUse() { return gNewBytes.load(); }
} // namespace
#else
namespace {
long long newBytesInUse() { return 0; } // the sanitizer's allocator keeps its own books
} // namespace
#endif

namespace {

// How the thread is ended, and by whom.
enum class EndBy {
  EndThreadAtYield,    // ENDTHREAD: the yield returns 1, the thread calls EXITTHREAD deep down
  ExitFromDeepInside,  // the thread calls EXITTHREAD itself, five frames down
  TerminateThenYield,  // TERMINATETHREAD, the thread ignores it and yields; then disposed
  DisposeSuspended,    // DISPOSETHREAD straight on a thread suspended at a yield
  EndThreadSwallowing, // ENDTHREAD, and a frame has a catch (...) that does not rethrow
};

struct Worker {
  EndBy mode;
  int depth = 5;
  int live = 0; // resources held right now
  bool reachedBottom = false;

  struct Held {
    Worker *w;
    UniqueFd fd{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    std::unique_ptr<char[]> block{new char[64 * 1024]};
    std::vector<std::string> strings{64, std::string(100, 'x')};
    explicit Held(Worker *w) : w(w) {
      ++w->live;
      std::memset(block.get(), 1, 64 * 1024);
    }
    ~Held() { --w->live; }
  };

  void bottom() {
    reachedBottom = true;
    if (mode == EndBy::ExitFromDeepInside) {
      EXITTHREAD();
      ADD_FAILURE() << "EXITTHREAD returned";
    }
    for (;;) {
      const uint16_t r = YIELDTHREAD();
      if (r == 1 && mode != EndBy::TerminateThenYield)
        EXITTHREAD();
    }
  }

  void descend(int level) {
    Held held(this);
    ASSERT_GE(held.fd.get(), 0);
    if (level == depth) {
      bottom();
    } else if (mode == EndBy::EndThreadSwallowing && level == 3) {
      try {
        descend(level + 1);
      } catch (...) {
        // Swallows the exit: the frames below are unwound already, and the
        // library delivers the exit again at the next yield.
      }
      for (;;)
        YIELDTHREAD();
    } else {
      descend(level + 1);
    }
  }

  static void proc(ThreadRecord *, uint16_t, uint16_t, uintptr_t p3) {
    reinterpret_cast<Worker *>(p3)->descend(1);
    EXITTHREAD();
  }
};

void runAndEnd(EndBy mode) {
  Worker w{mode};
  ThreadRecord *rec = STARTTHREAD(&Worker::proc, 16384, 0, 0, reinterpret_cast<uintptr_t>(&w));
  ASSERT_NE(rec, nullptr);
  EXECTASKTHREADS(0);
  ASSERT_TRUE(w.reachedBottom);
  switch (mode) {
  case EndBy::EndThreadAtYield:
  case EndBy::EndThreadSwallowing:
    EXPECT_EQ(w.live, 5);
    ENDTHREAD(&rec);
    break;
  case EndBy::ExitFromDeepInside:
    EXPECT_EQ(GETNUMTHREADS(), 0); // it ended in its first step
    DISPOSETHREAD(&rec);
    break;
  case EndBy::TerminateThenYield:
    TERMINATETHREAD(rec);
    EXPECT_EQ(ISTHREADFINISHED(rec), 1);
    EXPECT_EQ(w.live, 5);
    REMOVETHREAD(rec);
    DISPOSETHREAD(&rec);
    break;
  case EndBy::DisposeSuspended:
    REMOVETHREAD(rec);
    DISPOSETHREAD(&rec);
    break;
  }
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(w.live, 0);
  EXPECT_EQ(GETNUMTHREADS(), 0);
}

class EndedThreadLeavesNothing : public ::testing::TestWithParam<EndBy> {};

TEST_P(EndedThreadLeavesNothing, HundredTimes) {
  runAndEnd(GetParam()); // warm up lazily allocated runtime state
  const int fds = openFdCount();
  const size_t heap = heapInUse();
  const long long newBytes = newBytesInUse();
  for (int i = 0; i < 100; ++i) {
    runAndEnd(GetParam());
    if (HasFailure())
      return;
  }
  EXPECT_EQ(openFdCount(), fds);
  EXPECT_EQ(newBytesInUse(), newBytes);
  if (heapFigureIsExact()) {
    EXPECT_EQ(heapInUse(), heap);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EndedThreadLeavesNothing,
                         ::testing::Values(EndBy::EndThreadAtYield, EndBy::ExitFromDeepInside,
                                           EndBy::TerminateThenYield, EndBy::DisposeSuspended,
                                           EndBy::EndThreadSwallowing));

TEST(Exceptions, CodeThatAlwaysSwallowsTheExitIsStillEnded) {
  struct Swallower {
    int catches = 0;
    static void proc(ThreadRecord *, uint16_t, uint16_t, uintptr_t p3) {
      auto *s = reinterpret_cast<Swallower *>(p3);
      for (;;) {
        try {
          if (YIELDTHREAD() == 1)
            EXITTHREAD();
        } catch (...) {
          ++s->catches;
        }
      }
    }
  };
  struct Case {
    const char *name;
    bool terminate;
  };
  for (Case c : {Case{"ENDTHREAD", true}, Case{"DISPOSETHREAD", false}}) {
    Swallower s;
    ThreadRecord *rec = CREATETHREAD(&Swallower::proc, 0, 0, 0, reinterpret_cast<uintptr_t>(&s));
    EXPECT_EQ(EXECTHREAD(rec), 2);
    if (c.terminate) {
      TERMINATETHREAD(rec);
      EXPECT_EQ(ISTHREADFINISHED(rec), 1) << c.name;
    }
    DISPOSETHREAD(&rec); // returns: the thread is given up on, not waited for
    EXPECT_EQ(rec, nullptr);
    EXPECT_GE(s.catches, 2) << c.name;
    EXPECT_LE(s.catches, 16) << c.name;
  }
}

TEST(Exceptions, EscapingExceptionEndsOnlyTheThread) {
  struct Thrower {
    static void proc(ThreadRecord *, uint16_t, uint16_t, uintptr_t) {
      YIELDTHREAD();
      throw std::runtime_error("boom");
    }
  };
  ThreadRecord *rec = CREATETHREAD(&Thrower::proc, 0, 0, 0, 0);
  EXPECT_EQ(EXECTHREAD(rec), 2);
  EXPECT_EQ(EXECTHREAD(rec), 1);
  EXPECT_EQ(ISTHREADFINISHED(rec), 1);
  DISPOSETHREAD(&rec);
}

// Each flow of control keeps its own caught and in-flight exceptions across
// switches.
struct CatchKeeper {
  std::string seen;
  static void proc(ThreadRecord *, uint16_t, uint16_t, uintptr_t p3) {
    auto *k = reinterpret_cast<CatchKeeper *>(p3);
    try {
      try {
        throw std::runtime_error("thread");
      } catch (const std::exception &) {
        YIELDTHREAD(); // suspended inside a handler
        k->seen += std::uncaught_exceptions() == 0 ? "u0 " : "u? ";
        throw; // must rethrow the thread's own exception
      }
    } catch (const std::exception &e) {
      k->seen += e.what();
    }
    EXITTHREAD();
  }
};

TEST(Exceptions, HandlersAcrossSwitchesStayApart) {
  CatchKeeper k;
  ThreadRecord *rec = CREATETHREAD(&CatchKeeper::proc, 0, 0, 0, reinterpret_cast<uintptr_t>(&k));
  EXPECT_EQ(EXECTHREAD(rec), 2);
  try {
    throw std::logic_error("main");
  } catch (const std::exception &outer) {
    EXPECT_EQ(EXECTHREAD(rec), 1); // the thread ends its handler while ours is open
    EXPECT_STREQ(outer.what(), "main");
    try {
      throw;
    } catch (const std::logic_error &again) {
      EXPECT_STREQ(again.what(), "main");
    }
  }
  EXPECT_EQ(k.seen, "u0 thread");
  DISPOSETHREAD(&rec);
}

TEST(Exceptions, DestructorsMayYieldAndExitWhileUnwinding) {
  struct Tidy {
    std::vector<uint16_t> *results;
    ~Tidy() {
      results->push_back(YIELDTHREAD()); // returns 1 at once during the unwinding
      EXITTHREAD();                      // returns at once
      results->push_back(99);
    }
  };
  struct Proc {
    static void proc(ThreadRecord *, uint16_t, uint16_t, uintptr_t p3) {
      Tidy tidy{reinterpret_cast<std::vector<uint16_t> *>(p3)};
      YIELDTHREAD();
      EXITTHREAD();
    }
  };
  std::vector<uint16_t> results;
  ThreadRecord *rec = CREATETHREAD(&Proc::proc, 0, 0, 0, reinterpret_cast<uintptr_t>(&results));
  EXPECT_EQ(EXECTHREAD(rec), 2);
  EXPECT_EQ(EXECTHREAD(rec), 1);
  EXPECT_EQ(results, (std::vector<uint16_t>{1, 99}));
  DISPOSETHREAD(&rec);
}

// Recursion with a sizeable frame; `volatile` keeps the frames real.
int recurse(int levels) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(levels);
  if (levels == 0)
    return frame[0];
  return recurse(levels - 1) + frame[0];
}

struct DeepCall {
  int levels;
  int result = -1;
  static void proc(ThreadRecord *, uint16_t, uint16_t, uintptr_t p3) {
    auto *d = reinterpret_cast<DeepCall *>(p3);
    d->result = recurse(d->levels);
    EXITTHREAD();
  }
};

TEST(Stack, HoldsDeepLibraryCallsWhateverTheRecordSays) {
  // About 600 KiB of frames on a thread whose record asks for 512 bytes.
  DeepCall d{150};
  ThreadRecord *rec = CREATETHREAD(&DeepCall::proc, 512, 0, 0, reinterpret_cast<uintptr_t>(&d));
  EXPECT_EQ(EXECTHREAD(rec), 1);
  int expected = 0;
  for (int i = 0; i <= 150; ++i)
    expected += static_cast<char>(i);
  EXPECT_EQ(d.result, expected);
  DISPOSETHREAD(&rec);
}

void overflowTheStack() {
  DeepCall d{1 << 20}; // far more than any thread stack
  ThreadRecord *rec = CREATETHREAD(&DeepCall::proc, 16384, 0, 0, reinterpret_cast<uintptr_t>(&d));
  EXECTHREAD(rec);
  std::_Exit(0); // not reached when the guard page does its job
}

TEST(StackDeathTest, OverflowHitsTheGuardPage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(TASKTHREADS_ASAN)
  EXPECT_DEATH(overflowTheStack(), "stack-overflow|SEGV");
#else
  EXPECT_EXIT(overflowTheStack(), ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

#if !defined(TASKTHREADS_ASAN) // the sanitizer needs an unlimited address space
size_t addressSpaceInUse() {
  std::FILE *f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f) {
    if (std::fscanf(f, "%lu", &pages) != 1)
      pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(CreateDeathTest, NoStackMemoryMeansNullAndNothingLeft) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process whose address space cannot grow by a thread stack.
  EXPECT_EXIT(
      {
        std::vector<ThreadRecord *> warm(1); // allocations below fit in the heap
        const rlimit saved = [] {
          rlimit r{};
          ::getrlimit(RLIMIT_AS, &r);
          return r;
        }();
        rlimit tight = saved;
        tight.rlim_cur = addressSpaceInUse() + 256 * 1024;
        ::setrlimit(RLIMIT_AS, &tight);
        tt::CountingThread t(1);
        ThreadRecord *none = CREATETHREAD(&tt::CountingThread::proc, 0, 0, 0, t.param());
        ThreadRecord *notStarted = STARTTHREAD(&tt::CountingThread::proc, 0, 0, 0, t.param());
        const uint16_t listed = GETNUMTHREADS();
        ::setrlimit(RLIMIT_AS, &saved);
        ThreadRecord *rec = CREATETHREAD(&tt::CountingThread::proc, 0, 0, 0, t.param());
        const bool ok = none == nullptr && notStarted == nullptr && listed == 0 && rec != nullptr &&
                        EXECTHREAD(rec) == 2;
        DISPOSETHREAD(&rec);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

} // namespace
