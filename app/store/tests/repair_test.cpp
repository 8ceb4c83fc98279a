// Repairing a damaged index only adds: every sound record stays, deleted
// entries stay deleted, the result replaces the file only once checked, the
// original is kept when anything is lost, and files that are not databases
// are never written. The user is asked before a damaged database is opened.
#include "test_util.h"

#include <zev/store/file_io.h>
#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <unistd.h>
#include <random>

using namespace zev;
namespace fs = std::filesystem;

namespace {

class Repair : public ::testing::Test {
protected:
  ScriptedUi ui;
  storetest::TempDir dir;
  void SetUp() override { InstallUi(&ui); }
  void TearDown() override {
    CloseRezFile();
    SetDatabasePath("");
    InstallUi(nullptr);
  }
  // A database of E0..E(n-1) with payloads, written to `path`; then the
  // keys in `deleted` are deleted (a second bracket).
  void Make(const std::string &path, int n, std::initializer_list<const char *> deleted = {}) {
    {
      auto f = TRezFile::Open(path, TSafeStream::Mode::Create, TRezRecovery::ReportOnly);
      ASSERT_TRUE(f);
      for (int i = 0; i < n; ++i) {
        const std::string key = "E" + std::to_string(i);
        ASSERT_TRUE(f->Put(storetest::MakeRecord(key, 3, 200 + i), key));
      }
    }
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
    ASSERT_TRUE(f);
    for (const char *key : deleted)
      ASSERT_TRUE(f->Delete(key));
  }
  std::vector<std::string> Keys(const std::string &path) {
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadOnly, TRezRecovery::ReportOnly);
    std::vector<std::string> keys;
    for (int i = 0; f && i < f->Count(); ++i)
      keys.push_back(f->KeyAt(i));
    return keys;
  }
};

std::string Fixture(const char *name) { return std::string(ZEV_STORE_TEST_DATA) + "/" + name; }

// The reproducers: every intact entry comes back in one repair, and a
// compaction afterwards keeps them.
TEST_F(Repair, MutatedDatabasesKeepEveryIntactEntry) {
  struct Case {
    const char *file;
    int entries;
  };
  for (const Case c : {Case{"db_repair_loses_all.BIF", 7}, Case{"db_repair_stuck.BIF", 6}}) {
    SCOPED_TRACE(c.file);
    const auto path = dir.File(c.file);
    fs::copy_file(Fixture(c.file), path, fs::copy_options::overwrite_existing);
    const auto original = storetest::ReadAll(path);
    const auto check = CheckRezFile(path);
    ASSERT_EQ(check.report.outcome, TRezOpenReport::Outcome::Damaged);
    EXPECT_EQ(check.report.recovered, c.entries);
    TRezOpenReport rep;
    ASSERT_TRUE(RepairRezFile(path, &rep)) << rep.problem;
    EXPECT_EQ(rep.entries, c.entries);
    EXPECT_FALSE(rep.lost.empty());
    ASSERT_EQ(rep.backup, path + ".bak");
    EXPECT_EQ(storetest::ReadAll(rep.backup), original);
    EXPECT_TRUE(CheckRezFile(path).sound);
    EXPECT_EQ(Keys(path).size(), static_cast<size_t>(c.entries));
    // A second repair finds nothing to do.
    const auto repaired = storetest::ReadAll(path);
    ASSERT_TRUE(RepairRezFile(path, &rep));
    EXPECT_EQ(rep.outcome, TRezOpenReport::Outcome::Opened);
    EXPECT_EQ(storetest::ReadAll(path), repaired);
    std::string error;
    ASSERT_TRUE(CompactRezFile(path, &error)) << error;
    EXPECT_EQ(Keys(path).size(), static_cast<size_t>(c.entries));
    EXPECT_GT(fs::file_size(path), 30000u);
  }
}

void SetHeaderIndexPos(const std::string &path, int32_t delta) {
  auto bytes = storetest::ReadAll(path);
  const int32_t pos = storetest::Le32(bytes, 8) + delta;
  for (int i = 0; i < 4; ++i)
    bytes[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(pos) >> (8 * i));
  storetest::WriteAll(path, bytes);
}

