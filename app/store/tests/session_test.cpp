// The open/close bracket, repair and compaction of a database file.
#include "test_util.h"

#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace zev;

namespace {

class Session : public ::testing::Test {
protected:
  ScriptedUi ui;
  storetest::TempDir dir;
  void SetUp() override { InstallUi(&ui); }
  void TearDown() override {
    CloseRezFile();
    InstallUi(nullptr);
  }
  void Store(const std::string &key, size_t note, int32_t payload) {
    ASSERT_TRUE(OpenRezFile());
    ASSERT_TRUE(CurrentRezFile()->Put(storetest::MakeRecord(key, note, payload), key));
    ASSERT_TRUE(CloseRezFile());
  }
};

TEST_F(Session, BracketKeepsOneDatabaseCurrent) {
  EXPECT_FALSE(CloseRezFile());
  SetDatabasePath(dir.File("a.bif"));
  ASSERT_TRUE(OpenRezFile(TSafeStream::Mode::Create));
  TRezFile *current = CurrentRezFile();
  EXPECT_TRUE(OpenRezFile());
  EXPECT_EQ(CurrentRezFile(), current);
  EXPECT_TRUE(CloseRezFile());
  EXPECT_EQ(CurrentRezFile(), nullptr);
  Store("B", 1, 10);
  Store("A", 2, 20);
  ASSERT_TRUE(OpenRezFile());
  ASSERT_EQ(CurrentRezFile()->Count(), 2);
  EXPECT_EQ(CurrentRezFile()->KeyAt(0), "A");
  {
    TSummaryOnlyScope summary;
    auto got = CurrentRezFile()->Get("A");
    ASSERT_TRUE(got);
    EXPECT_TRUE(static_cast<TBitmapRecord &>(*got).payload.data.empty());
  }
  auto full = CurrentRezFile()->Get("A");
  EXPECT_EQ(static_cast<TBitmapRecord &>(*full).payload.data.size(), 20u);
}

TEST_F(Session, FirstStoreWritesAHeaderBeforeItsRecord) {
  const auto path = dir.File("first.bif");
  SetDatabasePath(path);
  ASSERT_TRUE(OpenRezFile(TSafeStream::Mode::Create));
  ASSERT_TRUE(CurrentRezFile()->Put(storetest::MakeRecord("A", 1, 10), "A"));
  // As if the program died now: the record is there, the index is not.
  const auto crashed = storetest::ReadAll(path);
  ASSERT_TRUE(CloseRezFile());
  ASSERT_GE(crashed.size(), 12u);
  EXPECT_EQ(std::string(crashed.begin(), crashed.begin() + 4), "FBPR");
  storetest::WriteAll(path, crashed);
  ui.ClearRecords();
  ASSERT_TRUE(OpenRezFile());
  EXPECT_TRUE(CurrentRezFile()->Get("A"));
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_NE(ui.Boxes()[1].text.find("1 entries were recovered"), std::string::npos);
}

TEST_F(Session, RepairWritesTheRebuiltIndex) {
  const auto path = dir.File("r.bif");
  SetDatabasePath(path);
  ASSERT_TRUE(OpenRezFile(TSafeStream::Mode::Create));
  ASSERT_TRUE(CloseRezFile());
  Store("X", 1, 10);
  Store("Y", 1, 10);
  auto bytes = storetest::ReadAll(path);
  bytes[8] = 0xFF;  // index position past the end
  storetest::WriteAll(path, bytes);
  auto check = CheckRezFile(path);
  EXPECT_FALSE(check.sound);
  EXPECT_EQ(check.report.outcome, TRezOpenReport::Outcome::Damaged);
  EXPECT_EQ(check.report.recovered, 2);
  TRezOpenReport rep;
  ASSERT_TRUE(RepairRezFile(path, &rep));
  EXPECT_EQ(rep.outcome, TRezOpenReport::Outcome::Rebuilt);
  check = CheckRezFile(path);
  EXPECT_TRUE(check.sound);
  EXPECT_EQ(check.report.entries, 2);
}

TEST_F(Session, CompactionReplacesTheFileWithOnlyLiveRecords) {
  const auto path = dir.File("c.bif");
  storetest::WriteAll(path, {});
  ::chmod(path.c_str(), 0640);
  SetDatabasePath(path);
  Store("A", 10, 3000);
  Store("B", 10, 3000);
  Store("A", 20, 100);  // the first A is dead space now
  ASSERT_TRUE(OpenRezFile());
  ASSERT_TRUE(CurrentRezFile()->Delete("B"));
  ASSERT_TRUE(CloseRezFile());
  const auto before = std::filesystem::file_size(path);
  struct stat st1 {};
  ::stat(path.c_str(), &st1);

  std::string error;
  SetDatabasePath(path);
  ASSERT_TRUE(OpenRezFile());
  EXPECT_FALSE(CompactRezFile(path, &error));  // not while it is open
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(CloseRezFile());
  ASSERT_TRUE(CompactRezFile(path, &error)) << error;

  struct stat st2 {};
  ::stat(path.c_str(), &st2);
  EXPECT_NE(st1.st_ino, st2.st_ino);  // a new file renamed over the old one
  EXPECT_EQ(st2.st_mode & 0777, 0640u);
  const auto rec = storetest::RecordBytes(storetest::MakeRecord("A", 20, 100));
  EXPECT_EQ(std::filesystem::file_size(path), 12 + rec.size() + 7 + 10);
  EXPECT_LT(std::filesystem::file_size(path), before);
  for (const auto &e : std::filesystem::directory_iterator(dir.File("")))
    EXPECT_EQ(e.path().filename().string().find(".~rz"), std::string::npos) << e.path();
  ASSERT_TRUE(OpenRezFile());
  ASSERT_EQ(CurrentRezFile()->Count(), 1);
  auto a = CurrentRezFile()->Get("A");
  ASSERT_TRUE(a);
  EXPECT_EQ(static_cast<TBitmapRecord &>(*a).payload.data, storetest::MakeRecord("A", 20, 100).payload.data);
}

TEST_F(Session, CompactionLeavesNonDatabasesAlone) {
  const auto path = dir.File("n.txt");
  storetest::WriteAll(path, {'n', 'o', 't'});
  std::string error;
  EXPECT_FALSE(CompactRezFile(path, &error));
  EXPECT_EQ(storetest::ReadAll(path), (std::vector<uint8_t>{'n', 'o', 't'}));
}

}  // namespace

