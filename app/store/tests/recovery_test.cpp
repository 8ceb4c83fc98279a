// A database never loses a stored entry: interrupted stores, damaged
// indexes, non-database files, a full index, killed writers.
#include "test_util.h"

#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace zev;

namespace {

// Builds small databases, breaks them in a chosen way and checks that reopening brings the stored
// entries back, or refuses files of another kind. Some tests stay in memory: MakeDb yields a
// file's bytes, the test cuts or alters them, and TRezFile::Init reads the result. Others go
// through the session, where SetDatabasePath picks the file and OpenRezFile and CloseRezFile
// bracket each piece of work. MakeDb and IntactEntries share one recipe for keys and payloads, so
// survivors can be compared with freshly made records. The session and the installed UI outlive a
// single test, so the fixture resets both.
class Recovery : public ::testing::Test {
protected:
  ScriptedUi ui;
  storetest::TempDir dir;
  void SetUp() override { InstallUi(&ui); }
  // An ASSERT may leave a test with its bracket still open, so the file is closed here. This
  // happens while the scripted UI is installed, so a message raised by the close still has a
  // receiver; the pointer is then dropped before the ui member is destroyed.
  void TearDown() override {
    CloseRezFile();
    InstallUi(nullptr);
  }
};

// Entry i has key "E<i>", a note of i characters and a payload of payload + i bytes, so E2 gets
// 102 by default. IntactEntries expects the default of 100; with another payload it would count
// nothing as intact.
std::vector<uint8_t> MakeDb(int entries, int payload = 100) {
  auto f = TRezFile::Init(std::make_unique<TMemStream>(), TRezRecovery::Rebuild);
  for (int i = 0; i < entries; ++i) {
    const std::string key = "E" + std::to_string(i);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(f->Put(storetest::MakeRecord(key, static_cast<size_t>(i), payload + i), key));
  }
  // The index and header reach the stream only with the flush, so the bytes must be taken after
  // it.
  EXPECT_TRUE(f->Flush());
  return static_cast<TMemStream &>(f->Stream()).Bytes();
}

// The entries present with the payload they were stored with.
int IntactEntries(TRezFile &f, int upTo) {
  // A missing entry and one with altered payload both lower the count, so a result equal to upTo
  // means that E0 to E(upTo-1) are present and unchanged. Notes are not compared.
  int n = 0;
  for (int i = 0; i < upTo; ++i) {
    const std::string key = "E" + std::to_string(i);
    auto got = f.Get(key);
    if (!got)
      continue;
    const auto &r = static_cast<TBitmapRecord &>(*got);
    if (r.payload.data == storetest::MakeRecord(key, static_cast<size_t>(i), 100 + i).payload.data)
      ++n;
  }
  return n;
}

TEST_F(Recovery, NonDatabaseFilesAreRefusedAndLeftUntouched) {
  // The samples are plain text, an executable's start, zeros longer than a header, and the first
  // two signature letters with a wrong type behind them.
  const std::vector<std::vector<uint8_t>> files = {
      {'h', 'e', 'l', 'l', 'o', '\n'},
      {'M', 'Z', 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      std::vector<uint8_t>(4096, 0),
      {'F', 'B', 'X', 'X'},
  };
  for (const auto &bytes : files) {
    const auto path = dir.File("other.txt");
    storetest::WriteAll(path, bytes);
    SetDatabasePath(path);
    EXPECT_FALSE(OpenRezFile());
    EXPECT_EQ(LastOpenReport().outcome, TRezOpenReport::Outcome::NotADatabase);
    EXPECT_EQ(CurrentRezFile(), nullptr);
    EXPECT_EQ(storetest::ReadAll(path), bytes);
    // Checking and repairing take the path directly, not through the session, so the refusal has
    // to hold on that route too.
    const auto check = CheckRezFile(path);
    EXPECT_FALSE(check.sound);
    EXPECT_FALSE(RepairRezFile(path));
    EXPECT_EQ(storetest::ReadAll(path), bytes);
  }
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(Recovery, MissingAndEmptyFilesAreEmptyDatabases) {
  SetDatabasePath(dir.File("missing.bif"));
  ASSERT_TRUE(OpenRezFile());
  EXPECT_EQ(CurrentRezFile()->Count(), 0);
  EXPECT_FALSE(CurrentRezFile()->Put(storetest::MakeRecord("A"), "A"));  // cannot be written: refused
  // Either outcome of the close is accepted; what must not happen is a successful close that has
  // created the missing file.
  EXPECT_FALSE(CloseRezFile() && std::filesystem::exists(dir.File("missing.bif")));
  // Unlike the missing file, one of zero bytes exists and can be written, so the same store now
  // succeeds and survives a second bracket.
  storetest::WriteAll(dir.File("empty.bif"), {});
  SetDatabasePath(dir.File("empty.bif"));
  ASSERT_TRUE(OpenRezFile());
  ASSERT_TRUE(CurrentRezFile()->Put(storetest::MakeRecord("A"), "A"));
  ASSERT_TRUE(CloseRezFile());
  ASSERT_TRUE(OpenRezFile());
  EXPECT_EQ(CurrentRezFile()->Count(), 1);
}

// Every moment of the last store: the writes go record, index, header, so a
// crash leaves the old header with a prefix of the new bytes after it (or, for
// a torn file, the new bytes cut short). Every entry stored before survives;
// the new one survives once its record is complete.
TEST_F(Recovery, CutAtEveryOffsetOfTheLastStore) {
  const auto before = MakeDb(3);
  auto f = TRezFile::Init(std::make_unique<TMemStream>(before), TRezRecovery::Rebuild);
  // The new record is written over the old index, so this is the first byte at which the files
  // before and after the store may differ behind the header.
  const int32_t oldIndexPos = f->IndexPos();
  ASSERT_TRUE(f->Put(storetest::MakeRecord("E3", 3, 103), "E3"));
  // Once the Put has returned, the index position has moved to just behind the new record, which
  // makes it the record's end. The index itself is written there by the flush.
  const int32_t recordEnd = f->IndexPos();
  ASSERT_TRUE(f->Flush());
  const auto after = static_cast<TMemStream &>(f->Stream()).Bytes();

  // Both ends are included. At x == oldIndexPos variant 0 is exactly the old file and variant 1
  // has lost its whole index; at x == after.size() variant 1 is the finished store.
  for (size_t x = static_cast<size_t>(oldIndexPos); x <= after.size(); ++x) {
    for (int variant = 0; variant < 2; ++variant) {
      std::vector<uint8_t> crashed;
      if (variant == 0) {  // header not yet rewritten
        crashed = before;
        // The file never shrinks: while x is still inside the old length, the tail of the old
        // index remains behind the new bytes.
        crashed.resize(std::max(before.size(), x));
        std::copy(after.begin() + oldIndexPos, after.begin() + static_cast<long>(x),
                  crashed.begin() + oldIndexPos);
      } else {  // the file torn at x
        // The header here is already the new one, so for x up to recordEnd it points at or past
        // the end of the file.
        crashed.assign(after.begin(), after.begin() + static_cast<long>(x));
      }
      TRezOpenReport rep;
      auto g = TRezFile::Init(std::make_unique<TMemStream>(crashed), TRezRecovery::Rebuild, &rep);
      ASSERT_TRUE(g) << x << " " << variant;
      // The record fills oldIndexPos up to but not including recordEnd, so a cut at recordEnd has
      // just all of it. For shorter cuts nothing is asserted about E3.
      const bool newComplete = static_cast<int32_t>(x) >= recordEnd;
      EXPECT_EQ(IntactEntries(*g, 3), 3) << x << " " << variant;
      if (newComplete) {
        EXPECT_TRUE(g->Get("E3")) << x << " " << variant;
      }
      // After the repair is written the file is sound and keeps them all.
      ASSERT_TRUE(g->Flush());
      // ReportOnly does not rebuild, so this open succeeds only if the flush wrote an index that
      // is sound as it stands.
      auto h = TRezFile::Init(std::make_unique<TMemStream>(static_cast<TMemStream &>(g->Stream()).Bytes()),
                              TRezRecovery::ReportOnly, &rep);
      ASSERT_TRUE(h) << rep.problem;
      EXPECT_EQ(IntactEntries(*h, 3), 3);
    }
  }
}

struct Damage {
  const char *name;
  // indexAt is the offset of the index in db. The two cases that damage the header's index
  // position at offset 8 ignore it.
  void (*apply)(std::vector<uint8_t> &db, size_t indexAt);
  bool rebuilt;  // false: the index is sound and opens as it is
};

// Stores the low byte first and keeps 16 bits, so -1 becomes FF FF and 16381 (0x3FFD) becomes FD
// 3F.
void Set16(std::vector<uint8_t> &b, size_t at, int v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Set32(std::vector<uint8_t> &b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(uint32_t(v) >> (8 * i));
}

// Offsets from ix: the count at 0, the limit at 2, the first item at 6, beginning with its
// record's position. Records start at 12, behind the header, so position 4 lies in the header and
// 13 is one byte into the first record. The count of 4 is one more than the three entries stored.
// Wrong limits alone do not call for a rebuild.
const Damage kDamages[] = {
    {"negative count", [](auto &b, size_t ix) { Set16(b, ix, -1); }, true},
    {"count over the limit of a collection", [](auto &b, size_t ix) { Set16(b, ix, 16381); }, true},
    {"count past the items", [](auto &b, size_t ix) { Set16(b, ix, 4); }, true},
    {"limit below count", [](auto &b, size_t ix) { Set16(b, ix + 2, 1); }, false},
    {"negative limit", [](auto &b, size_t ix) { Set16(b, ix + 2, -5); }, false},
    {"limit above the capacity", [](auto &b, size_t ix) { Set16(b, ix + 2, 30000); }, false},
    {"item outside the file", [](auto &b, size_t ix) { Set32(b, ix + 6, 1 << 30); }, true},
    {"item inside the header", [](auto &b, size_t ix) { Set32(b, ix + 6, 4); }, true},
    {"item not at a record", [](auto &b, size_t ix) { Set32(b, ix + 6, 13); }, true},
    {"keys out of order", [](auto &b, size_t ix) { b[ix + 6 + 9] = 'Z'; }, true},
    {"index past the end", [](auto &b, size_t) { Set32(b, 8, static_cast<int32_t>(b.size())); }, true},
    {"index inside the header", [](auto &b, size_t) { Set32(b, 8, 3); }, true},
};

TEST_F(Recovery, DamagedIndexesAreRebuiltAndTheUserIsTold) {
  for (const auto &d : kDamages) {
    SCOPED_TRACE(d.name);
    auto db = MakeDb(3);
    // Read before the damage is applied, since some cases overwrite this very field.
    const size_t ix = static_cast<size_t>(storetest::Le32(db, 8));
    d.apply(db, ix);
    const auto path = dir.File("damaged.bif");
    storetest::WriteAll(path, db);
    const auto check = CheckRezFile(path);
    EXPECT_EQ(check.sound, !d.rebuilt);
    EXPECT_EQ(storetest::ReadAll(path), db);  // checking writes nothing
    // The scripted UI is shared by the whole loop; without clearing it, boxes from earlier cases
    // would upset the counts below.
    ui.ClearRecords();
    SetDatabasePath(path);
    ASSERT_TRUE(OpenRezFile());
    EXPECT_EQ(IntactEntries(*CurrentRezFile(), 3), 3);
    EXPECT_EQ(CurrentRezFile()->Count(), 3);
    if (d.rebuilt) {
      // The user was asked first (the default answer repairs) and then told.
      ASSERT_EQ(ui.Boxes().size(), 2u);
      EXPECT_EQ(ui.Boxes()[0].caption, "Database damaged");
      EXPECT_NE(ui.Boxes()[1].text.find("3 entries were recovered"), std::string::npos);
    } else {
      EXPECT_TRUE(ui.Boxes().empty());
    }
    // Closing leaves a sound index on disk, so the check that follows passes for rebuilt files as
    // well as for those that needed nothing.
    ASSERT_TRUE(CloseRezFile());
    EXPECT_TRUE(CheckRezFile(path).sound);
  }
}

TEST_F(Recovery, RebuildTakesTheNewestRecordOfEachKey) {
  auto f = TRezFile::Init(std::make_unique<TMemStream>(), TRezRecovery::Rebuild);
  ASSERT_TRUE(f->Put(storetest::MakeRecord("K", 1, 10), "K"));
  ASSERT_TRUE(f->Put(storetest::MakeRecord("J", 1, 10), "J"));
  // The second K is added behind the first, whose bytes stay in the file. The note lengths, 1 and
  // 7, tell the two apart after the rebuild.
  ASSERT_TRUE(f->Put(storetest::MakeRecord("K", 7, 10), "K"));
  ASSERT_TRUE(f->Flush());
  auto db = static_cast<TMemStream &>(f->Stream()).Bytes();
  // A negative count makes the index unusable, so the entries have to be found by their records.
  Set16(db, static_cast<size_t>(storetest::Le32(db, 8)), -3);
  TRezOpenReport rep;
  auto g = TRezFile::Init(std::make_unique<TMemStream>(db), TRezRecovery::Rebuild, &rep);
  ASSERT_TRUE(g);
  EXPECT_EQ(rep.outcome, TRezOpenReport::Outcome::Rebuilt);
  // Three records are found but only two keys: the older K does not count.
  EXPECT_EQ(rep.recovered, 2);
  auto k = g->Get("K");
  ASSERT_TRUE(k);
  EXPECT_EQ(static_cast<TBitmapRecord &>(*k).note.size(), 7u);
  // The new index goes behind the damaged one: nothing is overwritten.
  EXPECT_EQ(g->IndexPos(), static_cast<int32_t>(db.size()));
}

TEST_F(Recovery, FullIndexRefusesNewKeysWithAMessage) {
  auto f = TRezFile::Init(std::make_unique<TMemStream>(), TRezRecovery::Rebuild);
  TBitmapRecord tiny;
  char key[16];
  for (int i = 0; i < TRezIndex::kMaxItems; ++i) {
    // Five digits with leading zeros keep the keys in ascending order and make "00042" below name
    // an entry that exists.
    std::snprintf(key, sizeof key, "%05d", i);
    ASSERT_TRUE(f->Put(tiny, key)) << i;
  }
  EXPECT_FALSE(f->Put(tiny, "99999"));
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Store refused");
  EXPECT_TRUE(f->Put(tiny, "00042"));  // an existing key is still replaced
  EXPECT_EQ(f->Count(), TRezIndex::kMaxItems);
  EXPECT_EQ(f->Index().Limit(), TRezIndex::kMaxItems);
  ASSERT_TRUE(f->Flush());
  // Reopened without a rebuild, to show that a completely full index is still accepted when read.
  auto g = TRezFile::Init(std::make_unique<TMemStream>(static_cast<TMemStream &>(f->Stream()).Bytes()),
                          TRezRecovery::ReportOnly);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Count(), TRezIndex::kMaxItems);
}

TEST_F(Recovery, FailedWriteLeavesTheIndexOnTheOldRecords) {
  const auto path = dir.File("ro.bif");
  storetest::WriteAll(path, MakeDb(2));
  auto f = TRezFile::Open(path, TSafeStream::Mode::ReadOnly, TRezRecovery::Rebuild);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->Put(storetest::MakeRecord("E9"), "E9"));
  EXPECT_EQ(f->Count(), 2);
  EXPECT_FALSE(f->Flush());  // reported, not claimed as done
  // Releases the read-only file before the same path is opened for writing.
  f.reset();
  auto g = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
  ASSERT_TRUE(g);
  EXPECT_EQ(IntactEntries(*g, 2), 2);
}

TEST_F(Recovery, ChangedFileIsReadAgainNotTakenFromTheCache) {
  const auto path = dir.File("cache.bif");
  storetest::WriteAll(path, MakeDb(2));
  SetDatabasePath(path);
  ASSERT_TRUE(OpenRezFile());
  EXPECT_EQ(CurrentRezFile()->Count(), 2);
  ASSERT_TRUE(CloseRezFile());
  // The path is not set again, so only the file's own change can tell the session that the two
  // entries it saw are out of date.
  storetest::WriteAll(path, MakeDb(5));  // another writer
  ASSERT_TRUE(OpenRezFile());
  EXPECT_EQ(CurrentRezFile()->Count(), 5);
  ASSERT_TRUE(CurrentRezFile()->Delete("E4"));
  ASSERT_TRUE(CloseRezFile());
  ASSERT_TRUE(OpenRezFile());
  EXPECT_EQ(CurrentRezFile()->Count(), 4);
  ASSERT_TRUE(CloseRezFile());
  // Goes round the session and reads the file itself, which shows that the deletion reached the
  // disk and not just the session's view.
  auto direct = TRezFile::Init(std::make_unique<TSafeStream>(path, TSafeStream::Mode::ReadOnly),
                               TRezRecovery::ReportOnly);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->Count(), 4);
}

// A writer process killed at random moments: every entry whose bracket had
// closed comes back, with its data, and the file opens without a repair
// (the interrupted store is rolled back).
TEST_F(Recovery, KilledWriterLosesNoCompletedEntry) {
  // The fixed seed repeats the same delays, 2 to about 42 ms, but where in a store the kill lands
  // still varies from run to run.
  std::mt19937 rng(12345);
  int rolledBack = 0;
  for (int round = 0; round < 12; ++round) {
    const auto path = dir.File("killed" + std::to_string(round) + ".bif");
    storetest::WriteAll(path, {});  // the catalog creates the file first
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      SetDatabasePath(path);
      for (int i = 0;; ++i) {
        const std::string key = "E" + std::to_string(i);
        if (!OpenRezFile() || !CurrentRezFile()->Put(storetest::MakeRecord(key, static_cast<size_t>(i), 100 + i), key) ||
            !CloseRezFile())
          ::_exit(2);
        // Sent only after the bracket has closed, so the number never runs ahead of the stored
        // entries. It may lag by one if the kill comes between the close and this write.
        const int32_t done = i + 1;
        if (::write(fds[1], &done, sizeof done) != sizeof done)
          ::_exit(3);
      }
    }
    ::close(fds[1]);
    ::usleep(static_cast<useconds_t>(2000 + rng() % 40000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child leaves its loop only through _exit after a failed store or pipe write. That ends
    // it without a signal and is caught here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself: " << status;
    int32_t completed = 0, v = 0;
    // The parent has closed its own write end, so the dead child's pipe gives end of file after
    // the last number; otherwise this read would wait forever. With nothing received, completed
    // stays 0.
    while (::read(fds[0], &v, sizeof v) == sizeof v)
      completed = v;
    ::close(fds[0]);
    SetDatabasePath(path);
    ASSERT_TRUE(OpenRezFile()) << LastOpenReport().problem;
    EXPECT_GE(IntactEntries(*CurrentRezFile(), completed), completed) << "round " << round;
    // If the last number was 5, E0 to E4 were closed. E5 may have been stored too without being
    // announced, so six entries are allowed but not seven.
    EXPECT_LE(CurrentRezFile()->Count(), completed + 1) << "round " << round;
    EXPECT_NE(LastOpenReport().outcome, TRezOpenReport::Outcome::Rebuilt) << "round " << round;
    EXPECT_FALSE(std::filesystem::exists(path + "-journal")) << "round " << round;
    rolledBack += LastOpenReport().rolledBack;
    ASSERT_TRUE(CloseRezFile());
  }
  // Most kills land inside a store (the fsyncs take the time): the test
  // really exercises interrupted stores.
  EXPECT_GT(rolledBack, 0);
}

}  // namespace

namespace {

TEST_F(Recovery, UnreadableFileIsNotShownAsEmpty) {
  // A directory (EISDIR) and a path through a file (ENOTDIR) exist in some
  // sense but cannot be opened: neither is an empty database.
  storetest::WriteAll(dir.File("plain"), {1});
  // Contrast with a path that simply does not exist, which opens as an empty database.
  for (const auto &path : {dir.File(""), dir.File("plain") + "/x.bif"}) {
    SetDatabasePath(path);
    EXPECT_FALSE(OpenRezFile()) << path;
    EXPECT_EQ(LastOpenReport().outcome, TRezOpenReport::Outcome::CannotOpen) << path;
  }
  if (::geteuid() == 0)
    return;  // permissions do not keep root out
  const auto path = dir.File("locked.bif");
  storetest::WriteAll(path, MakeDb(2));
  ::chmod(path.c_str(), 0);
  SetDatabasePath(path);
  // EXPECT lets the test go on after a failure, so the file's permissions are restored either way.
  EXPECT_FALSE(OpenRezFile());
  EXPECT_EQ(LastOpenReport().outcome, TRezOpenReport::Outcome::CannotOpen);
  ::chmod(path.c_str(), 0600);
}

}  // namespace
