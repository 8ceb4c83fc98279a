// File routines: copy with result codes, existence, same file, delete,
// descriptor counts, large-block transfers.
#include <zev/support/file_routines.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exercises the file routines on real files, using a fresh directory under /tmp that the fixture
// makes before a test and removes after it. The fixture turns bare names into full paths and moves
// whole files as bytes, so a test can compare contents exactly; its aliases give the copy, file
// and block tests separate suite names. Checks that need a lowered resource limit run in a forked
// child, which reports through its exit status. The descriptor tests need no directory and compare
// counts taken before and after opening files.
struct TempDir : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array, and dir is taken from
    // it only afterwards.
    char tmpl[] = "/tmp/zevfileXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // Owner access comes back first so that the tree can be removed. The error_code forms keep a
    // failed cleanup from throwing.
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  std::string path(const std::string &name) const { return (dir / name).string(); }
  void write(const std::string &name, const std::string &bytes) const {
    // The temporary stream is flushed and closed at the end of this statement, so the bytes are on
    // file before the next call. Old contents are truncated.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    // The empty braces become the end-of-stream iterator. A file that cannot be opened reads as an
    // empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Repeatable test bytes: 7, 138, then 269 & 0xFF = 13. The odd factor makes all 256 byte values
// occur before the sequence repeats.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

using CopyFileTest = TempDir;

TEST_F(CopyFileTest, CopiesWithTimeStampAndModeForBufferSizes) {
  // Nothing to read, a single byte, one less than the middle buffer, exactly the largest buffer,
  // and many rounds: 100000 bytes fill a 1024-byte buffer 97 times and leave 672.
  for (size_t size : {size_t{0}, size_t{1}, size_t{1023}, size_t{4096}, size_t{100000}}) {
    SCOPED_TRACE(size);
    const std::string data = pattern(size);
    write("src", data);
    ::chmod(path("src").c_str(), 0750);
    // The first entry is the access time, the second the modification time checked below. It is
    // set after the write, which would otherwise replace it, and its nanoseconds expose a copy
    // that keeps whole seconds only.
    struct timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("src").c_str(), times, 0), 0);
    // These 45 bytes outlast the copies of size 0 and 1, so a target that is not cut to length
    // shows a stale tail.
    write("dst", "old contents that are longer than some copies");
    for (size_t bufSize : {size_t{1}, size_t{1024}, size_t{4096}}) {
      std::vector<char> buffer(bufSize);
      ASSERT_EQ(zev::CopyFile(path("src"), path("dst"), buffer.data(), buffer.size()), zev::kCopyOk);
      EXPECT_EQ(read("dst"), data);
      struct stat st {};
      ASSERT_EQ(::stat(path("dst").c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
      EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
      // The execute bits in 0750 are not there on a plainly created file, so the mode must come
      // from the source.
      EXPECT_EQ(st.st_mode & 0777, 0750u);
    }
  }
  // No leftovers beside the target.
  for (const auto &entry : fs::directory_iterator(dir))
    EXPECT_TRUE(entry.path().filename() == "src" || entry.path().filename() == "dst") << entry.path();
  // A null buffer uses an internal one.
  EXPECT_EQ(zev::CopyFile(path("src"), path("dst2"), nullptr, 0), zev::kCopyOk);
  // src still holds the 100000 bytes of the last round.
  EXPECT_EQ(read("dst2"), read("src"));
}

TEST_F(CopyFileTest, FailureCodes) {
  write("src", "data");
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / "locked");
  char buffer[16];
  // Each row breaks one side only: trouble with the source gives kCopySourceOpen, trouble with the
  // target kCopyTargetCreate.
  struct Case {
    std::string source, target;
    int16_t code;
  } cases[] = {
      {path("missing"), path("t1"), zev::kCopySourceOpen},
      {path("sub"), path("t2"), zev::kCopySourceOpen},                 // a directory
      {"", path("t3"), zev::kCopySourceOpen},
      {path("src"), path("nodir/t4"), zev::kCopyTargetCreate},
      {path("src"), path("sub"), zev::kCopyTargetCreate},              // target is a directory
      {path("src"), path("src"), zev::kCopyTargetCreate},              // onto itself
      {path("src"), path("./src"), zev::kCopyTargetCreate},
      {path("src"), "", zev::kCopyTargetCreate},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    EXPECT_EQ(zev::CopyFile(c.source, c.target, buffer, sizeof buffer), c.code);
  }
  EXPECT_EQ(read("src"), "data");  // the self-copy did not truncate it
  // Root passes permission checks, so the locked directory proves something only for an ordinary
  // user.
  if (::geteuid() != 0) {
    ::chmod(path("locked").c_str(), 0500);
    EXPECT_EQ(zev::CopyFile(path("src"), path("locked/t"), buffer, sizeof buffer), zev::kCopyTargetCreate);
  }
  // The source is closed again after a failed create.
  const int before = zev::OpenHandles(true);
  zev::CopyFile(path("src"), path("nodir/t"), buffer, sizeof buffer);
  EXPECT_EQ(zev::OpenHandles(true), before);
}

