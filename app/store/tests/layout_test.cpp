// Byte layout of the database file: header, records, index.
#include "test_util.h"

#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace zev;
using storetest::Le16;
using storetest::Le32;

namespace {

// Checks the database format byte by byte: small databases are built through TRezFile, flushed,
// and their image is compared with offsets worked out by hand. The offsets follow one scheme: a
// 12-byte header, then the records, then the index that the header points to. Most tests keep the
// database in a memory stream and hand a copy of its bytes back to OpenMem to see what a later
// open finds. The prefix tests put foreign blocks in front of such a copy, and the compaction test
// moves the live records to a second stream. An empty byte vector opens as a database without
// entries.
std::unique_ptr<TRezFile> OpenMem(std::vector<uint8_t> bytes, TRezOpenReport *rep = nullptr,
                                  TRezRecovery recovery = TRezRecovery::Rebuild) {
  return TRezFile::Init(std::make_unique<TMemStream>(std::move(bytes)), recovery, rep);
}

// Copies the whole image, so one taken before a change can be compared with one taken after it.
// The cast is unchecked and holds only while the file sits on a TMemStream, as it does after
// OpenMem and after the switch in the compaction test. Callers flush first, so that the index is
// part of the image.
std::vector<uint8_t> Bytes(TRezFile &f) { return static_cast<TMemStream &>(f.Stream()).Bytes(); }

struct OneEntryCase {
  std::string key;
  // The note and the payload are given as sizes in bytes; MakeRecord supplies the content.
  size_t note;
  int32_t payload;
};

class OneEntryLayout : public ::testing::TestWithParam<OneEntryCase> {};

TEST_P(OneEntryLayout, FileIsHeaderRecordAndIndex) {
  const auto &c = GetParam();
  const auto record = storetest::MakeRecord(c.key, c.note, c.payload);
  const auto recordBytes = storetest::RecordBytes(record);
  // The expected offsets depend only on these two lengths: r for the stored record and k for the
  // key.
  const int32_t r = static_cast<int32_t>(recordBytes.size());
  const int32_t k = static_cast<int32_t>(c.key.size());

  auto file = OpenMem({});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Put(record, c.key));
  ASSERT_TRUE(file->Flush());
  const auto b = Bytes(*file);

  // The 28 is the 12-byte header, 6 bytes of index counters, 9 bytes of the entry before its key,
  // and the closing duplicates byte. The key "PICTURE.BMP" has k = 11, so that file is r + 39
  // bytes long.
  ASSERT_EQ(b.size(), static_cast<size_t>(r + k + 28));
  EXPECT_EQ(std::memcmp(b.data(), "FBPR", 4), 0);
  // The size leaves out the signature and the size field itself, 8 bytes, so it is r + k + 28 - 8.
  EXPECT_EQ(Le32(b, 4), r + k + 20);  // resource size
  EXPECT_EQ(Le32(b, 8), 12 + r);      // index pos
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12, b.begin() + 12 + r), recordBytes);
  const size_t ix = static_cast<size_t>(12 + r);
  EXPECT_EQ(Le16(b, ix), 1);      // count
  EXPECT_EQ(Le16(b, ix + 2), 8);  // limit
  EXPECT_EQ(Le16(b, ix + 4), 8);  // delta
  // The entry starts behind three 16-bit counters with the record's position, counted from the
  // start of the database. The first record follows the header, hence 12.
  EXPECT_EQ(Le32(b, ix + 6), 12);
  EXPECT_EQ(Le32(b, ix + 10), r);
  // One byte holds the key length and the key follows without a terminator, so an entry takes 9 +
  // k bytes.
  EXPECT_EQ(b[ix + 14], k);
  EXPECT_EQ(std::string(b.begin() + static_cast<long>(ix) + 15, b.begin() + static_cast<long>(ix) + 15 + k), c.key);
  EXPECT_EQ(b.back(), 0);  // duplicates
}

// The cases take in the edges: an empty key, a key of 24 bytes, which is the most a record holds,
// and payloads of 16384 and 40000 bytes, which are stored in more than one chunk.
INSTANTIATE_TEST_SUITE_P(Cases, OneEntryLayout,
                         ::testing::Values(OneEntryCase{"A", 0, 0}, OneEntryCase{"PICTURE.BMP", 10, 100},
                                           OneEntryCase{"", 0, 16384},
                                           OneEntryCase{"abcdefghijklmnopqrstuvwx", 4096, 40000}));

TEST(Layout, NewDatabaseWithoutEntriesStaysEmpty) {
  storetest::TempDir dir;
  const auto path = dir.File("new.bif");
  {
    auto f = TRezFile::Open(path, TSafeStream::Mode::Create, TRezRecovery::Rebuild);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Count(), 0);
  }
  // The file was closed at the end of the block above. With no entry stored, not even a header is
  // written.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  TRezOpenReport rep;
  auto again = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::Rebuild, &rep);
  ASSERT_TRUE(again);
  // A file of zero bytes is reported as Empty, which is a successful open and not a rebuild or a
  // failure.
  EXPECT_EQ(rep.outcome, TRezOpenReport::Outcome::Empty);
  EXPECT_EQ(again->Count(), 0);
}

