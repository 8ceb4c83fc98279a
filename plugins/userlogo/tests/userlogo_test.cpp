// The logo provider's pictures: sizes, layout and contents of the bitmaps,
// the structure of the metafile, and MYMETA's failure messages.
#include <zev/message_recorder.h>
#include "resources.h"

#include <userlogo/userlogo.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace userlogo;

namespace {

// Copies as many bytes as the block reports, so the size checks below test the block itself and
// not just its contents.
std::vector<uint8_t> bytesOf(ZevMem block) {
  const auto *p = static_cast<const uint8_t *>(zev_mem_lock(block));
  std::vector<uint8_t> out(p, p + zev_mem_size(block));
  zev_mem_unlock(block);
  return out;
}

// The top byte is made unsigned before the shift, because a value of 0x80 or more moved up by 24
// bits does not fit an int. Four bytes must be left from `at` on.
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

TEST(MyLogo, BitmapsHaveTheirSizesAndAPackedLayout) {
  struct Case {
    uint16_t id;
    uint32_t width, height;
  };
  for (const Case c : {Case{104, 108, 122}, Case{105, 74, 98}}) {
    SCOPED_TRACE(c.id);
    const size_t live = zev_mem_live_blocks();
    MessageRecorder boxes;
    ZevMem block = MYLOGO(c.id);
    ASSERT_NE(block, 0u);
    const auto dib = bytesOf(block);
    zev_mem_free(block);
    EXPECT_EQ(zev_mem_live_blocks(), live);
    EXPECT_TRUE(boxes.boxes.empty());

    // For width 108 this is (432 + 31) / 32 * 4 = 56, so bitmap 104 takes 40 + 64 + 56 * 122 =
    // 6936 bytes.
    const uint32_t stride = (c.width * 4 + 31) / 32 * 4;
    ASSERT_EQ(dib.size(), 40 + 16 * 4 + stride * c.height);
    EXPECT_EQ(le32(dib, 0), 40u);
    EXPECT_EQ(le32(dib, 4), c.width);
    EXPECT_EQ(le32(dib, 8), c.height);
    EXPECT_EQ(le16(dib, 12), 1);
    EXPECT_EQ(le16(dib, 14), 4);
    EXPECT_EQ(le32(dib, 16), 0u);
    EXPECT_EQ(le32(dib, 20), stride * c.height);
    EXPECT_EQ(le32(dib, 32), 16u);

    // Decode the rows (bottom-up) and compare with the compiled-in picture
    // (top-down); check the padding is zero and the picture is not blank.
    const BitmapResource *res = nullptr;
    for (const auto &b : builtInResources().bitmaps)
      if (b.id == c.id)
        res = &b;
    ASSERT_TRUE(res);
    std::set<int> colours;
    for (uint32_t y = 0; y < c.height; ++y) {
      // Skips the 40-byte header and the 64-byte colour table. Row 0 of the picture is stored
      // last, so with height 122 it lies 121 rows into the data.
      const size_t row = 40 + 64 + size_t(c.height - 1 - y) * stride;
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint8_t byte = dib[row + x / 2];
        const int v = (x & 1) ? (byte & 15) : (byte >> 4);
        const char expected = "0123456789ABCDEF"[v];
        ASSERT_EQ(res->rows[y][x], expected) << "pixel " << x << "," << y;
        colours.insert(v);
      }
      if (c.width % 2) {
        EXPECT_EQ(dib[row + c.width / 2] & 15, 0);
      }
      // Width 74 fills 37 of its 40 bytes and leaves three to check; width 108 fills 54 of 56 and
      // leaves two.
      for (size_t pad = (c.width + 1) / 2; pad < stride; ++pad) {
        EXPECT_EQ(dib[row + pad], 0);
      }
    }
    EXPECT_GE(colours.size(), 8u);
    // The colour table is the standard 16-colour one: black first, white last.
    EXPECT_EQ(le32(dib, 40), 0u);
    // Entry 15 is stored as blue, green, red, 0, so white reads as 0x00FFFFFF in little-endian
    // order.
    EXPECT_EQ(le32(dib, 40 + 15 * 4), 0x00FFFFFFu);
  }
}