TEST_F(Repair, DeletedEntriesStayDeletedAndSoundRecordsStay) {
  struct Case {
    const char *name;
    void (*damage)(const std::string &path);
    std::vector<std::string> keys;
    bool lost;  // something could not be kept: a backup is made
  };
  const Case cases[] = {
      // The header points one byte off; the index itself is intact.
      {"header index position off by one", [](const std::string &p) { SetHeaderIndexPos(p, 1); },
       {"E0", "E2", "E3"}, false},
      // The first record is damaged: the others are still found.
      {"first record damaged",
       [](const std::string &p) {
         SetHeaderIndexPos(p, 1);
         auto b = storetest::ReadAll(p);
         b[12 + 2 + 4 + 80 + 25 + 12] = 0xFF;  // note length: negative
         b[12 + 2 + 4 + 80 + 25 + 13] = 0xFF;
         storetest::WriteAll(p, b);
       },
       {"E2", "E3"}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.File(std::string(c.name) + ".bif");
    Make(path, 4, {"E1"});
    c.damage(path);
    TRezOpenReport rep;
    ASSERT_TRUE(RepairRezFile(path, &rep)) << rep.problem;
    EXPECT_EQ(Keys(path), c.keys);
    EXPECT_EQ(!rep.lost.empty(), c.lost);
    EXPECT_EQ(fs::exists(path + ".bak"), c.lost);
    EXPECT_EQ(rep.backup.empty(), !c.lost);
  }
}

TEST_F(Repair, RecordsWrittenAfterTheLastIndexAreAdded) {
  const auto path = dir.File("after.bif");
  Make(path, 2, {"E0"});
  // A record behind the last index that no index names yet, and a header
  // that no longer finds the index.
  auto bytes = storetest::ReadAll(path);
  const auto record = storetest::RecordBytes(storetest::MakeRecord("E7", 2, 90));
  bytes.insert(bytes.end(), record.begin(), record.end());
  storetest::WriteAll(path, bytes);
  SetHeaderIndexPos(path, 1);
  ASSERT_EQ(CheckRezFile(path).report.outcome, TRezOpenReport::Outcome::Damaged);
  TRezOpenReport rep;
  ASSERT_TRUE(RepairRezFile(path, &rep));
  EXPECT_EQ(Keys(path), (std::vector<std::string>{"E1", "E7"}));  // E0 stays deleted
  EXPECT_TRUE(rep.lost.empty());
  EXPECT_TRUE(rep.backup.empty());
}

TEST_F(Repair, AStoreWhoseHeaderWasNotWrittenIsKept) {
  const auto path = dir.File("torn.bif");
  Make(path, 2, {"E0"});
  const auto before = storetest::ReadAll(path);
  {
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
    ASSERT_TRUE(f->Put(storetest::MakeRecord("E9", 1, 50), "E9"));
  }
  auto after = storetest::ReadAll(path);
  std::copy(before.begin(), before.begin() + 12, after.begin());
  storetest::WriteAll(path, after);
  ASSERT_EQ(CheckRezFile(path).report.outcome, TRezOpenReport::Outcome::Damaged);
  ASSERT_TRUE(RepairRezFile(path));
  EXPECT_EQ(Keys(path), (std::vector<std::string>{"E1", "E9"}));
}

TEST_F(Repair, SymbolicLinkStaysALinkToTheRepairedFile) {
  const auto real = dir.File("real.bif"), link = dir.File("link.bif");
  Make(real, 3);
  SetHeaderIndexPos(real, 1);
  fs::create_symlink(real, link);
  ASSERT_TRUE(RepairRezFile(link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Keys(real).size(), 3u);
}

TEST_F(Repair, WhatTheDatabaseLiesBehindIsKept) {
  const auto path = dir.File("behind.bif");
  Make(path, 3);
  SetHeaderIndexPos(path, 1);
  // Another block in front: "FB", a type, its length, its bytes.
  std::vector<uint8_t> bytes{'F', 'B', 'X', 'Y', 24, 0, 0, 0};
  bytes.resize(32, 'U');
  const std::vector<uint8_t> prefix = bytes;
  const auto db = storetest::ReadAll(path);
  bytes.insert(bytes.end(), db.begin(), db.end());
  storetest::WriteAll(path, bytes);
  ASSERT_EQ(CheckRezFile(path).report.outcome, TRezOpenReport::Outcome::Damaged);
  ASSERT_TRUE(RepairRezFile(path));
  const auto repaired = storetest::ReadAll(path);
  ASSERT_GE(repaired.size(), prefix.size());
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), repaired.begin()));
  EXPECT_EQ(Keys(path).size(), 3u);
}

