// Metafiles holding a picture (format 6): the placeable file the program's
// metafile object opens, and the bitmap read back.
#include "library.h"
#include "own_helpers.h"
#include "pictures.h"

#include <gtest/gtest.h>

namespace zevimg {
namespace {

using test::colourDifference;
using test::decodeAs;
using test::encodeAs;
using test::makePicture;

TEST(OwnWmf, PictureRoundTripsAtEveryDepth) {
  for (uint16_t bits : {1, 4, 8, 24})
    for (int32_t w : {1, 5, 64}) {
      SCOPED_TRACE(testing::Message() << bits << " bits w " << w);
      const Dib src = makePicture(w, 3, bits, uint32_t(w));
      std::vector<uint8_t> file;
      ASSERT_EQ(encodeAs(6, src, file), kOk);
      EXPECT_EQ(identifyBytes(file, true), 6);
      Dib back;
      ASSERT_EQ(decodeAs(6, file, back), kOk);
      EXPECT_EQ(colourDifference(src, back), "");
    }
}

TEST(OwnWmf, PlaceableHeaderIsWhatTheMetafileObjectReads) {
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeAs(6, makePicture(123, 45, 8), file), kOk);
  EXPECT_EQ(le32(&file[0]), 0x9AC6CDD7u);
  // Bounding box 0, 0, width, height: the object takes width and height as they are.
  EXPECT_EQ(le16(&file[6]), 0);
  EXPECT_EQ(le16(&file[8]), 0);
  EXPECT_EQ(le16(&file[10]), 123);
  EXPECT_EQ(le16(&file[12]), 45);
  uint16_t sum = 0;
  for (size_t i = 0; i < 10; ++i)
    sum ^= le16(&file[2 * i]);
  EXPECT_EQ(le16(&file[20]), sum);
  // The metafile proper is exactly mtSize words from offset 22, ending with the end record.
  const uint32_t mtSize = le32(&file[22 + 6]);
  EXPECT_EQ(file.size(), 22 + size_t(mtSize) * 2);
  EXPECT_EQ(le32(&file[file.size() - 6]), 3u);
  EXPECT_EQ(le16(&file[file.size() - 2]), 0);
  // The largest record is the picture's.
  EXPECT_GT(le32(&file[22 + 12]), 123u * 45 / 2);
}

TEST(OwnWmf, MetafilesWithoutABitmapAndDamageAreRefused) {
  // A plain metafile with one LineTo and the end record.
  std::vector<uint8_t> lines;
  test::put(lines, {1, 0, 9, 0, 0, 3});
  putLe32(lines, 9 + 5 + 3);
  test::put(lines, {0, 0, 5, 0, 0, 0, 0, 0});
  putLe32(lines, 5);
  test::put(lines, {0x13, 0x02, 10, 0, 10, 0});
  putLe32(lines, 3);
  test::put(lines, {0, 0});
  Dib d;
  EXPECT_EQ(identifyBytes(lines, false), 6);
  EXPECT_EQ(decodeAs(6, lines, d), kUnsupported);
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeAs(6, makePicture(20, 10, 24), file), kOk);
  test::expectEveryCutRefused(6, file, file.size() - 6);
}

} // namespace
} // namespace zevimg
