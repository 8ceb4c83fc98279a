// What every own writer shares: the row source is checked and read in full
// before anything is written, and PackBits round trips.
#include "formats/own/own_common.h"
#include "own_helpers.h"
#include "pictures.h"

#include <gtest/gtest.h>

namespace zevimg {
namespace {

// Runs each listed codec's writer on good row sources spoiled in one way at a time, checking the
// returned code and the output. PackBits is then tested directly, without a codec. Each number
// here must have a writer, since codecFor(format)->write is called unchecked.
constexpr int kOwnFormats[] = {1, 12, 2, 11, 3, 5, 14, 15, 6};

TEST(OwnWriters, AbandonedOrBadSourcesWriteNothing) {
  const Dib pic = test::makePicture(9, 6, 8, 1);
  for (int format : kOwnFormats) {
    SCOPED_TRACE(format);
    RowSource abandoned = rowsOf(pic);
    abandoned.row = [&pic](int32_t y, uint8_t *dst) {
      // Rows 0 to 2 are delivered before the failure, so a writer that emitted while reading would
      // leave bytes in out.
      if (y == 3)
        return false;
      std::copy(pic.rowTop(y), pic.rowTop(y) + pic.stride(), dst);
      return true;
    };
    std::vector<uint8_t> out;
    EXPECT_LT(codecFor(format)->write(abandoned, WriteOptions{}, out), 0);
    EXPECT_TRUE(out.empty());
    RowSource badDepth = rowsOf(pic);
    badDepth.bits = 16;
    EXPECT_EQ(codecFor(format)->write(badDepth, WriteOptions{}, out), kBadDepth);
    RowSource tooLarge = rowsOf(pic);
    tooLarge.width = 70000;
    tooLarge.height = 70000;
    EXPECT_EQ(codecFor(format)->write(tooLarge, WriteOptions{}, out), kTooLarge);
    EXPECT_TRUE(out.empty());
  }
}

TEST(OwnWriters, PackBitsRoundTripsAndRefusesOverruns) {
  // The 300 equal bytes exceed the 128 that one PackBits run can hold, so they need several runs,
  // such as 128 + 128 + 44.
  const std::vector<std::vector<uint8_t>> rows{
      {}, {7}, {1, 1}, {1, 2, 3}, std::vector<uint8_t>(300, 9), {5, 5, 5, 1, 2, 3, 3, 4, 4, 4, 4}};
  for (const auto &row : rows) {
    std::vector<uint8_t> packed, back;
    own::packBits(row, packed);
    ASSERT_TRUE(own::unpackBits(packed, back, row.size()));
    EXPECT_EQ(back, row);
  }
  std::vector<uint8_t> back;
  EXPECT_FALSE(own::unpackBits(std::vector<uint8_t>{0x02, 1, 2}, back, 3));   // literal cut short
  // As a signed byte 0xFE is -2, and 1 - (-2) gives 3 copies.
  EXPECT_FALSE(own::unpackBits(std::vector<uint8_t>{0xFE, 1}, back, 2));      // run of 3 into 2
  EXPECT_FALSE(own::unpackBits(std::vector<uint8_t>{0x80, 0x80}, back, 1));   // only no-ops
}

} // namespace
} // namespace zevimg
