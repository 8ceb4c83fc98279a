// The sound record: its bytes, summary-mode reading, the empty record,
// packing and expanding through both routes, damaged records.
#include <zev/objects/wav_obj.h>

#include <zev/host.h>
#include <zev/store/registry.h>
#include <zev/store/stream.h>

#include <cstring>

#include "media_test_util.h"

namespace {

using mediatest::ChunkedRecord;
using mediatest::Pattern;
using zev::TMemStream;
using zev::TWavObj;

class WavObjTest : public mediatest::MediaTest {};

std::vector<uint8_t> BlockBytes(ZevMem block, int32_t size) {
  if (block == 0)
    return {};
  auto *p = static_cast<uint8_t *>(zev_mem_lock(block));
  std::vector<uint8_t> out(p, p + size);
  zev_mem_unlock(block);
  return out;
}

std::vector<uint8_t> Stored(TWavObj &w) {
  TMemStream s;
  w.Store(s);
  return s.Bytes();
}

// A method-4 sound is stored as its wave bytes: CompSize = RiffSize, the
// chunk count CompSize div 16384 + 1, the last chunk possibly empty.
TEST_F(WavObjTest, RawSoundRecordLayout) {
  struct Case {
    size_t size;
    uint16_t chunks;
  } cases[] = {{0, 1}, {1, 1}, {100, 1}, {16383, 1}, {16384, 2}, {16385, 2}, {40000, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    const auto wave = Pattern(c.size, false);
    TWavObj w;
    ASSERT_TRUE(w.SetWaveBytes(wave));
    ASSERT_TRUE(w.AccuCompWav(true, 4));
    EXPECT_EQ(w.RiffHandle, 0u);
    EXPECT_EQ(w.StoredSize(), static_cast<int32_t>(c.size));
    const int32_t n = static_cast<int32_t>(c.size);
    EXPECT_EQ(Stored(w), ChunkedRecord(n, n, c.chunks, wave));
    // The block went back to the wave side and the recorded mark is gone.
    EXPECT_NE(w.RiffHandle, 0u);
    EXPECT_EQ(w.RiffCompHandle, 0u);
    EXPECT_FALSE(w.IsRecorded());
  }
  EXPECT_TRUE(Boxes().empty());
}

// Stored twice without packing in between: the second record is the same,
// the sound is not lost.
TEST_F(WavObjTest, RawSoundStoredTwiceKeepsItsBytes) {
  const auto wave = Pattern(20000, true);
  TWavObj w;
  ASSERT_TRUE(w.SetWaveBytes(wave));
  ASSERT_TRUE(w.AccuCompWav(true, 4));
  const auto first = Stored(w);
  EXPECT_EQ(Stored(w), first);
  EXPECT_TRUE(Boxes().empty());
}

// Loading gives back the stored bytes in full mode and skips them in summary
// mode; both leave the stream at the same place, so a record that follows
// (a video or a metafile record and payload) reads correctly.
TEST_F(WavObjTest, SummaryModeKeepsThePlaceForWhatFollows) {
  // What follows the sound in a metafile entry: the metafile record (data
  // size, first stored size, width, height) and the payload's chunks.
  const std::vector<uint8_t> follower = {5, 0, 0, 0, 5, 0, 0, 0, 64, 0, 48, 0, 1, 0, 'W', 'M', 'F', 9, 9};
  for (size_t size : {size_t{0}, size_t{17}, size_t{16384}, size_t{50000}}) {
    SCOPED_TRACE(size);
    const auto wave = Pattern(size, false);
    auto bytes = ChunkedRecord(static_cast<int32_t>(size + 44), static_cast<int32_t>(size),
                               static_cast<uint16_t>(size / 16384 + 1), wave);
    bytes.insert(bytes.end(), follower.begin(), follower.end());
    for (bool summary : {false, true}) {
      SCOPED_TRACE(summary);
      const size_t liveBefore = zev_mem_live_blocks();
      TMemStream s(bytes);
      auto w = TWavObj::Load(s, summary);
      EXPECT_FALSE(w->Damaged());
      EXPECT_EQ(w->RawSize(), static_cast<int32_t>(size + 44));
      EXPECT_EQ(w->StoredSize(), static_cast<int32_t>(size));
      EXPECT_EQ(s.GetPos(), static_cast<int64_t>(bytes.size() - follower.size()));
      EXPECT_EQ(s.ReadI32(), 5);
      EXPECT_EQ(s.ReadI32(), 5);
      EXPECT_EQ(s.ReadI16(), 64);
      EXPECT_EQ(s.ReadI16(), 48);
      EXPECT_EQ(s.ReadU16(), 1);
      if (summary) {
        EXPECT_EQ(w->RiffCompHandle, 0u);
        EXPECT_EQ(zev_mem_live_blocks(), liveBefore);
      } else {
        ASSERT_NE(w->RiffCompHandle, 0u);
        EXPECT_EQ(BlockBytes(w->RiffCompHandle, static_cast<int32_t>(size)), wave);
      }
    }
  }
}

// The store's switch decides the mode of the one-argument Load.
TEST_F(WavObjTest, LoadFollowsTheSummarySwitch) {
  const auto bytes = ChunkedRecord(3, 3, 1, {1, 2, 3});
  {
    zev::TSummaryOnlyScope summary(true);
    TMemStream s(bytes);
    EXPECT_EQ(TWavObj::Load(s)->RiffCompHandle, 0u);
  }
  TMemStream s(bytes);
  EXPECT_NE(TWavObj::Load(s)->RiffCompHandle, 0u);
}

// Without stored data the message is shown and an empty record written
// that loads back; expanding it leaves nothing to play but succeeds.
TEST_F(WavObjTest, NoDataGivesAReadableEmptyRecord) {
  TWavObj w;
  w.RiffSize = 5000;  // a size without data
  EXPECT_EQ(Stored(w), ChunkedRecord(0, 0, 0, {}));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"TWavObj::Store | RiffCompHandle = 0"});