// Files that start like a database but are none are never written.
TEST_F(Repair, FilesThatOnlyStartWithTheSignatureAreNotDatabases) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> files;
  std::vector<uint8_t> junk{'F', 'B', 'P', 'R'};
  for (int i = 0; i < 500; ++i)
    junk.push_back(static_cast<uint8_t>(rng()));
  files.push_back(junk);
  std::vector<uint8_t> text{'F', 'B', 'P', 'R'};
  for (const char ch : std::string(" is how this note starts; nothing else follows.\n"))
    text.push_back(static_cast<uint8_t>(ch));
  files.push_back(text);
  // Plausible sizes, but no record behind the header.
  std::vector<uint8_t> sized{'F', 'B', 'P', 'R', 92, 0, 0, 0, 12, 0, 0, 0};
  sized.resize(100, 0x41);
  files.push_back(sized);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const auto path = dir.File("fbpr.bif");
    storetest::WriteAll(path, files[i]);
    EXPECT_EQ(CheckRezFile(path).report.outcome, TRezOpenReport::Outcome::NotADatabase);
    TRezOpenReport rep;
    EXPECT_FALSE(RepairRezFile(path, &rep));
    EXPECT_EQ(rep.outcome, TRezOpenReport::Outcome::NotADatabase);
    EXPECT_FALSE(CompactRezFile(path));
    SetDatabasePath(path);
    EXPECT_FALSE(OpenRezFile());
    EXPECT_EQ(storetest::ReadAll(path), files[i]);
    EXPECT_FALSE(fs::exists(path + ".bak"));
  }
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(Repair, ReadOnlyRebuildRefusesEveryWrite) {
  const auto path = dir.File("ro.bif");
  Make(path, 3);
  SetHeaderIndexPos(path, 1);
  const auto bytes = storetest::ReadAll(path);
  {
    TRezOpenReport rep;
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::RebuildReadOnly, &rep);
    ASSERT_TRUE(f);
    EXPECT_EQ(rep.outcome, TRezOpenReport::Outcome::Rebuilt);
    EXPECT_TRUE(f->ReadOnly());
    EXPECT_EQ(f->Count(), 3);
    EXPECT_TRUE(f->Get("E1"));
    EXPECT_FALSE(f->Put(storetest::MakeRecord("N"), "N"));
    EXPECT_FALSE(f->Delete("E1"));
    EXPECT_TRUE(f->Flush());
  }
  EXPECT_EQ(storetest::ReadAll(path), bytes);
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Database opened read-only");
}

// OpenRezFile on a damaged index asks: Yes repairs, No opens read-only,
// Cancel opens nothing.
TEST_F(Repair, OpeningADamagedDatabaseAsksFirst) {
  const auto path = dir.File("ask.bif");
  Make(path, 3);
  SetHeaderIndexPos(path, 1);
  TRezFile::ReleaseKeptJournals();
  const auto damaged = storetest::ReadAll(path);
  SetDatabasePath(path);

  ui.QueueAnswer(ZEV_IDCANCEL);
  EXPECT_FALSE(OpenRezFile());
  EXPECT_EQ(LastOpenReport().outcome, TRezOpenReport::Outcome::Cancelled);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Database damaged");
  EXPECT_EQ(ui.Boxes()[0].style & ZEV_MB_TYPEMASK, static_cast<unsigned>(ZEV_MB_YESNOCANCEL));
  EXPECT_NE(ui.Boxes()[0].text.find("Yes: repair it"), std::string::npos);
  EXPECT_NE(ui.Boxes()[0].text.find("No: open it read-only"), std::string::npos);
  EXPECT_NE(ui.Boxes()[0].text.find("Cancel: do not open it"), std::string::npos);
  EXPECT_EQ(storetest::ReadAll(path), damaged);

  ui.ClearRecords();
  ui.QueueAnswer(ZEV_IDNO);
  ASSERT_TRUE(OpenRezFile());
  EXPECT_TRUE(DatabaseReadOnly());
  EXPECT_EQ(CurrentRezFile()->Count(), 3);
  EXPECT_FALSE(CurrentRezFile()->Put(storetest::MakeRecord("N"), "N"));
  EXPECT_TRUE(CloseRezFile());
  ASSERT_TRUE(OpenRezFile());  // the next bracket is read-only without asking again
  EXPECT_TRUE(CurrentRezFile()->ReadOnly());
  EXPECT_TRUE(CloseRezFile());
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[1].caption, "Database opened read-only");
  EXPECT_EQ(storetest::ReadAll(path), damaged);

  SetDatabasePath(path);  // opening it anew asks again
  EXPECT_FALSE(DatabaseReadOnly());
  ui.ClearRecords();
  ui.QueueAnswer(ZEV_IDYES);
  ASSERT_TRUE(OpenRezFile());
  EXPECT_FALSE(CurrentRezFile()->ReadOnly());
  EXPECT_EQ(LastOpenReport().outcome, TRezOpenReport::Outcome::Rebuilt);
  EXPECT_TRUE(CurrentRezFile()->Put(storetest::MakeRecord("N"), "N"));
  EXPECT_TRUE(CloseRezFile());
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[1].caption, "Database repaired");
  EXPECT_NE(ui.Boxes()[1].text.find("3 entries were recovered"), std::string::npos);
  EXPECT_TRUE(CheckRezFile(path).sound);
  EXPECT_EQ(Keys(path).size(), 4u);
}

