// Launcher steps on temporary trees: the second library copy, the
// single-instance lock and its hand-over, and the start of the main program.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zev/launcher/launcher.h"

namespace fs = std::filesystem;
using namespace zev::launcher;

namespace {

std::string ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A temporary tree with bin/, lib/zevpix/ and a lock directory.
class LauncherTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zevload-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "lib" / "zevpix");
    paths_.lockDir = (root_ / "run" / "zevpix").string();
    paths_.libraryDir = (root_ / "lib" / "zevpix").string();
    paths_.program = (root_ / "bin" / "zevpix").string();
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path Lib(int copy) const { return root_ / "lib" / "zevpix" / ("libzevimg" + std::to_string(copy) + ".so"); }
  fs::path LockFile() const { return fs::path(paths_.lockDir) / kLockFileName; }

  // Runs the launcher with a recording stand-in for the start step.
  int RunRecorded() {
    return zev::launcher::Run(paths_,
               [this](const std::string &program, int lockFd) {
                 startedPrograms_.push_back(program);
                 lockFdSeen_ = lockFd;
                 StartResult r;
                 r.started = true;
                 return r;
               },
               [this](const std::string &text, const std::string &caption) { messages_.emplace_back(text, caption); });
  }

  // Runs the launcher with the real start step.
  int RunSpawning() {
    return zev::launcher::Run(paths_,
               [this](const std::string &program, int lockFd) {
                 StartResult r = SpawnProgram(program, lockFd);
                 if (r.started) children_.push_back(r.pid);
                 return r;
               },
               [this](const std::string &text, const std::string &caption) { messages_.emplace_back(text, caption); });
  }

  // A shell script as the main program: it writes its argument count and
  // the inherited lock descriptor's number beside itself, then waits.
  void InstallStandIn() {
    WriteFile(paths_.program,
              "#!/bin/sh\n"
              "echo \"$# ${ZEVPIX_LOCK_FD:-none}\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.ran\"\n"
              "exec sleep 60\n");
    fs::permissions(paths_.program, fs::perms::owner_all);
  }

  std::optional<std::string> WaitForStandIn() const {
    const fs::path marker = paths_.program + ".ran";
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(marker)) return ReadAll(marker);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  // True when another open of the lock file can take the lock now.
  bool LockIsFree() const {
    const int fd = ::open(LockFile().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }

  fs::path root_;
  Paths paths_;
  std::vector<std::string> startedPrograms_;
  int lockFdSeen_ = -2;
  std::vector<std::pair<std::string, std::string>> messages_;
  std::vector<pid_t> children_;
};

TEST_F(LauncherTree, PreparesSecondLibraryOnlyWhenJustTheFirstExists) {
  struct Case {
    const char *name;
    bool first, second;
    bool copied;
  };
  const Case cases[] = {
      {"both present", true, true, false},
      {"only the second", false, true, false},
      {"neither", false, false, false},
      {"only the first", true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Lib(1));
    fs::remove(Lib(2));
    const std::string firstBytes(5000, 'A');  // several pieces of the copy buffer
    if (c.first) {
      WriteFile(Lib(1), firstBytes);
      fs::permissions(Lib(1), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
      fs::last_write_time(Lib(1), fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
    if (c.second) WriteFile(Lib(2), "old second copy");
    startedPrograms_.clear();
    messages_.clear();

    EXPECT_EQ(RunRecorded(), kExitStarted);
    ASSERT_EQ(startedPrograms_.size(), 1u);
    EXPECT_EQ(startedPrograms_[0], paths_.program);
    EXPECT_TRUE(messages_.empty());

    if (c.copied) {
      ASSERT_TRUE(fs::exists(Lib(2)));
      EXPECT_EQ(ReadAll(Lib(2)), firstBytes);
      EXPECT_EQ(fs::last_write_time(Lib(2)), fs::last_write_time(Lib(1)));
      EXPECT_EQ(fs::status(Lib(2)).permissions(), fs::status(Lib(1)).permissions());
    } else if (c.second) {
      EXPECT_EQ(ReadAll(Lib(2)), "old second copy");
    } else {
      EXPECT_FALSE(fs::exists(Lib(2)));
    }
    // Whatever happened, the launcher released its lock when the stand-in
    // "program" (which holds nothing) was started.
    EXPECT_TRUE(LockIsFree());
  }
}

TEST_F(LauncherTree, FailedLibraryCopyLeavesNoFileAndStillStarts) {
  WriteFile(Lib(1), "first copy");
  // The second name taken by a directory: it does not count as the library,
  // and the copy cannot be put in its place.
  fs::create_directory(Lib(2));
  EXPECT_EQ(RunRecorded(), kExitStarted);
  EXPECT_EQ(startedPrograms_.size(), 1u);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(fs::is_directory(Lib(2)));
  EXPECT_TRUE(fs::is_empty(Lib(2)));
  std::vector<fs::path> left;
  for (const auto &entry : fs::directory_iterator(paths_.libraryDir)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{"libzevimg1.so", "libzevimg2.so"})) << "no partial copy is left";

  // A library directory that cannot be written (a read-only install
  // without the second copy): nothing is left behind either.
  fs::remove(Lib(2));
  fs::permissions(paths_.libraryDir, fs::perms::owner_read | fs::perms::owner_exec);
  const bool modesApply = ::access(paths_.libraryDir.c_str(), W_OK) != 0;
  startedPrograms_.clear();
  EXPECT_EQ(RunRecorded(), kExitStarted);
  fs::permissions(paths_.libraryDir, fs::perms::owner_all);
  EXPECT_EQ(startedPrograms_.size(), 1u);
  if (modesApply) {
    EXPECT_FALSE(fs::exists(Lib(2)));
  }
}

TEST_F(LauncherTree, HeldLockRefusesSecondStart) {
  fs::create_directories(paths_.lockDir);
  const int holder = ::open(LockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  WriteFile(Lib(1), "first copy");

  EXPECT_EQ(RunRecorded(), kExitAlreadyRunning);
  EXPECT_TRUE(startedPrograms_.empty());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].first, "Already running!");
  EXPECT_EQ(messages_[0].second, "Zevpix v2.0");
  EXPECT_FALSE(fs::exists(Lib(2))) << "a refused start prepares nothing";

  ::close(holder);
  messages_.clear();
  EXPECT_EQ(RunRecorded(), kExitStarted);
  EXPECT_EQ(startedPrograms_.size(), 1u);
  EXPECT_GE(lockFdSeen_, 0);
}

TEST_F(LauncherTree, StartedProgramInheritsTheLock) {
  InstallStandIn();
  ASSERT_EQ(RunSpawning(), kExitStarted);
  ASSERT_EQ(children_.size(), 1u);
  const auto ran = WaitForStandIn();
  ASSERT_TRUE(ran.has_value()) << "stand-in program never ran";
  // No arguments, and the number of a descriptor that is open in it.
  std::istringstream fields(*ran);
  int argc = -1;
  std::string fd;
  fields >> argc >> fd;
  EXPECT_EQ(argc, 0);
  ASSERT_NE(fd, "none");
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(children_[0]) + "/fd/" + fd), LockFile());

  // The launcher has ended its part; the lock now lives in the program.
  EXPECT_FALSE(LockIsFree());
  EXPECT_EQ(RunSpawning(), kExitAlreadyRunning);
  EXPECT_EQ(children_.size(), 1u);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].first, "Already running!");

  // When the program ends, the next start goes through.
  ::kill(children_[0], SIGKILL);
  ::waitpid(children_[0], nullptr, 0);
  children_.clear();
  EXPECT_TRUE(LockIsFree());
}