  // The form written when the stored bytes cannot be had: RiffSize, 0, 0.
  for (const auto &bytes : {ChunkedRecord(0, 0, 0, {}), ChunkedRecord(5000, 0, 0, {})}) {
    for (uint8_t method : {uint8_t{4}, uint8_t{2}}) {
      TMemStream s(bytes);
      auto loaded = TWavObj::Load(s, false);
      EXPECT_FALSE(loaded->Damaged());
      EXPECT_EQ(s.Remaining(), 0);
      // Stored again: no byte is made up for the missing data (a sound of
      // 0 bytes is written as one empty chunk).
      if (method == 4) {
        EXPECT_EQ(Stored(*loaded), bytes[0] == 0 ? ChunkedRecord(0, 0, 1, {}) : bytes);
      }
      EXPECT_TRUE(loaded->AccuCompWav(false, method));
      EXPECT_EQ(loaded->RiffHandle, 0u);
      EXPECT_EQ(loaded->RawSize(), 0);
    }
  }
}

// Packing and expanding through LH5 (the methods other than 4) and raw,
// from the compression thread's names and the quick main-thread names.
TEST_F(WavObjTest, PackStoreLoadExpandRoundTrip) {
  struct Case {
    size_t size;
    bool compressible;
    uint8_t method;
    bool quick;
  } cases[] = {{0, true, 2, false},     {1, false, 2, false},     {20000, true, 2, false},
               {70000, false, 3, false}, {16384, true, 5, true},   {33000, true, 4, false},
               {33000, true, 4, true},   {9000, false, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " method " << int(c.method) << " quick " << c.quick);
    const auto wave = Pattern(c.size, c.compressible);
    TWavObj w;
    ASSERT_TRUE(w.SetWaveBytes(wave));
    ASSERT_TRUE(c.quick ? w.QuickCompWav(c.method) : w.AccuCompWav(true, c.method));
    EXPECT_EQ(w.Method, c.method);
    if (c.method != 4) {
      EXPECT_NE(w.RiffHandle, 0u);  // the wave stays for playing
      if (c.compressible && c.size > 1000) {
        EXPECT_LT(w.StoredSize(), w.RawSize());
      }
    }
    const auto record = Stored(w);
    TMemStream s(record);
    auto loaded = TWavObj::Load(s, false);
    ASSERT_FALSE(loaded->Damaged());
    EXPECT_EQ(loaded->Method, 4);
    ASSERT_TRUE(loaded->AccuCompWav(false, c.method));
    EXPECT_EQ(loaded->RawSize(), static_cast<int32_t>(c.size));
    EXPECT_EQ(BlockBytes(loaded->RiffHandle, loaded->RawSize()), wave);
    // Stored again after expanding: the same record.
    EXPECT_EQ(Stored(*loaded), record);
  }
  EXPECT_TRUE(Boxes().empty());
  // Only the expander's copy of the packed sound is left in the scratch
  // directory (removed when the catalog closes), beside the directory's lock.
  for (const auto &entry : std::filesystem::directory_iterator(root_ / "scratch"))
    if (entry.path().filename() != ".lock") {
      EXPECT_EQ(entry.path().filename().string().substr(0, 4), "~WVx") << entry.path();
    }
}

// A raw sound that is re-packed with LH5 after expanding does not leak its
// old stored block.
TEST_F(WavObjTest, RepackingReplacesTheStoredBlock) {
  const size_t before = zev_mem_live_blocks();
  {
    TWavObj w;
    ASSERT_TRUE(w.SetWaveBytes(Pattern(5000, true)));
    ASSERT_TRUE(w.AccuCompWav(true, 2));
    ASSERT_TRUE(w.AccuCompWav(false, 2));
    ASSERT_TRUE(w.AccuCompWav(true, 4));
    ASSERT_TRUE(w.AccuCompWav(true, 2) == false);  // the wave moved to the stored side
    EXPECT_EQ(zev_mem_live_blocks(), before + 1);
  }
  EXPECT_EQ(zev_mem_live_blocks(), before);
}