TEST(Layout, RestoringAKeyAppendsAndKeepsOneItem) {
  auto file = OpenMem({});
  const auto first = storetest::MakeRecord("K", 5, 10);
  const auto second = storetest::MakeRecord("K", 50, 300);
  ASSERT_TRUE(file->Put(first, "K"));
  ASSERT_TRUE(file->Flush());
  const size_t before = Bytes(*file).size();
  ASSERT_TRUE(file->Put(second, "K"));
  ASSERT_TRUE(file->Flush());
  const auto b = Bytes(*file);
  EXPECT_EQ(file->Count(), 1);
  // The second record is written where the old index began, and the index follows it. The key is
  // the same, so the index keeps its length and the file grows by exactly the new record.
  EXPECT_EQ(b.size(), before + storetest::RecordBytes(second).size());
  const int32_t r1 = static_cast<int32_t>(storetest::RecordBytes(first).size());
  EXPECT_EQ(file->Index().At(0).pos, 12 + r1);  // the first record is dead space
  auto reopened = OpenMem(b);
  ASSERT_TRUE(reopened);
  auto got = reopened->Get("K");
  ASSERT_TRUE(got);
  // The note length tells the two records apart: 5 bytes in the first, 50 in the second.
  EXPECT_EQ(static_cast<TBitmapRecord &>(*got).note.size(), 50u);
}

TEST(Layout, DeleteLeavesSizeAndStaleBytes) {
  auto file = OpenMem({});
  for (const char *k : {"A", "B", "C"})
    ASSERT_TRUE(file->Put(storetest::MakeRecord(k, 3, 3), k));
  ASSERT_TRUE(file->Flush());
  const auto before = Bytes(*file);
  ASSERT_TRUE(file->Delete("B"));
  // Deleting a key that is already gone returns false and leaves the other entries alone.
  EXPECT_FALSE(file->Delete("B"));
  ASSERT_TRUE(file->Flush());
  const auto after = Bytes(*file);
  EXPECT_EQ(after.size(), before.size());
  const int32_t indexPos = Le32(after, 8);
  // Two entries with one-byte keys take 10 bytes each, between 6 bytes of counters and the
  // duplicates byte. The stored size ends with this shorter index, while the file keeps its old
  // length, so the bytes behind it are stale.
  EXPECT_EQ(Le32(after, 4), indexPos + 6 + 2 * 10 + 1 - 8);
  auto reopened = OpenMem(after);
  ASSERT_TRUE(reopened);
  ASSERT_EQ(reopened->Count(), 2);
  EXPECT_EQ(reopened->KeyAt(0), "A");
  EXPECT_EQ(reopened->KeyAt(1), "C");
  EXPECT_EQ(reopened->Get("B"), nullptr);
}

