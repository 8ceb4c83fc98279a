// The files beside a database: the journal an interrupted change leaves,
// found by every kind of open, and the copies compaction makes.
#include "test_util.h"
#include "trace_io.h"

#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zev;

namespace {

class Journal : public ::testing::Test {
protected:
  ScriptedUi ui;
  storetest::TempDir dir;
  void SetUp() override { InstallUi(&ui); }
  void TearDown() override {
    CloseRezFile();
    InstallUi(nullptr);
  }
  // A database of two entries (A and B, or the given keys).
  std::string Db(const std::string &name = "j.BIF", std::vector<std::string> keys = {"A", "B"}) {
    const std::string path = dir.File(name);
    storetest::WriteAll(path, {});
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
    bool ok = f != nullptr;
    for (const auto &k : keys)
      ok = ok && f->Put(storetest::MakeRecord(k, 3 + k.size(), 40), k);
    EXPECT_TRUE(ok && f->Flush());
    return path;
  }
  // Leaves the journal of a store that a crash interrupted: a child process
  // writes a record over the index and is killed before its flush.
  std::vector<uint8_t> Interrupt(const std::string &path) {
    const auto before = storetest::ReadAll(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
      auto f = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
      if (!f || !f->Put(storetest::MakeRecord("C", 5, 60), "C"))
        ::_exit(1);
      ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::exists(path + "-journal"));
    EXPECT_NE(storetest::ReadAll(path), before);
    return before;
  }
};

TEST_F(Journal, EveryKindOfOpenRollsBackAnInterruptedStore) {
  const std::string path = Db();
  const struct {
    const char *name;
    std::function<int(const std::string &)> open;  // entries, -1: not opened
  } opens[] = {
      {"read-only", [](const std::string &p) {
         auto f = TRezFile::Open(p, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly);
         return f ? f->Count() : -1;
       }},
      {"read-write", [](const std::string &p) {
         auto f = TRezFile::Open(p, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
         return f ? f->Count() : -1;
       }},
      {"check", [](const std::string &p) { return CheckRezFile(p).sound ? CheckRezFile(p).report.entries : -1; }},
      {"bracket", [](const std::string &p) {
         SetDatabasePath(p);
         const int n = OpenRezFile() ? CurrentRezFile()->Count() : -1;
         CloseRezFile();
         return n;
       }},
      {"compaction", [](const std::string &p) {
         if (!CompactRezFile(p))
           return -1;
         auto f = TRezFile::Open(p, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly);
         return f ? f->Count() : -1;
       }},
  };
  for (const auto &o : opens) {
    SCOPED_TRACE(o.name);
    const auto before = Interrupt(path);
    ui.ClearRecords();
    EXPECT_EQ(o.open(path), 2);
    if (std::string(o.name) != "compaction") {
      EXPECT_EQ(storetest::ReadAll(path), before);  // put back byte for byte
    }
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_NE(ui.Boxes()[0].text.find("interrupted change to the database was rolled back"), std::string::npos);
  }
}

TEST_F(Journal, JournalsThatDoNotApplyAreRemovedWithoutTouchingTheFile) {
  const std::string path = Db();
  Interrupt(path);
  const auto journal = storetest::ReadAll(path + "-journal");
  // The journal proper ends with its check sum; zeros may follow it.
  const auto used = static_cast<long>(journal.rend() - std::find_if(journal.rbegin(), journal.rend(), [](uint8_t b) { return b != 0; }));
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut short (never synced)", std::vector<uint8_t>(journal.begin(), journal.begin() + used / 2)},
      {"a changed byte", [&] {
         auto b = journal;
         b[static_cast<size_t>(used) / 2] ^= 1;
         return b;
       }()},
      {"empty", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto db = storetest::ReadAll(path);
    storetest::WriteAll(path + "-journal", c.bytes);
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly);
    f.reset();
    EXPECT_EQ(storetest::ReadAll(path), db);
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  }
  // A journal taken from another database does not apply to this one.
  const std::string other = Db("other.BIF", {"X", "Y", "Z"});
  const auto db = storetest::ReadAll(other);
  storetest::WriteAll(other + "-journal", journal);
  { auto f = TRezFile::Open(other, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly); }
  EXPECT_EQ(storetest::ReadAll(other), db);
  EXPECT_FALSE(std::filesystem::exists(other + "-journal"));
}

TEST_F(Journal, ReadOnlyOpenWithoutWriteAccessRefusesToReadAHalfWrittenFile) {
  const std::string path = Db();
  Interrupt(path);
  ::chmod(path.c_str(), 0444);
  // Permissions do not keep root out: as root, a child that has become
  // "nobody" opens the file, in a directory it may read but not write.
  const bool root = ::geteuid() == 0;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (root) {
    ::chmod(folder.c_str(), 0755);
    ::chmod((path + "-journal").c_str(), 0644);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(10);
    TRezOpenReport rep;
    if (TRezFile::Open(path, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly, &rep))
      ::_exit(11);
    if (rep.outcome != TRezOpenReport::Outcome::CannotOpen)
      ::_exit(12);
    ::_exit(rep.problem.find("rolled back") != std::string::npos ? 0 : 13);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become nobody, 11: opened, 12: other outcome, 13: other text";
  ::chmod(path.c_str(), 0644);
  ::chmod(folder.c_str(), 0700);
  EXPECT_TRUE(std::filesystem::exists(path + "-journal"));
}

// Compaction copies of processes that died are swept at the next open; one
// that its writer still holds is left alone.
TEST_F(Journal, StaleCompactionCopiesAreSwept) {
  const std::string path = Db();
  const std::string dead = path + ".~rz.AbC123", live = path + ".~rz.xYz789", unrelated = path + ".~rz.keep";
  for (const auto &f : {dead, live, unrelated})
    storetest::WriteAll(f, {1, 2, 3});
  const int fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const pid_t child = ::fork();  // another process opens the database
  if (child == 0)
    ::_exit(TRezFile::Open(path, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly) ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  ::close(fd);
}

// Database names up to the longest a file system allows, and a symlinked
// path: every store keeps a journal beside the file it names and compaction
// replaces that file.
TEST_F(Journal, LongNamesAndSymlinksStoreAndCompact) {
  for (size_t length : {size_t{8}, size_t{247}, size_t{250}, size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".BIF";
    const std::string path = Db(name);
    SetDatabasePath(path);
    ASSERT_TRUE(OpenRezFile());
    ASSERT_TRUE(CurrentRezFile()->Delete("A"));
    ASSERT_TRUE(CloseRezFile());
    std::string error;
    TCompactSizes sizes;
    ASSERT_TRUE(CompactRezFile(path, &error, &sizes)) << error;
    EXPECT_EQ(sizes.after, static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_LT(sizes.after, sizes.before);
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Count(), 1);
    f.reset();
    TRezFile::ReleaseKeptJournals();
    std::filesystem::remove(path);
    EXPECT_TRUE(std::filesystem::is_empty(dir.File(""))) << "files left beside the database";
  }
  const std::string real = Db("real.BIF"), link = dir.File("link.BIF");
  std::filesystem::create_symlink(real, link);
  {
    auto f = TRezFile::Open(link, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
    ASSERT_TRUE(f && f->Delete("B") && f->Flush());
  }
  ASSERT_TRUE(CompactRezFile(link));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  auto f = TRezFile::Open(real, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Count(), 1);
  f.reset();
  TRezFile::ReleaseKeptJournals();
  EXPECT_EQ(storetest::FileNames(dir.File("")), (std::vector<std::string>{"link.BIF", "real.BIF"}));
}

// A store keeps its emptied journal for the next one, which then needs no
// directory sync; the journal goes when the process ends, and the emptied
// journal of a process that was killed is removed by the next open.
TEST_F(Journal, AnEmptiedJournalIsReusedAndGoesWithItsProcess) {
  struct CountingIo final : zev::TFileIo {
    int dirSyncs = 0;
    int SyncDirectory(const std::string &d) override {
      ++dirSyncs;
      return zev::TFileIo::SyncDirectory(d);
    }
  };
  const std::string path = Db();
  const auto store = [&](const std::string &key) {
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
    return f && f->Put(storetest::MakeRecord(key, 4, 50), key) && f->Flush();
  };
  CountingIo io;
  InstallFileIo(&io);
  const bool stored = store("C") && store("D");
  InstallFileIo(nullptr);
  ASSERT_TRUE(stored);
  EXPECT_EQ(io.dirSyncs, 0);
  EXPECT_TRUE(std::filesystem::exists(path + "-journal")) << "kept for the next store";

  // A child that stores and exits takes its journal with it; one killed
  // after its store leaves an empty journal that a read-only open removes.
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "exited");
    TRezFile::ReleaseKeptJournals();
    ASSERT_FALSE(std::filesystem::exists(path + "-journal"));
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!store(killed ? "E" : "F"))
        ::_exit(1);
      if (killed)
        ::kill(::getpid(), SIGKILL);
      std::exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(std::filesystem::exists(path + "-journal"), killed);
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Count(), killed ? 6 : 5);
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  }
  EXPECT_TRUE(ui.Boxes().empty());
}

}  // namespace