TEST_F(WavObjTest, MissingBlocksFailWithTheirMessages) {
  TWavObj w;
  EXPECT_FALSE(w.AccuCompWav(true, 2));
  EXPECT_FALSE(w.QuickCompWav(4));
  EXPECT_TRUE(Boxes().empty());  // packing only records diagnostics
  EXPECT_FALSE(w.AccuCompWav(false, 2));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"TWavObj::AccuCompWav | RiffCompHandle = 0"});
}

// A packed sound whose bytes are damaged does not expand.
TEST_F(WavObjTest, DamagedPackedSoundDoesNotExpand) {
  TWavObj w;
  ASSERT_TRUE(w.SetWaveBytes(Pattern(30000, true)));
  ASSERT_TRUE(w.AccuCompWav(true, 2));
  auto record = Stored(w);
  // Cut the packed member short, keeping the sizes consistent.
  const int32_t cut = w.StoredSize() / 2;
  record.resize(10 + static_cast<size_t>(cut));
  std::memcpy(record.data() + 4, &cut, 4);
  TMemStream s(record);
  auto loaded = TWavObj::Load(s, false);
  ASSERT_FALSE(loaded->Damaged());
  EXPECT_FALSE(loaded->AccuCompWav(false, 2));
}

// Records that do not fit their stream, or hold impossible sizes, come
// back damaged without blocks made from their sizes.
TEST_F(WavObjTest, DamagedRecordsAreBounded) {
  const std::vector<std::vector<uint8_t>> records = {
      {},
      {1, 0, 0, 0, 1, 0},
      ChunkedRecord(10, 10, 1, {1, 2, 3}),               // chunk cut short
      ChunkedRecord(10, 0x7FFFFFFF, 1, {1, 2, 3}),       // size beyond the stream
      ChunkedRecord(10, 0x7FFFFFFF, 0xFFFF, {}),         // ... with many chunks
      ChunkedRecord(10, 40000, 1, Pattern(16384, false)),  // count short, size beyond
      ChunkedRecord(-1, 3, 1, {1, 2, 3}),                // negative wave size
      ChunkedRecord(3, -5, 1, {1, 2, 3}),                // negative stored size
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    for (bool summary : {false, true}) {
      const size_t before = zev_mem_live_blocks();
      TMemStream s(records[i]);
      auto w = TWavObj::Load(s, summary);
      EXPECT_TRUE(w->Damaged());
      EXPECT_EQ(w->RiffCompHandle, 0u);
      EXPECT_GE(w->RawSize(), 0);
      EXPECT_GE(w->StoredSize(), 0);
      w.reset();
      EXPECT_EQ(zev_mem_live_blocks(), before);
    }
  }
}

// The record's value form used by the entry: same bytes either way.
TEST_F(WavObjTest, ValueFormMatchesTheStream) {
  const auto wave = Pattern(20000, true);
  TWavObj w;
  ASSERT_TRUE(w.SetWaveBytes(wave));
  ASSERT_TRUE(w.AccuCompWav(true, 2));
  const zev::TSoundRecord r = w.ToRecord();
  EXPECT_EQ(r.riffSize, 20000);
  EXPECT_EQ(r.stored.size, w.StoredSize());
  ASSERT_TRUE(r.stored.present);
  auto copy = TWavObj::FromRecord(r);
  EXPECT_EQ(Stored(*copy), Stored(w));

  // Written from the value form, then marked stored: as after Store.
  TWavObj raw;
  ASSERT_TRUE(raw.SetWaveBytes(wave));
  raw.Recorded = 1;
  ASSERT_TRUE(raw.AccuCompWav(true, 4));
  const zev::TSoundRecord first = raw.ToRecord();
  raw.MarkStored();
  EXPECT_FALSE(raw.IsRecorded());
  EXPECT_EQ(raw.RiffCompHandle, 0u);
  EXPECT_EQ(BlockBytes(raw.RiffHandle, 20000), wave);
  const zev::TSoundRecord second = raw.ToRecord();
  EXPECT_EQ(second.stored.data, first.stored.data);
  EXPECT_EQ(second.stored.size, 20000);
}

// The recorder's file is read when the size is asked before there is one.
TEST_F(WavObjTest, SizeInKiBReadsTheRecordingFirst) {
  TWavObj w;
  EXPECT_EQ(w.SizeKiB(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"ZevObj.wav | Does not exist"});
  mediatest::WriteAll(TWavObj::RecordingPath(), Pattern(5000, false));
  EXPECT_EQ(w.SizeKiB(), 4);
  EXPECT_EQ(w.RawSize(), 5000);
  EXPECT_EQ(BlockBytes(w.RiffHandle, 5000), Pattern(5000, false));
}

}  // namespace