TEST(MyLogo, IdsWithoutABitmapGiveZeroAndShowNothing) {
  MessageRecorder boxes;
  const size_t live = zev_mem_live_blocks();
  // 81 is the metafile's id, which MYLOGO must not find because it searches the bitmaps alone. 103
  // and 106 sit just outside the two ids in use.
  for (uint16_t id : {0, 81, 103, 106, 107, 65535})
    EXPECT_EQ(MYLOGO(id), 0u) << id;
  EXPECT_EQ(zev_mem_live_blocks(), live);
  EXPECT_TRUE(boxes.boxes.empty());
}

// One metafile record: its size in words, its function and its parameters.
struct Record {
  uint32_t words;
  uint16_t function;
  std::vector<int16_t> params;
};

// Starts after the 18-byte header and uses the size of one record to find the next. It stops after
// function 0, and also, without an error, at a record that is too short or runs past the end. The
// caller notices such a stop because the sizes then do not add up to the whole metafile.
std::vector<Record> records(const std::vector<uint8_t> &mf) {
  std::vector<Record> out;
  size_t at = 18;
  while (at + 6 <= mf.size()) {
    Record r{le32(mf, at), le16(mf, at + 4), {}};
    // Three words are the least a record can have: two for its size and one for its function. A
    // size of 0 would also keep `at` from moving on.
    if (r.words < 3 || at + size_t(r.words) * 2 > mf.size())
      break;
    // The parameters are what follows the first 6 bytes: a record of 5 words has 10 bytes, so 4
    // are left for two parameters.
    for (size_t p = at + 6; p < at + size_t(r.words) * 2; p += 2)
      r.params.push_back(int16_t(le16(mf, p)));
    out.push_back(r);
    at += size_t(r.words) * 2;
    if (r.function == 0)
      break;
  }
  return out;
}

TEST(MyMeta, IsAWellFormedMetafileWithItsOwnWindow) {
  MessageRecorder boxes;
  ZevMem block = MYMETA(81);
  ASSERT_NE(block, 0u);
  const auto mf = bytesOf(block);
  zev_mem_free(block);
  EXPECT_TRUE(boxes.boxes.empty());

  ASSERT_GE(mf.size(), 18u);
  EXPECT_EQ(le16(mf, 0), 1);      // memory metafile
  EXPECT_EQ(le16(mf, 2), 9);      // header words
  EXPECT_EQ(le16(mf, 4), 0x0100); // version
  EXPECT_EQ(size_t(le32(mf, 6)) * 2, mf.size());
  EXPECT_EQ(le16(mf, 16), 0);

  const auto recs = records(mf);
  ASSERT_FALSE(recs.empty());
  // Starts at the header's 9 words, since the size in the header counts them as well as the
  // records.
  size_t total = 9;
  uint32_t largest = 0;
  for (const Record &r : recs) {
    total += r.words;
    largest = std::max(largest, r.words);
  }
  EXPECT_EQ(total * 2, mf.size()) << "records fill the file exactly";
  EXPECT_EQ(recs.back().function, 0) << "ends with the end record";
  EXPECT_EQ(recs.back().words, 3u);
  // Bytes 12 to 15 of the header give the length of the longest record in words.
  EXPECT_EQ(le32(mf, 12), largest);

  // The window is set before anything is drawn.
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs[0].function, 0x020B);
  EXPECT_EQ(recs[0].params, (std::vector<int16_t>{-40, -40}));
  EXPECT_EQ(recs[1].function, 0x020C);
  // Metafile parameters are stored in reverse, y before x, so this is an extent of 687 across and
  // 686 down.
  EXPECT_EQ(recs[1].params, (std::vector<int16_t>{686, 687}));

  // Objects are used only while they exist and never more at once than the
  // header says; something is drawn.
  const std::set<uint16_t> creators{0x02FA, 0x02FB, 0x02FC};
  const std::set<uint16_t> drawing{0x041B, 0x0418, 0x0324, 0x0325, 0x0521};
  std::set<int> live;
  size_t most = 0, drawn = 0;
  for (const Record &r : recs) {
    if (creators.count(r.function)) {
      // A new object takes the lowest free index, as it does when a metafile is played: with 0 and
      // 2 in use, the next one gets 1. Later select and delete records refer to these indices.
      int index = 0;
      while (live.count(index))
        ++index;
      live.insert(index);
      most = std::max(most, live.size());
    } else if (r.function == 0x012D) {
      ASSERT_EQ(r.params.size(), 1u);
      EXPECT_TRUE(live.count(r.params[0])) << "select of object " << r.params[0];
    } else if (r.function == 0x01F0) {
      ASSERT_EQ(r.params.size(), 1u);
      // erase gives 1 only if the object existed, so a second delete of the same index fails here.
      // The index is then free for the next object.
      EXPECT_EQ(live.erase(r.params[0]), 1u) << "delete of object " << r.params[0];
    } else if (drawing.count(r.function)) {
      ++drawn;
    }
  }
  // The header's object count is compared with the highest number alive at one time, not with the
  // number created, because indices are used again after a delete.
  EXPECT_EQ(most, le16(mf, 10));
  EXPECT_GE(drawn, 5u);
}

