// The entry record: field offsets, chunking, round trips, summary mode and
// bounded reading of damaged records.
#include "test_util.h"

#include <zev/store/bitmap_record.h>
#include <zev/store/registry.h>

#include <gtest/gtest.h>

using namespace zev;
using storetest::Le16;
using storetest::Le32;

namespace {

// Checks how a TBitmapRecord is laid out in bytes and read back, and how the registry stores
// objects under type numbers. Body turns a record into bytes and Reread turns bytes into a record,
// so most tests go through both and compare either single offsets or the whole result. Damaged
// input does not make a read fail outright: the record comes back with its damaged flag set. The
// registry tests go through PutObject and GetObject instead and need EnsureStoreTypes to have run
// first.
std::vector<uint8_t> Body(const TBitmapRecord &r) {
  TMemStream s;
  r.Store(s);
  return s.Bytes();
}

// Reads from a fresh stream over a copy of the bytes. If end is given, it receives the position
// where reading stopped, which shows whether the reader used up the whole record.
TBitmapRecord Reread(const std::vector<uint8_t> &bytes, bool summaryOnly, int64_t *end = nullptr) {
  TMemStream s(bytes);
  auto r = TBitmapRecord::Read(s, summaryOnly);
  if (end)
    *end = s.GetPos();
  return r;
}

TEST(Record, BareRecordHasZeroSizedParts) {
  TBitmapRecord r;
  r.imageName = "KEY";
  r.fileName = "/a/b.bmp";
  const auto b = Body(r);
  // 123 fixed bytes, n=0, m=0, OLE 8 bytes, t=0, DataSize, chunk count.
  ASSERT_EQ(b.size(), 123u + 2 + 8 + 4 + 4 + 2);
  // The texts sit in fixed fields, the file name from 4 and the key from 84, and end at a zero
  // byte. The parts from 121 on have variable lengths, so the later offsets hold only for an empty
  // note and header.
  EXPECT_EQ(Le32(b, 0), 20);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[4])), "/a/b.bmp");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[84])), "KEY");
  EXPECT_EQ(Le16(b, 115), 1);      // page count
  EXPECT_EQ(Le16(b, 121), 0);      // n
  EXPECT_EQ(Le16(b, 123), 0);      // m
  EXPECT_EQ(Le32(b, 133), 0);      // t
  EXPECT_EQ(Le32(b, 137), 0);      // DataSize
  EXPECT_EQ(Le16(b, 141), 1);      // one empty chunk
}

struct ChunkCase {
  // Expected count: the payload size divided by 16384, rounded down, plus one. So 16383 bytes give
  // 1 chunk and 40000 give 3, while exactly 16384 give 2, the last one empty.
  int32_t payload;
  int16_t chunks;
};
class PayloadChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(PayloadChunks, CountAndRoundTrip) {
  const auto r = storetest::MakeRecord("P", 0, GetParam().payload);
  const auto b = Body(r);
  const size_t countAt = 123 + 2 + 8 + 4 + 4;
  EXPECT_EQ(Le16(b, countAt), GetParam().chunks);
  // The chunks add no bytes of their own; only the count tells how the payload was split.
  EXPECT_EQ(b.size(), countAt + 2 + static_cast<size_t>(GetParam().payload));
  const auto back = Reread(b, false);
  EXPECT_FALSE(back.damaged);
  EXPECT_EQ(back.payload.data, r.payload.data);