TEST_F(LauncherTree, ArgumentsGoOnToTheProgramUnchanged) {
  InstallStandIn();
  // A database name with a space and a shell character stays one argument.
  const StartResult r = SpawnProgram(paths_.program, -1, {"/tmp/My Pictures/a;b.BIF"});
  ASSERT_TRUE(r.started);
  children_.push_back(r.pid);
  const auto ran = WaitForStandIn();
  ASSERT_TRUE(ran.has_value()) << "stand-in program never ran";
  std::istringstream fields(*ran);
  int argc = -1;
  fields >> argc;
  EXPECT_EQ(argc, 1);
}

TEST_F(LauncherTree, ProgramThatCannotStartIsReported) {
  struct Case {
    const char *name;
    bool create;
    fs::perms perms;
    const char *reason;
  };
  const Case cases[] = {
      {"missing", false, fs::perms::none, "No such file or directory"},
      {"not executable", true, fs::perms::owner_read | fs::perms::owner_write, "Permission denied"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(paths_.program);
    if (c.create) {
      WriteFile(paths_.program, "#!/bin/sh\nexit 0\n");
      fs::permissions(paths_.program, c.perms);
    }
    messages_.clear();
    EXPECT_EQ(RunSpawning(), kExitStartFailed);
    EXPECT_TRUE(children_.empty());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, std::string("Zevpix could not be started: ") + c.reason);
    EXPECT_EQ(messages_[0].second, "Zevpix v2.0");
    EXPECT_TRUE(LockIsFree()) << "a failed start keeps no lock";
  }
}

TEST_F(LauncherTree, LockDirectoryIsPrivate) {
  fs::create_directories(fs::path(paths_.lockDir).parent_path());
  fs::create_directory(paths_.lockDir);
  fs::permissions(paths_.lockDir, fs::perms::all);
  EXPECT_EQ(RunRecorded(), kExitStarted);
  EXPECT_EQ(fs::status(paths_.lockDir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(LockFile()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

  // A lock directory that is a symbolic link is not used; the program is
  // still started, without the single-instance lock.
  fs::remove_all(paths_.lockDir);
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", paths_.lockDir);
  startedPrograms_.clear();
  EXPECT_EQ(RunRecorded(), kExitStarted);
  EXPECT_EQ(startedPrograms_.size(), 1u);
  EXPECT_EQ(lockFdSeen_, -1);
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / kLockFileName));
}

TEST(LockDirFor, PrefersRuntimeThenCacheThenHome) {
  struct Case {
    const char *runtime, *cache, *home;
    std::string expected;
  };
  const Case cases[] = {
      {"/run/user/1000", "/c", "/h", "/run/user/1000/zevpix"},
      {"", "/c", "/h", "/c/zevpix/run"},
      {nullptr, nullptr, "/h", "/h/.cache/zevpix/run"},
      {nullptr, "", "", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(LockDirFor(c.runtime, c.cache, c.home), c.expected);
}

}  // namespace
