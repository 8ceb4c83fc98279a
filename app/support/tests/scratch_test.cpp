// Scratch directory and numbered temporary names.
#include <zev/support/scratch.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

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
  // Wider permissions are narrowed.
  ::chmod((root / "s").c_str(), 0777);
  EXPECT_EQ(zev::ScratchDir(), dir);
  ASSERT_EQ(::lstat((root / "s").c_str(), &st), 0);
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

TEST_F(ScratchFixture, DirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs to hand a directory to another user";
  fs::create_directory(root / "s");
  ASSERT_EQ(::chown((root / "s").c_str(), 65534, 65534), 0);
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

// Runs `body` in a forked child that reports ScratchDir() through a pipe;
// the child ends with exit() (its exit handlers run) or, when `crash` is
// set, with _exit() as if it had been killed. The directory it got.
std::string DirOfChild(bool crash, void (*body)(const std::string &dir)) {
  int fds[2];
  if (::pipe(fds) != 0)
    return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string dir = zev::ScratchDir();
    if (!dir.empty())
      body(dir);
    if (::write(fds[1], dir.data(), dir.size()) < 0)
      ::_exit(2);
    ::close(fds[1]);
    if (crash)
      ::_exit(0);
    std::exit(0);
  }
  ::close(fds[1]);
  std::string dir;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    dir.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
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

}  // namespace