  // The same bytes lent from elsewhere are written identically; lent bytes
  // short of the size are written as a block that could not be locked.
  TBitmapRecord lent = r;
  lent.payload.data.clear();
  // lent only points into r's bytes, so r must stay alive and unchanged while lent is in use.
  lent.payload.lent = r.payload.data;
  EXPECT_EQ(Body(lent), b);
  // An empty payload has no byte to leave out, and size() - 1 would wrap around.
  if (GetParam().payload > 0) {
    lent.payload.lent = std::span<const uint8_t>(r.payload.data).first(r.payload.data.size() - 1);
    EXPECT_EQ(Le16(Body(lent), countAt), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PayloadChunks,
                         ::testing::Values(ChunkCase{0, 1}, ChunkCase{1, 1}, ChunkCase{16383, 1},
                                           ChunkCase{16384, 2}, ChunkCase{16385, 2}, ChunkCase{40000, 3}));

TEST(Record, FullRoundTripWithEveryPart) {
  struct Variant {
    const char *name;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*make)(TBitmapRecord &);
  };
  const Variant variants[] = {
      {"sound", [](TBitmapRecord &r) {
         r.sound = TSoundRecord{5000, {3000, std::vector<uint8_t>(3000, 9), true}};
       }},
      {"video+sound", [](TBitmapRecord &r) {
         r.kind = TBitmapRecord::kVideo;
         r.sound = TSoundRecord{20000, {20000, std::vector<uint8_t>(20000, 3), true}};
         // 70000 does not fit in 16 bits, so a size cut to that width would spoil the round trip.
         r.video = TVideoRecord{70000, {70000, std::vector<uint8_t>(70000, 4), true}};
       }},
      {"metafile", [](TBitmapRecord &r) {
         r.kind = TBitmapRecord::kMetafile;
         r.metafile = TMetafileRecord{1234, 1234, 300, 200};
       }},
      {"header+thumb", [](TBitmapRecord &r) {
         r.header.assign(1064, 1);
         r.thumbnail.assign(777, 2);
         r.oleDataSize = 5;
         r.oleWidth = 6;
         r.oleHeight = 7;
       }},
  };
  // Each variant is read in full and in summary mode from the same bytes, with a note and a
  // payload present so that the optional parts have neighbours on both sides.
  for (const auto &v : variants) {
    SCOPED_TRACE(v.name);
    auto r = storetest::MakeRecord("KEY", 17, 20000);
    v.make(r);
    const auto b = Body(r);
    int64_t fullEnd = 0, summaryEnd = 0;
    const auto full = Reread(b, false, &fullEnd);
    const auto summary = Reread(b, true, &summaryEnd);
    EXPECT_FALSE(full.damaged);
    EXPECT_FALSE(summary.damaged);
    EXPECT_EQ(fullEnd, static_cast<int64_t>(b.size()));
    EXPECT_EQ(summaryEnd, fullEnd);  // summary mode keeps its place in the record
    // Storing the full record again must give the same bytes, which covers the fields that are not
    // compared one by one.
    EXPECT_EQ(Body(full), b);
    EXPECT_EQ(summary.note, r.note);
    EXPECT_EQ(summary.thumbnail, r.thumbnail);
    // Summary mode leaves out the payload bytes but keeps their size, so a caller must not take
    // size as the length of data.
    EXPECT_TRUE(summary.payload.data.empty());
    EXPECT_EQ(summary.payload.size, r.payload.size);
    EXPECT_EQ(summary.sound.has_value(), r.sound.has_value());
  }
}

TEST(Record, FixedTextsAreCutOnCharacterBoundaries) {
  TBitmapRecord r;
  // 23 ASCII bytes and a 2-byte character: 25 bytes do not fit the 24 of the key.
  r.imageName = std::string(23, 'k') + "\xC3\xA9";
  r.fileName = std::string(78, 'f') + "\xE2\x82\xAC";  // the euro sign would end past byte 79
  // A character that would be cut in half is dropped whole. The key shrinks from 25 bytes to 23
  // and not 24, the file name from 81 to 78, and the note from 4097 to 4095.
  r.note = std::string(4095, 'n') + "\xC3\xA9";
  const auto back = Reread(Body(r), true);
  EXPECT_EQ(back.imageName, std::string(23, 'k'));
  EXPECT_EQ(back.fileName, std::string(78, 'f'));
  EXPECT_EQ(back.note, std::string(4095, 'n'));
}

TEST(Record, MissingPayloadBytesWriteChunkCountZero) {
  auto r = storetest::MakeRecord("P", 0, 100);
  // Only the bytes go; payload.size stays 100 and is still written.
  r.payload.data.clear();  // a block that cannot be locked
  const auto b = Body(r);
  // With no chunks behind it, the count is the last field of the record.
  EXPECT_EQ(Le16(b, b.size() - 2), 0);
  const auto back = Reread(b, false);
  EXPECT_FALSE(back.damaged);
  // A count of zero is valid on reading: the payload comes back at its stated size, filled with
  // zeros, and the record is not marked damaged.
  EXPECT_EQ(back.payload.data, std::vector<uint8_t>(100, 0));
}

TEST(Record, DamagedSizesAreBoundedNotAllocated) {
  // The 4-byte note moves the later fields up by 4: note length at 121, header length at 127,
  // thumbnail size at 137, payload size at 141. The payload itself starts at 147, and the record
  // is 197 bytes long.
  const auto good = Body(storetest::MakeRecord("P", 4, 50));
  struct Patch {
    const char *name;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  // Sizes are signed and little-endian: FF 7F is 32767 and 00 80 is -32768. Both signs are tried,
  // since a check against an upper limit alone would let a negative size through.
  const Patch patches[] = {
      {"huge note", 121, {0xFF, 0x7F}},
      {"negative note", 121, {0x00, 0x80}},
      {"huge header", 127, {0xFF, 0x7F}},
      {"huge thumbnail", 137, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"negative thumbnail", 137, {0x00, 0x00, 0x00, 0x80}},
      {"huge payload", 141, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto &p : patches) {
    SCOPED_TRACE(p.name);
    auto b = good;
    std::copy(p.bytes.begin(), p.bytes.end(), b.begin() + static_cast<long>(p.at));
    for (bool summary : {false, true}) {
      const auto r = Reread(b, summary);
      EXPECT_TRUE(r.damaged);
      // Whatever size is claimed, no more payload may come back than the 50 bytes that were
      // stored.
      EXPECT_LE(r.payload.data.size(), 50u);
    }
  }
  // A record cut short at any length, from nothing at all to one byte missing, must be marked as
  // damaged. The full length is left out because it is sound.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_TRUE(Reread(part, false).damaged) << cut;
  }
}

TEST(Registry, PutAndGetByNumber) {
  EnsureStoreTypes();
  EXPECT_TRUE(StreamTypes().IsRegistered(150));
  for (uint16_t n : {50, 66, 153, 999})
    EXPECT_TRUE(StreamTypes().IsRegistered(n)) << n;
  EXPECT_FALSE(RegisterStoreTypes());  // registering twice is refused
  TMemStream s;
  const auto r = storetest::MakeRecord("G", 3, 10);
  ASSERT_TRUE(PutObject(s, &r));
  ASSERT_TRUE(PutObject(s, nullptr));
  // An object begins with its 16-bit type number, so this alone looks like the start of an object
  // of a type that nobody registered.
  s.WriteU16(4321);
  s.Seek(0);
  auto got = GetObject(s);
  ASSERT_TRUE(got);
  EXPECT_EQ(static_cast<TBitmapRecord &>(*got).imageName, "G");
  EXPECT_EQ(GetObject(s), nullptr);  // nil
  const auto failures = s.FailureCount();
  // nullptr alone does not tell a stored nil from an unknown type; the failure count does.
  EXPECT_EQ(GetObject(s), nullptr);  // unknown number: a get error
  EXPECT_EQ(s.FailureCount(), failures + 1);
  EXPECT_EQ(s.Status(), 0);  // the hook resets the status

  struct Unregistered : TStreamable {
    void Store(TStream &) const override {}
  } stranger;
  TMemStream out;
  // The type is looked up before anything is written, so a refused object leaves no half-written
  // data in the stream.
  EXPECT_FALSE(PutObject(out, &stranger));
  EXPECT_TRUE(out.Bytes().empty());  // nothing is written
}

TEST(Registry, SummaryOnlyScopeRestores) {
  EnsureStoreTypes();
  const auto b = storetest::RecordBytes(storetest::MakeRecord("S", 0, 1000));
  {
    // GetObject takes no argument for summary mode. The scope switches it on for the reads made
    // while it lives, and leaving the block puts the former setting back.
    TSummaryOnlyScope scope;
    TMemStream s(b);
    auto got = GetObject(s);
    ASSERT_TRUE(got);
    EXPECT_TRUE(static_cast<TBitmapRecord &>(*got).payload.data.empty());
  }
  EXPECT_FALSE(LoadSummaryOnly());
  TMemStream s(b);
  auto got = GetObject(s);
  // The same bytes now give the full payload, so the setting affects only the reading and not what
  // is stored.
  EXPECT_EQ(static_cast<TBitmapRecord &>(*got).payload.data.size(), 1000u);
}

}  // namespace
