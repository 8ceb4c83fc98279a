// Reading every entry's summary in one pass: the read-ahead stream gives the
// bytes of the stream under it, and the scan visits each index item once,
// in file order, with the record or nothing for one it cannot read.
#include "test_util.h"

#include <zev/store/registry.h>
#include <zev/store/rez_file.h>
#include <zev/store/summary_scan.h>

#include <gtest/gtest.h>

#include <map>

using namespace zev;

namespace {

TEST(ReadAhead, GivesTheBytesOfTheStreamBelow) {
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
  TMemStream base(bytes);
  TReadAheadStream ahead(base, 512);
  struct Step {
    int64_t seek;  // -1: read on from where the last read ended
    size_t count;
  };
  // Within a block, across blocks, larger than a block, backwards, to the end.
  const Step steps[] = {{0, 10}, {-1, 600}, {-1, 3}, {100, 2000}, {4990, 10}, {511, 2}, {-1, 1}, {0, 1}, {4000, 512}};
  int64_t at = 0;
  for (const Step &s : steps) {
    if (s.seek >= 0) {
      ahead.Seek(s.seek);
      at = s.seek;
    }
    std::vector<uint8_t> got(s.count);
    ahead.Read(got.data(), got.size());
    const auto from = bytes.begin() + at;
    EXPECT_EQ(got, std::vector<uint8_t>(from, from + static_cast<long>(s.count))) << "at " << at;
    at += static_cast<int64_t>(s.count);
    EXPECT_EQ(ahead.GetPos(), at);
  }
  EXPECT_EQ(ahead.FailureCount(), 0u);
  EXPECT_EQ(ahead.GetSize(), 5000);
  // A read past the end fails as on any stream: zeros and one failure.
  ahead.Seek(4995);
  std::vector<uint8_t> tail(10, 0xAA);
  ahead.Read(tail.data(), tail.size());
  EXPECT_EQ(tail, std::vector<uint8_t>(10, 0));
  EXPECT_EQ(ahead.FailureCount(), 1u);
  uint8_t one = 1;
  ahead.Write(&one, 1);  // refused
  EXPECT_EQ(ahead.FailureCount(), 2u);
  EXPECT_EQ(base.Bytes(), bytes);
}

TEST(SummaryScan, VisitsEveryItemOnceInFileOrder) {
  EnsureStoreTypes();
  auto file = TRezFile::Init(std::make_unique<TMemStream>(), TRezRecovery::Rebuild);
  ASSERT_TRUE(file);
  // Stored in the order delta, alpha, charlie, bravo; listed by key.
  const std::vector<std::string> stored{"delta", "alpha", "charlie", "bravo"};
  for (size_t i = 0; i < stored.size(); ++i) {
    auto r = storetest::MakeRecord(stored[i], 10 * i, static_cast<int32_t>(20000 * i));
    r.thumbnail.assign(100 + i, static_cast<uint8_t>(i));
    ASSERT_TRUE(file->Put(r, stored[i]));
  }
  ASSERT_TRUE(file->Flush());
  // charlie's record is made unreadable after the open: its type number is
  // not an entry's.
  for (int i = 0; i < file->Count(); ++i)
    if (file->KeyAt(i) == "charlie") {
      file->Stream().Seek(file->Base() + file->ItemAt(i)->pos);
      file->Stream().WriteU16(0x77);
    }

  std::vector<std::string> visited;
  std::map<std::string, TBitmapRecord> records;
  ScanSummaries(*file, [&](int item, TBitmapRecord *record) {
    const std::string &key = file->KeyAt(item);
    visited.push_back(key);
    if (record != nullptr)
      records[key] = std::move(*record);
  });
  EXPECT_EQ(visited, stored);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records.count("charlie"), 0u);
  for (const auto &[key, r] : records) {
    const size_t i = static_cast<size_t>(std::find(stored.begin(), stored.end(), key) - stored.begin());
    EXPECT_EQ(r.imageName, key);
    EXPECT_EQ(r.note.size(), 10 * i);
    EXPECT_EQ(r.thumbnail, std::vector<uint8_t>(100 + i, static_cast<uint8_t>(i)));
    EXPECT_EQ(r.payload.size, static_cast<int32_t>(20000 * i));
    EXPECT_FALSE(r.payload.present);  // summaries only
  }
}

}  // namespace