TEST_F(Repair, RepairThatLosesSomethingSaysWhereTheOriginalIs) {
  const auto path = dir.File("lost.bif");
  Make(path, 3);
  auto bytes = storetest::ReadAll(path);
  bytes[12 + 2 + 4 + 80 + 25 + 12] = 0xFF;  // the first record's note length: negative
  bytes[12 + 2 + 4 + 80 + 25 + 13] = 0xFF;
  bytes[8] ^= 1;
  storetest::WriteAll(path, bytes);
  SetDatabasePath(path);
  ui.QueueAnswer(ZEV_IDYES);
  ASSERT_TRUE(OpenRezFile());
  EXPECT_EQ(CurrentRezFile()->Count(), 2);
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_NE(ui.Boxes()[0].text.find("cannot be recovered"), std::string::npos);
  EXPECT_NE(ui.Boxes()[1].text.find("the original file was kept as\n" + path + ".bak"), std::string::npos)
      << ui.Boxes()[1].text;
  EXPECT_EQ(storetest::ReadAll(path + ".bak"), bytes);
}

// A disk that gets the n-th write into the repair's new file wrong: it
// takes the write and changes a byte of it, or fails it (or the n-th sync)
// with EIO.
class FaultyNewFile final : public TFileIo {
public:
  enum class Fault { FlipByte, FailWrite, FailSync };
  FaultyNewFile(Fault fault, int at) : fault_(fault), at_(at) {}
  ssize_t Pwrite(int fd, const void *buffer, size_t count, off_t offset) override {
    if (!IsNewFile(fd) || fault_ == Fault::FailSync || seen_++ != at_)
      return TFileIo::Pwrite(fd, buffer, count, offset);
    hit_ = true;
    if (fault_ == Fault::FailWrite) {
      errno = EIO;
      return -1;
    }
    std::vector<uint8_t> wrong(static_cast<const uint8_t *>(buffer), static_cast<const uint8_t *>(buffer) + count);
    wrong[count / 2] ^= 0x20;
    return TFileIo::Pwrite(fd, wrong.data(), count, offset);
  }
  int Fsync(int fd) override {
    if (!IsNewFile(fd) || fault_ != Fault::FailSync || seen_++ != at_)
      return TFileIo::Fsync(fd);
    hit_ = true;
    errno = EIO;
    return -1;
  }
  int Fdatasync(int fd) override { return Fsync(fd); }
  bool Hit() const { return hit_; }

private:
  static bool IsNewFile(int fd) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, static_cast<size_t>(n)).find("/.zevrepair-") != std::string::npos;
  }
  Fault fault_;
  int at_;
  int seen_ = 0;
  bool hit_ = false;
};

// Whatever write or sync of the new file goes wrong, the damaged file is
// either replaced by exactly what a sound repair makes, or left as it was
// with the failure told; no new file is left behind either way.
TEST_F(Repair, ANewFileThatDoesNotReadBackNeverReplacesTheOld) {
  const auto path = dir.File("faulty.bif");
  Make(path, 6, {"E2"});
  SetHeaderIndexPos(path, 1);
  TRezFile::ReleaseKeptJournals();
  const auto damaged = storetest::ReadAll(path);
  ASSERT_TRUE(RepairRezFile(path));
  const auto good = storetest::ReadAll(path);
  ASSERT_EQ(Keys(path), (std::vector<std::string>{"E0", "E1", "E3", "E4", "E5"}));

  for (const auto fault : {FaultyNewFile::Fault::FlipByte, FaultyNewFile::Fault::FailWrite,
                           FaultyNewFile::Fault::FailSync}) {
    int caught = 0;
    for (int at = 0;; ++at) {
      SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + " at " + std::to_string(at));
      storetest::WriteAll(path, damaged);
      FaultyNewFile io(fault, at);
      InstallFileIo(&io);
      TRezOpenReport rep;
      const bool repaired = RepairRezFile(path, &rep);
      InstallFileIo(nullptr);
      const auto now = storetest::ReadAll(path);
      if (repaired) {
        EXPECT_EQ(now, good);
      } else {
        ++caught;
        EXPECT_EQ(now, damaged);
        EXPECT_FALSE(rep.problem.empty());
      }
      std::vector<std::string> names;
      for (const auto &e : fs::directory_iterator(fs::path(path).parent_path()))
        names.push_back(e.path().filename().string());
      EXPECT_EQ(names, (std::vector<std::string>{"faulty.bif"}));
      if (!io.Hit())
        break;  // past the last write or sync: the repair went through
      ASSERT_LT(at, 1000);
    }
    // A write that failed or came back wrong was noticed every time it mattered.
    EXPECT_GT(caught, 0);
  }
}

}  // namespace