namespace {

// Read calls made by this process so far (the kernel's count).
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long value = 0;
  while (io >> name >> value)
    if (name == "syscr:")
      return value;
  return -1;
}

TEST_F(Session, BracketsOnAnUnchangedFileDoNotReadTheIndexAgain) {
  if (ReadCalls() < 0)
    GTEST_SKIP() << "no read counters in /proc/self/io";
  const auto path = dir.File("many.bif");
  {
    auto f = TRezFile::Open(path, TSafeStream::Mode::Create, TRezRecovery::Rebuild);
    TBitmapRecord r;
    for (int i = 0; i < 3000; ++i) {
      r.imageName = "K" + std::to_string(i);
      ASSERT_TRUE(f->Put(r, r.imageName));
    }
  }
  SetDatabasePath(path);
  const long before = ReadCalls();
  constexpr int kBrackets = 200;
  for (int i = 0; i < kBrackets; ++i) {
    ASSERT_TRUE(OpenRezFile());
    TSummaryOnlyScope summary;
    ASSERT_TRUE(CurrentRezFile()->Get("K" + std::to_string(i)));
    ASSERT_TRUE(CloseRezFile());
  }
  const long perBracket = (ReadCalls() - before) / kBrackets;
  // A bracket reads the header and one record's fields, not 3000 index items.
  EXPECT_LT(perBracket, 60) << perBracket;
}