TEST_F(CopyFileTest, ReadErrorRemovesPartialTargetAndKeepsOldOne) {
  // /proc/self/mem is a regular file whose read at offset 0 fails (EIO).
  struct stat st {};
  if (::stat("/proc/self/mem", &st) != 0 || !S_ISREG(st.st_mode))
    GTEST_SKIP() << "no /proc/self/mem";
  char buffer[64];
  write("dst", "previous");
  EXPECT_EQ(zev::CopyFile("/proc/self/mem", path("dst"), buffer, sizeof buffer), zev::kCopyRead);
  EXPECT_EQ(read("dst"), "previous");
  // With no earlier target, a failed read must not leave even an empty file behind.
  EXPECT_EQ(zev::CopyFile("/proc/self/mem", path("new"), buffer, sizeof buffer), zev::kCopyRead);
  EXPECT_FALSE(fs::exists(path("new")));
  for (const auto &entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "dst");
}

TEST_F(CopyFileTest, WriteErrorRemovesPartialTarget) {
  // A file size limit makes the write fail part-way.
  write("src", pattern(20000));
  // The lowered limit would stay with the whole test process, so a child takes it.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 8192 bytes hold two full buffers of the 20000-byte source, so the limit is met mid-copy.
    // With SIGXFSZ ignored, write returns an error where the signal would end the child.
    struct rlimit lim = {8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    char buffer[4096];
    const int16_t code = zev::CopyFile(path("src"), path("dst"), buffer, sizeof buffer);
    const bool gone = !fs::exists(path("dst"));
    // Status 0 needs the right code, no target and no stray file; otherwise it is 10 plus the
    // code, nonzero even for a copy that reported success. _exit keeps the child from running the
    // parent's teardown.
    bool clean = true;
    for (const auto &entry : fs::directory_iterator(dir))
      clean = clean && entry.path().filename() == "src";
    ::_exit(code == zev::kCopyWrite && gone && clean ? 0 : 10 + code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

using FileTests = TempDir;

TEST_F(FileTests, ExistsUsableSameDelete) {
  write("a", "x");
  write("b", "x");
  fs::create_directory(dir / "d");
  fs::create_symlink(dir / "a", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_hard_link(dir / "a", dir / "hard");
  // exists is true for a regular file, usable for a directory, and links count as what they lead
  // to. A dangling link is therefore neither.
  struct Exists {
    std::string path;
    bool exists, usable;
  } exists[] = {{path("a"), true, false},       {path("d"), false, true},
                {path("link"), true, false},    {path("dangling"), false, false},
                {path("missing"), false, false}, {"", false, false},
                {dir.string(), false, true}};
  for (const Exists &c : exists) {
    EXPECT_EQ(zev::FileExists(c.path), c.exists) << c.path;
    EXPECT_EQ(zev::DirectoryUsable(c.path), c.usable) << c.path;
  }
  const std::string cwd = fs::current_path().string();
  EXPECT_TRUE(zev::DirectoryUsable(path("d")));
  EXPECT_EQ(fs::current_path().string(), cwd);  // not changed

  // error becomes 1 only when the first name cannot be found; a bad second name just means "not
  // the same".
  struct Same {
    std::string a, b;
    bool same;
    int error;
  } same[] = {
      {path("a"), path("a"), true, 0},
      {path("a"), dir.string() + "/./d/../a", true, 0},
      {path("a"), path("link"), true, 0},
      {path("a"), path("hard"), true, 0},
      {path("a"), path("b"), false, 0},  // equal attributes, different files
      {path("missing"), path("a"), false, 1},
      {path("a"), path("missing"), false, 0},
      {path("a"), path("a/x"), false, 0},
  };
  for (const Same &c : same) {
    // No row expects -1, so a call that leaves error unset is noticed.
    int error = -1;
    EXPECT_EQ(zev::SameFile(c.a, c.b, error), c.same) << c.a << " " << c.b;
    EXPECT_EQ(error, c.error) << c.a << " " << c.b;
  }
  // Relative and absolute names of one file.
  {
    // The current directory belongs to the whole process, so it is put back before later checks
    // run.
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    int error = 0;
    EXPECT_TRUE(zev::SameFile("a", path("a"), error));
    fs::current_path(old);
  }

  EXPECT_GT(zev::FreeDiskSpace(dir.string()), 0);
  EXPECT_GT(zev::FreeDiskSpace(path("a")), 0);
  EXPECT_EQ(zev::FreeDiskSpace(path("missing")), -1);
  EXPECT_EQ(zev::FreeDiskSpace(""), -1);

  // Success is 0 and failure a negated errno. Even an empty directory is refused, with -EISDIR.
  EXPECT_EQ(zev::DeleteFile(path("b")), 0);
  EXPECT_FALSE(fs::exists(path("b")));
  EXPECT_EQ(zev::DeleteFile(path("b")), -ENOENT);
  EXPECT_EQ(zev::DeleteFile(path("d")), -EISDIR);
  EXPECT_EQ(zev::DeleteFile(""), -ENOENT);
}

TEST(Handles, CountsFollowOpenDescriptors) {
  // The test runner may hold descriptors of its own, so the checks below use differences from
  // these starting counts.
  const int open0 = zev::OpenHandles(false);
  const int all0 = zev::OpenHandles(true);
  EXPECT_GE(all0, open0);
  const int left0 = zev::HandlesLeft();
  EXPECT_GT(left0, 0);
  EXPECT_LE(left0, 255);
  int fds[3];
  for (int &fd : fds)
    fd = ::open("/dev/null", O_RDONLY);
  EXPECT_EQ(zev::OpenHandles(false), open0 + 3);
  EXPECT_EQ(zev::OpenHandles(true), all0 + 3);
  for (int fd : fds)
    ::close(fd);
  EXPECT_EQ(zev::OpenHandles(true), all0);
  EXPECT_EQ(zev::HandlesLeft(), left0);  // closes everything it opened
  EXPECT_GE(zev::DescriptorLimit(), all0);
  EXPECT_EQ(zev::CurrentDrive(), 'C');
  // C is the third letter, with A counted as 1.
  EXPECT_EQ(zev::CurrentDriveNumber(), 3);
}

TEST(Handles, LeftIsBoundedByTheLimit) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int limit = zev::OpenHandles(true) + 10;
    struct rlimit lim = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    ::setrlimit(RLIMIT_NOFILE, &lim);
    // Counted by probing each number, independently of HandlesLeft. With only 0 to 2 open and
    // counted as three, the limit is 13 and numbers 3 to 12 give ten free ones.
    int free = 0;  // descriptor numbers below the limit not in use
    for (int fd = 0; fd < limit; ++fd)
      if (::fcntl(fd, F_GETFD) < 0)
        ++free;
    const int left = zev::HandlesLeft();
    ::_exit(left == std::min(free, 255) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

using LargeBlock = TempDir;

TEST_F(LargeBlock, ReadWriteAcrossPieceSizes) {
  // The sizes sit just below, on and just above 65536, plus one that spans several such pieces.
  for (int64_t size : {int64_t{1}, int64_t{65535}, int64_t{65536}, int64_t{65537}, int64_t{300000}}) {
    SCOPED_TRACE(size);
    const std::string data = pattern(static_cast<size_t>(size));
    int fd = ::open(path("blk").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(zev::WriteLargeBlock(fd, data.data(), size), size);
    ::lseek(fd, 0, SEEK_SET);
    std::string back(static_cast<size_t>(size) + 10, '\0');
    // Asking for more than the file holds moves what is there.
    EXPECT_EQ(zev::ReadLargeBlock(fd, back.data(), size + 10), size);
    back.resize(static_cast<size_t>(size));
    EXPECT_EQ(back, data);
    ::close(fd);

    std::FILE *f = std::fopen(path("blk2").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zev::WriteLargeBlock(f, data.data(), size), size);
    // Closing flushes the stream's buffer; reading the file back earlier could miss its tail.
    std::fclose(f);
    EXPECT_EQ(read("blk2"), data);
  }
  char c = 0;
  // Bad handles, null pointers and a zero size all report 0 bytes moved, not a negative error.
  EXPECT_EQ(zev::ReadLargeBlock(-1, &c, 1), 0);
  EXPECT_EQ(zev::WriteLargeBlock(-1, &c, 1), 0);
  EXPECT_EQ(zev::ReadLargeBlock(0, nullptr, 1), 0);
  EXPECT_EQ(zev::WriteLargeBlock(static_cast<std::FILE *>(nullptr), &c, 1), 0);
  EXPECT_EQ(zev::WriteLargeBlock(1, &c, 0), 0);
  // A write error on a stream stops and reports what was written.
  std::FILE *full = std::fopen("/dev/full", "wb");
  if (full) {
    // Unbuffered, so the device's error arrives inside the call. A buffer could accept the 1000
    // bytes and fail only at fclose.
    std::setvbuf(full, nullptr, _IONBF, 0);
    const std::string data = pattern(1000);
    EXPECT_EQ(zev::WriteLargeBlock(full, data.data(), 1000), 0);
    EXPECT_TRUE(std::ferror(full));
    std::fclose(full);
  }
}

}  // namespace