TEST(MyMeta, SamePictureWhateverTheArgument) {
  ZevMem first = MYMETA(81);
  const auto expected = bytesOf(first);
  zev_mem_free(first);
  for (uint16_t arg : {0, 1, 107, 65535}) {
    ZevMem block = MYMETA(arg);
    EXPECT_EQ(bytesOf(block), expected) << arg;
    zev_mem_free(block);
  }
}

enum class Fault { None, Alloc, Lock };
// A global, because the table's function pointers cannot carry captured state.
Fault gFault = Fault::None;

const MemoryOps &faultyMemory() {
  static const MemoryOps ops{
      [](size_t n) -> ZevMem { return gFault == Fault::Alloc ? 0 : zev_mem_alloc(n); },
      [](ZevMem b) -> void * { return gFault == Fault::Lock ? nullptr : zev_mem_lock(b); },
      zev_mem_unlock, zev_mem_free};
  return ops;
}

TEST(MyMeta, EachFailingStepShowsItsMessageAndGivesZero) {
  const ResourceTable &real = builtInResources();
  // Keeps the real bitmaps and palette but lists no metafile, so the search fails before a memory
  // call is made.
  const ResourceTable withoutMetafile{real.bitmaps, {}, real.palette};
  struct Case {
    const char *name;
    const ResourceTable *table;
    Fault fault;
    ShownBox box;
  };
  const Case cases[] = {
      {"find", &withoutMetafile, Fault::None, {kFindText, kFindCaption, ZEV_MB_OK}},
      {"load", &real, Fault::Alloc, {kLoadText, kLoadCaption, ZEV_MB_OK}},
      {"lock", &real, Fault::Lock, {kLockText, kLockCaption, ZEV_MB_OK}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t live = zev_mem_live_blocks();
    MessageRecorder boxes;
    gFault = c.fault;
    EXPECT_EQ(loadMetafile(*c.table, faultyMemory(), USERLOGO_LOGO_METAFILE), 0u);
    gFault = Fault::None;
    EXPECT_EQ(boxes.boxes, std::vector<ShownBox>{c.box});
    // In the lock case the block was already allocated when the step failed, so this shows that it
    // was freed again.
    EXPECT_EQ(zev_mem_live_blocks(), live);
  }
  // MYLOGO shows nothing when its block cannot be had.
  MessageRecorder boxes;
  // Both faults strike inside blockOf, which returns 0 without a message.
  for (Fault f : {Fault::Alloc, Fault::Lock}) {
    gFault = f;
    EXPECT_EQ(loadBitmap(real, faultyMemory(), 104), 0u);
  }
  gFault = Fault::None;
  EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