// A forked child stands for another program: it closes every descriptor it
// inherited (the parent's open database among them, which would keep the
// parent's lock alive) and works through files of its own. Runs `body`
// there; the child's pid.
pid_t Spawn(bool (*body)(const std::string &), const std::string &path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int fd = 3; fd < 1024; ++fd)
      ::close(fd);
    ::_exit(body(path) ? 0 : 1);
  }
  return pid;
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StoreC(const std::string &path) {
  auto file = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::Rebuild);
  return file && file->Put(storetest::MakeRecord("C", 3, 300), "C") && file->Flush();
}

bool StillRunningAfter(pid_t pid, int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Two processes storing into one database take turns: the second waits for
// the first one's bracket, then sees its entry, and both entries are kept.
TEST_F(Session, BracketsOfTwoProcessesTakeTurns) {
  const auto path = dir.File("shared.bif");
  storetest::WriteAll(path, {});
  SetDatabasePath(path);
  Store("A", 1, 100);
  ASSERT_TRUE(OpenRezFile());
  ASSERT_TRUE(CurrentRezFile()->Put(storetest::MakeRecord("P", 2, 200), "P"));
  const pid_t child = Spawn(&StoreC, path);
  EXPECT_TRUE(StillRunningAfter(child, 300));  // waiting for this bracket
  ASSERT_TRUE(CloseRezFile());
  EXPECT_EQ(ExitCodeOf(child), 0);
  ASSERT_TRUE(OpenRezFile());
  ASSERT_EQ(CurrentRezFile()->Count(), 3);
  for (const char *key : {"A", "C", "P"})
    EXPECT_TRUE(CurrentRezFile()->Get(key)) << key;
}

// A process that waited while the file was compacted stores into the new
// file, not into the one the compaction replaced.
TEST_F(Session, AWaitingProcessFindsTheCompactedFile) {
  const auto path = dir.File("compacted.bif");
  storetest::WriteAll(path, {});
  SetDatabasePath(path);
  Store("A", 1, 5000);
  Store("A", 1, 100);  // leaves dead space to compact away
  // Hold the file from before the other process starts until the
  // compaction has replaced it, so that the other one waits on the old file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  auto hold = TFileLock::Acquire(fd, true);
  ASSERT_TRUE(hold);
  const pid_t child = Spawn(&StoreC, path);
  EXPECT_TRUE(StillRunningAfter(child, 200));
  std::string error;
  const bool compacted = CompactRezFile(path, &error);
  hold.reset();
  ::close(fd);
  EXPECT_EQ(ExitCodeOf(child), 0);
  ASSERT_TRUE(compacted) << error;
  ASSERT_TRUE(OpenRezFile());
  EXPECT_EQ(CurrentRezFile()->Count(), 2);
  EXPECT_TRUE(CurrentRezFile()->Get("C"));
}

// When the other process does not let go in time, opening fails with a
// reason instead of writing into the file beside it.
TEST_F(Session, OpeningGivesUpOnAFileHeldTooLong) {
  const auto path = dir.File("held.bif");
  storetest::WriteAll(path, {});
  SetDatabasePath(path);
  Store("A", 1, 100);
  ASSERT_TRUE(OpenRezFile());
  const pid_t child = Spawn(
      [](const std::string &p) {
        TFileLock::SetWaitMilliseconds(100);
        TRezOpenReport report;
        const bool opened = TRezFile::Open(p, TSafeStream::Mode::ReadWrite, TRezRecovery::Rebuild, &report) != nullptr;
        return !opened && report.outcome == TRezOpenReport::Outcome::InUse &&
               report.problem == "the database is in use by another program";
      },
      path);
  EXPECT_EQ(ExitCodeOf(child), 0);
  ASSERT_TRUE(CloseRezFile());
  ASSERT_TRUE(OpenRezFile());
  EXPECT_EQ(CurrentRezFile()->Count(), 1);
}

}  // namespace