TEST(Layout, KeysSortByteByByte) {
  auto file = OpenMem({});
  for (const char *k : {"abc", "ABC", "AB", "B", "\xC3\xA9"})
    ASSERT_TRUE(file->Put(storetest::MakeRecord(k), k));
  // Bytes compare as unsigned values: capitals come before small letters, and 0xC3 comes last,
  // where a signed comparison would put it first. A key that is the start of another, as "AB" of
  // "ABC", comes before it.
  const std::vector<std::string> want = {"AB", "ABC", "B", "abc", "\xC3\xA9"};
  ASSERT_EQ(file->Count(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(file->KeyAt(i), want[static_cast<size_t>(i)]);
  EXPECT_EQ(file->Get("ab"), nullptr);  // lookups are exact
  EXPECT_EQ(file->KeyAt(5), "");        // out of range: reported, not fatal
  EXPECT_EQ(file->ItemAt(-1), nullptr);
}

TEST(Layout, GetOfAbsentKeyDoesNotTouchTheStream) {
  auto file = OpenMem({});
  ASSERT_TRUE(file->Put(storetest::MakeRecord("A"), "A"));
  // Position 3 is neither the start nor a place where a record or the index begins, so a seek or
  // read made by the lookup would show in the position below.
  file->Stream().Seek(3);
  const auto failures = file->Stream().FailureCount();
  EXPECT_EQ(file->Get("Z"), nullptr);
  EXPECT_EQ(file->Stream().GetPos(), 3);
  EXPECT_EQ(file->Stream().FailureCount(), failures);
}

// A prefix in front of the database: executable images ("MZ") and other
// "FB" blocks are walked over.
struct PrefixCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char *name;
  std::vector<uint8_t> prefix;
};

// Builds an executable image as long as its header says: whole 512-byte pages, the last one filled
// up to lastPage bytes, where 0 means a full page. MzPrefix(0, 2) gives 1024 bytes and
// MzPrefix(100, 3) gives 1536 - 412 = 1124. The result must have room for the 6 header bytes
// written here.
std::vector<uint8_t> MzPrefix(uint16_t lastPage, uint16_t pages) {
  const int64_t len = int64_t(pages) * 512 - ((512 - lastPage) % 512);
  std::vector<uint8_t> p(static_cast<size_t>(len), 0xEE);
  p[0] = 'M';
  p[1] = 'Z';
  p[2] = static_cast<uint8_t>(lastPage);
  p[3] = static_cast<uint8_t>(lastPage >> 8);
  p[4] = static_cast<uint8_t>(pages);
  p[5] = static_cast<uint8_t>(pages >> 8);
  return p;
}

// Builds a block of 8 header bytes and info further bytes, so the stored size leaves out the
// header, as in the database itself. FbBlock("XY", 20) is 28 bytes long. info must not be
// negative, since the header is written in any case.
std::vector<uint8_t> FbBlock(const char type[2], int32_t info) {
  std::vector<uint8_t> p(static_cast<size_t>(info) + 8, 0x55);
  p[0] = 'F';
  p[1] = 'B';
  p[2] = static_cast<uint8_t>(type[0]);
  p[3] = static_cast<uint8_t>(type[1]);
  for (int i = 0; i < 4; ++i)
    p[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(uint32_t(info) >> (8 * i));
  return p;
}

class PrefixWalk : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixWalk, DatabaseBehindPrefixIsFound) {
  auto file = OpenMem({});
  ASSERT_TRUE(file->Put(storetest::MakeRecord("X", 4, 4), "X"));
  ASSERT_TRUE(file->Flush());
  auto bytes = GetParam().prefix;
  const auto db = Bytes(*file);
  bytes.insert(bytes.end(), db.begin(), db.end());
  TRezOpenReport rep;
  auto found = OpenMem(bytes, &rep);
  ASSERT_TRUE(found) << rep.problem;
  EXPECT_EQ(found->Base(), static_cast<int64_t>(GetParam().prefix.size()));
  ASSERT_EQ(found->Count(), 1);
  // The database bytes were appended unchanged, so the index still gives position 12. The record
  // is found only if Base is added to it.
  ASSERT_TRUE(found->Get("X"));
}

// "Both" chains 17 bytes of executable and a bare 8-byte block, so the walk takes two steps and
// the database starts at 25.
INSTANTIATE_TEST_SUITE_P(Prefixes, PrefixWalk,
                         ::testing::Values(PrefixCase{"FullPages", MzPrefix(0, 2)},
                                           PrefixCase{"PartPage", MzPrefix(100, 3)},
                                           PrefixCase{"FbBlock", FbBlock("XY", 20)},
                                           PrefixCase{"Both", [] {
                                                        auto p = MzPrefix(17, 1);
                                                        auto f = FbBlock("AB", 0);
                                                        p.insert(p.end(), f.begin(), f.end());
                                                        return p;
                                                      }()}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Layout, WalkEndsOnPrefixesThatDoNotMoveOn) {
  // A zero-page executable header, one whose size is less than a page, and
  // a block with a negative size would never move on: not a database.
  const std::vector<std::vector<uint8_t>> inputs = {
      {'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {'M', 'Z', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {'F', 'B', 'X', 'Y', 0xF8, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
      {'F', 'B', 'X', 'Y', 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  // By the length rules of MzPrefix and FbBlock, these inputs give steps of 0, -511, 0 and -8
  // bytes.
  for (const auto &bytes : inputs) {
    TRezOpenReport rep;
    EXPECT_FALSE(OpenMem(bytes, &rep));
    EXPECT_EQ(rep.outcome, TRezOpenReport::Outcome::NotADatabase);
  }
}

// The keys are stored out of order, one is stored again and one is deleted, so the old stream
// holds two dead records and the live ones are not in key order.
TEST(Layout, CompactionCopiesLiveRecordsInKeyOrder) {
  auto file = OpenMem({});
  for (const char *k : {"C", "A", "B"})
    ASSERT_TRUE(file->Put(storetest::MakeRecord(k, 2, 20), k));
  ASSERT_TRUE(file->Put(storetest::MakeRecord("A", 9, 20), "A"));
  ASSERT_TRUE(file->Delete("B"));
  ASSERT_TRUE(file->Flush());
  bool ok = false;
  auto old = file->SwitchTo(std::make_unique<TMemStream>(), true, &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(old);
  ASSERT_TRUE(file->Flush());
  const auto b = Bytes(*file);
  const auto ra = storetest::RecordBytes(storetest::MakeRecord("A", 9, 20));
  const auto rc = storetest::RecordBytes(storetest::MakeRecord("C", 2, 20));
  // Just the second "A" and "C" are left. The index takes 7 bytes plus 10 for each one-letter key.
  ASSERT_EQ(b.size(), 12 + ra.size() + rc.size() + 7 + 2 * 10);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12, b.begin() + 12 + static_cast<long>(ra.size())), ra);
  // Index and records now run in the same order, so "C" starts right behind "A".
  EXPECT_EQ(file->Index().At(1).pos, static_cast<int32_t>(12 + ra.size()));
  auto reopened = OpenMem(b);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->Count(), 2);
  EXPECT_TRUE(reopened->Get("C"));
}

}  // namespace
