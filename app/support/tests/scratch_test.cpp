// Scratch directory and numbered temporary names.
#include <zev/support/scratch.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;

namespace {

struct ScratchFixture : ::testing::Test {
  fs::path root;
  void SetUp() override {
    char tmpl[] = "/tmp/zevscratchXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    ::setenv("ZEVPIX_SCRATCH_DIR", (root / "s").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZEVPIX_SCRATCH_DIR");
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

TEST_F(ScratchFixture, DirectoryIsMadePrivate) {
  const std::string dir = zev::ScratchDir();
  ASSERT_EQ(dir, (root / "s").string() + "/");
  struct stat st {};
  ASSERT_EQ(::lstat((root / "s").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(zev::ScratchPath("RezPack.~rz"), dir + "RezPack.~rz");
  for (const char *bad : {"", ".", "..", "../x", "a/b"})
    EXPECT_EQ(zev::ScratchPath(bad), "") << bad;
}

TEST_F(ScratchFixture, SymlinkOrFileIsRefused) {
  fs::create_directory(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "s");
  EXPECT_EQ(zev::ScratchDir(), "");
  EXPECT_EQ(zev::TempFileName("AVs", 1), "");
  EXPECT_EQ(zev::TempFileName("AVs", 0), "");
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
  fs::remove(root / "s");
  std::FILE *f = std::fopen((root / "s").c_str(), "w");
  std::fclose(f);
  EXPECT_EQ(zev::ScratchDir(), "");
}

// An existing directory is never changed. One that others may write to (a
// shared /tmp, a group folder, a widened one) gets the scratch files in a
// private folder made inside it; one only its owner may write to is used as
// it is. A private folder's name taken by something else refuses.
TEST_F(ScratchFixture, SharedDirectoryIsNeverChanged) {
  const std::string inner = "zevpix-" + std::to_string(::geteuid());
  const struct {
    mode_t mode;
    bool inside;
  } cases[] = {{01777, true}, {0777, true}, {0770, true}, {0730, true}, {0702, true},
               {0755, false}, {0711, false}, {0700, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path shared = root / ("shared" + std::to_string(c.mode));
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
    ::setenv("ZEVPIX_SCRATCH_DIR", shared.c_str(), 1);
    const fs::path used = c.inside ? shared / inner : shared;
    EXPECT_EQ(zev::ScratchDir(), used.string() + "/");
    struct stat st {};
    ASSERT_EQ(::lstat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.inside) {
      ASSERT_EQ(::lstat(used.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    } else {
      EXPECT_FALSE(fs::exists(shared / inner));
    }
    EXPECT_TRUE(zev::TempFileName("ICO", 1).rfind(used.string() + "/", 0) == 0);
  }

  // The private folder's name taken by something that is not private.
  const fs::path shared = root / "taken";
  fs::create_directories(shared / "elsewhere");
  ::chmod(shared.c_str(), 01777);
  ::setenv("ZEVPIX_SCRATCH_DIR", shared.c_str(), 1);
  fs::create_directory_symlink(shared / "elsewhere", shared / inner);
  EXPECT_EQ(zev::ScratchDir(), "");
  fs::remove(shared / inner);
  fs::create_directory(shared / inner);
  ::chmod((shared / inner).c_str(), 0777);
  EXPECT_EQ(zev::ScratchDir(), "");
  EXPECT_EQ(zev::TempFileName("AVs", 0), "");
  struct stat st {};
  ASSERT_EQ(::lstat((shared / inner).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);
  EXPECT_TRUE(fs::is_empty(shared / inner));
  EXPECT_TRUE(fs::is_empty(shared / "elsewhere"));
}

// Every scratch file is made afresh: a link planted under its name is
// replaced, and what it pointed at stays as it was.
TEST_F(ScratchFixture, ScratchFilesNeverFollowLinks) {
  const fs::path victim = root / "victim";
  std::FILE *f = std::fopen(victim.c_str(), "w");
  std::fputs("keep", f);
  std::fclose(f);
  for (const std::string &path : {zev::TempFileName("ICO", 1), zev::TempFileName("AVx", 4),
                                  zev::ScratchPath("Paste.ole")}) {
    SCOPED_TRACE(path);
    fs::create_symlink(victim, path);
    const int fd = zev::CreateScratchFile(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(fs::file_size(path), 3u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A stale regular file is replaced as well.
    const int again = zev::CreateScratchFile(path);
    ASSERT_GE(again, 0);
    ::close(again);
    EXPECT_EQ(fs::file_size(path), 0u);
  }
  EXPECT_EQ(fs::file_size(victim), 4u);
  EXPECT_EQ(zev::CreateScratchFile(""), -1);
}

TEST_F(ScratchFixture, DirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs to hand a directory to another user";
  fs::create_directory(root / "s");
  ::chmod((root / "s").c_str(), 0700);
  ASSERT_EQ(::chown((root / "s").c_str(), 65534, 65534), 0);
  // Left as it is: a private folder of this user inside it, where it may
  // write there, is used instead.
  const fs::path inner = root / "s" / ("zevpix-" + std::to_string(::geteuid()));
  EXPECT_EQ(zev::ScratchDir(), inner.string() + "/");
  struct stat st {};
  ASSERT_EQ(::lstat((root / "s").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Handed to the other user as well, it is refused.
  ASSERT_EQ(::chown(inner.c_str(), 65534, 65534), 0);
  EXPECT_EQ(zev::ScratchDir(), "");
  EXPECT_EQ(zev::TempFileName("JPG", 0), "");
}

TEST_F(ScratchFixture, DefaultLocationUnderTheCacheDirectory) {
  ::unsetenv("ZEVPIX_SCRATCH_DIR");
  const char *oldCache = std::getenv("XDG_CACHE_HOME");
  const std::string saved = oldCache ? oldCache : "";
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  EXPECT_EQ(zev::ScratchDir(), (root / "cache" / "zevpix" / "scratch").string() + "/");
  struct stat st {};
  ASSERT_EQ(::stat((root / "cache" / "zevpix").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (oldCache)
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(ScratchFixture, NumberedNamesAreStableAndCreateNothing) {
  std::set<std::string> names;
  for (std::string_view prefix : zev::kScratchPrefixes) {
    for (unsigned number : {1u, 2u, 3u, 4u, 5u}) {
      const std::string a = zev::TempFileName(prefix, number);
      ASSERT_FALSE(a.empty());
      EXPECT_EQ(zev::TempFileName(prefix, number), a);
      EXPECT_FALSE(fs::exists(a));
      EXPECT_TRUE(names.insert(a).second) << a;  // distinct per (prefix, number)
      EXPECT_EQ(a.rfind(zev::ScratchDir(), 0), 0u);
    }
  }
  EXPECT_EQ(fs::path(zev::TempFileName("AVx", 4)).filename(), "~AVx0004.tmp");
  EXPECT_EQ(zev::TempFileName("AVx", 0x10004), zev::TempFileName("AVx", 4));
  for (const char *bad : {"", "ABCD", "A/", "..", "a b", "\xC3\xA9"})
    EXPECT_EQ(zev::TempFileName(bad, 1), "") << bad;
}

TEST_F(ScratchFixture, NumberZeroCreatesFreshUniqueFiles) {
  std::set<std::string> made;
  for (int i = 0; i < 50; ++i) {
    const std::string p = zev::TempFileName("ICO", 0);
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(fs::is_regular_file(p));
    EXPECT_EQ(fs::file_size(p), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(made.insert(p).second);
    EXPECT_NE(p, zev::TempFileName("ICO", 1));
  }
  for (const auto &p : made)
    fs::remove(p);
}

TEST_F(ScratchFixture, RemoveHelpers) {
  const std::string avx = zev::TempFileName("AVx", 4), wvx = zev::TempFileName("WVx", 1),
                    keep = zev::TempFileName("MET", 1);
  for (const auto &p : {avx, wvx, keep})
    std::fclose(std::fopen(p.c_str(), "w"));
  zev::RemoveCatalogScratch();
  EXPECT_FALSE(fs::exists(avx));
  EXPECT_FALSE(fs::exists(wvx));
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_TRUE(zev::RemoveTempFile("MET", 1));
  EXPECT_FALSE(fs::exists(keep));
  EXPECT_TRUE(zev::RemoveTempFile("MET", 1));  // already gone
  EXPECT_FALSE(zev::RemoveTempFile("MET", 0));
  zev::RemoveCatalogScratch();  // nothing there: fine
}

// How a forked child ends once it has reported its directory: with exit()
// (its exit handlers run), with _exit() as if it had been killed, or not
// at all (it waits to be killed).
enum class Ending { Exit, Crash, Live };

// Runs `body` in a forked child that reports ScratchDir() through a pipe.
// The child's id and the directory it got.
std::pair<pid_t, std::string> StartChild(Ending ending, void (*body)(const std::string &dir)) {
  int fds[2];
  if (::pipe(fds) != 0)
    return {-1, {}};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string dir = zev::ScratchDir();
    if (!dir.empty())
      body(dir);
    if (::write(fds[1], dir.data(), dir.size()) < 0)
      ::_exit(2);
    ::close(fds[1]);
    if (ending == Ending::Crash)
      ::_exit(0);
    while (ending == Ending::Live)
      ::pause();
    std::exit(0);
  }
  ::close(fds[1]);
  std::string dir;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    dir.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  return {pid, dir};
}

// The directory of a child that has ended (normally, or as if killed).
std::string DirOfChild(bool crash, void (*body)(const std::string &dir)) {
  const auto [pid, dir] = StartChild(crash ? Ending::Crash : Ending::Exit, body);
  int status = 0;
  if (pid > 0)
    ::waitpid(pid, &status, 0);
  return dir;
}

void Touch(const std::string &path) { std::fclose(std::fopen(path.c_str(), "w")); }

// Two processes must never share the numbered names: while this process
// holds the scratch directory, another one works in a private directory of
// its own inside it, gone when it exits; one left by a process that died is
// cleared of its scratch files (a kept backup stays) at the next claim.
TEST_F(ScratchFixture, ConcurrentProcessesGetSeparateDirectories) {
  const std::string own = zev::ScratchDir();
  ASSERT_EQ(own, (root / "s").string() + "/");

  const std::string clean = DirOfChild(false, [](const std::string &dir) {
    Touch(zev::TempFileName("AVs", 1));
    Touch(dir + ".lh5pack-1-0.tmp");
  });
  ASSERT_EQ(clean.rfind(own + "run-", 0), 0u) << clean;
  EXPECT_FALSE(fs::exists(clean));

  const std::string crashed = DirOfChild(true, [](const std::string &dir) {
    Touch(zev::TempFileName("AVs", 1));
    Touch(zev::TempFileName("ICO", 0));
    Touch(dir + "RezPack.~bk");
  });
  ASSERT_EQ(crashed.rfind(own + "run-", 0), 0u) << crashed;
  ASSERT_NE(crashed, clean);
  struct stat st {};
  ASSERT_EQ(::lstat(crashed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(crashed + "~AVs0001.tmp"));

  // Claiming the directory again sweeps what the dead process left.
  ::setenv("ZEVPIX_SCRATCH_DIR", (root / "t").c_str(), 1);
  EXPECT_EQ(zev::ScratchDir(), (root / "t").string() + "/");
  ::setenv("ZEVPIX_SCRATCH_DIR", (root / "s").c_str(), 1);
  EXPECT_EQ(zev::ScratchDir(), own);
  std::set<std::string> left;
  for (const auto &e : fs::directory_iterator(crashed))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"RezPack.~bk"});

  // With the directory free again, the next process uses it directly.
  ::setenv("ZEVPIX_SCRATCH_DIR", (root / "t").c_str(), 1);
  ASSERT_EQ(zev::ScratchDir(), (root / "t").string() + "/");
  ::setenv("ZEVPIX_SCRATCH_DIR", (root / "s").c_str(), 1);
  EXPECT_EQ(DirOfChild(false, [](const std::string &) {}), own);
}

// A child that claims the scratch directory, runs `body` there and lives
// until it is killed.
struct LiveChild {
  pid_t pid = -1;
  std::string dir;
  explicit LiveChild(void (*body)(const std::string &dir)) {
    std::tie(pid, dir) = StartChild(Ending::Live, body);
  }
  void Kill() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    pid = -1;
  }
  ~LiveChild() { Kill(); }
};

// One of every family of scratch names a process leaves while it works:
// numbered and random names, the packer's and the save bridge's temporary
// files, the copies writers make before renaming; and a file of the user's.
const char *const kLeftBehind[] = {"~AVs0001.tmp", "~ICO_1A2B3C4D.tmp", "~MET0001.tmp.Ab12Cd",
                                   ".lh5pack-4242-0.tmp", ".~AVd0002.tmp.zevsave-0badf00d",
                                   ".~AVd0002.tmp.X1y2Z3", ".zevcopy-Q1w2E3"};

void LeaveScratchFiles(const std::string &dir) {
  for (const char *name : kLeftBehind)
    Touch(dir + name);
  Touch(dir + "RezPack.~bk");
}

std::set<std::string> Names(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// The scratch files of a process that was killed are removed by the next
// process that claims the directory, whether the dead one worked in the
// directory itself or in a run directory inside it; those of a process
// that still runs are never touched.
TEST_F(ScratchFixture, ScratchFilesOfKilledProcessesAreSwept) {
  const std::string shared = (root / "k").string() + "/";
  ::setenv("ZEVPIX_SCRATCH_DIR", (root / "k").c_str(), 1);
  std::set<std::string> all{"RezPack.~bk"};
  for (const char *name : kLeftBehind)
    all.insert(name);

  LiveChild first(LeaveScratchFiles);
  ASSERT_EQ(first.dir, shared);
  LiveChild second(LeaveScratchFiles);
  ASSERT_EQ(second.dir.rfind(shared + "run-", 0), 0u) << second.dir;

  // This process comes while both run: it gets a directory of its own and
  // sweeps nothing of theirs.
  const std::string own = zev::ScratchDir();
  ASSERT_EQ(own.rfind(shared + "run-", 0), 0u) << own;
  ASSERT_NE(own, second.dir);
  std::set<std::string> inShared = Names(shared);
  for (const std::string &name : all)
    EXPECT_TRUE(inShared.count(name)) << name;
  std::set<std::string> inSecond = Names(second.dir);
  for (const std::string &name : all)
    EXPECT_TRUE(inSecond.count(name)) << name;

  // Both killed; the next claim sweeps what they left.
  first.Kill();
  second.Kill();
  ::setenv("ZEVPIX_SCRATCH_DIR", (root / "other").c_str(), 1);
  ASSERT_FALSE(zev::ScratchDir().empty());
  ::setenv("ZEVPIX_SCRATCH_DIR", (root / "k").c_str(), 1);
  EXPECT_EQ(zev::ScratchDir(), shared);
  inShared = Names(shared);
  for (const char *name : kLeftBehind)
    EXPECT_FALSE(inShared.count(name)) << name;
  EXPECT_TRUE(inShared.count("RezPack.~bk"));
  EXPECT_TRUE(inShared.count(".lock"));
  EXPECT_EQ(Names(second.dir), std::set<std::string>{"RezPack.~bk"});
  EXPECT_FALSE(fs::exists(own));  // this process's own run directory went when it moved on
}

}  // namespace

namespace {

// A process killed while it set up its run directory leaves the staging
// folder; the next claim removes it once its process is gone, and never
// one whose process still runs.
TEST_F(ScratchFixture, StagingFoldersOfKilledClaimsAreSwept) {
  const fs::path shared = root / "staging";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::owner_all, fs::perm_options::replace);
  const pid_t ended = ::fork();
  if (ended == 0)
    ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const fs::path dead = shared / (".new-" + std::to_string(ended) + "-0000ABCD");
  const fs::path alive = shared / (".new-" + std::to_string(::getpid()) + "-00000001");
  for (const auto &dir : {dead, alive}) {
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    Touch((dir / ".lock").string());
  }
  ::setenv("ZEVPIX_SCRATCH_DIR", shared.c_str(), 1);
  ASSERT_EQ(zev::ScratchDir(), shared.string() + "/");
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(alive));
}

}  // namespace
