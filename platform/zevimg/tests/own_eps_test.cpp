// Encapsulated PostScript (format 14): TIFF preview and PostScript body.
#include "library.h"
#include "own_helpers.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <string>

namespace zevimg {
namespace {

using test::colourDifference;
using test::decodeAs;
using test::encodeAs;
using test::makePicture;

// Writes pictures as EPS and reads them back through the embedded preview, while the PostScript
// part is only searched for expected text, not run. Damaged files are made by altering a good one.
// The metafile case builds the binary header by hand around a picture encoded as format 6, so it
// depends on that writer too.
TEST(OwnEps, PreviewRoundTripsAndBodyDrawsThePicture) {
  for (uint16_t bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    const Dib src = makePicture(11, 6, bits, bits);
    std::vector<uint8_t> file;
    ASSERT_EQ(encodeAs(14, src, file), kOk);
    EXPECT_EQ(identifyBytes(file, true), 14);
    Dib back;
    ASSERT_EQ(decodeAs(14, file, back), kOk);
    EXPECT_EQ(colourDifference(src, back), "");
    const uint32_t psAt = le32(&file[4]), psLen = le32(&file[8]);
    // Checked before the string is built, because iterators past the end would be undefined. The
    // size_t cast keeps the sum from wrapping at 32 bits where size_t is wider.
    ASSERT_LE(size_t(psAt) + psLen, file.size());
    const std::string ps(file.begin() + psAt, file.begin() + psAt + psLen);
    // With a start position of 0, rfind can match only at the very beginning.
    EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
    EXPECT_NE(ps.find("%%BoundingBox: 0 0 11 6\n"), std::string::npos);
    EXPECT_NE(ps.find("colorimage"), std::string::npos);
    EXPECT_NE(ps.find("%%EOF"), std::string::npos);
  }
}

TEST(OwnEps, TextOnlyAndDamagedPreviewsAreRefused) {
  const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nnewpath\n%%EOF\n";
  const std::vector<uint8_t> plain(text.begin(), text.end());
  Dib d;
  // Being recognised and being readable are separate: the bare text is identified as format 14,
  // but has no preview to decode.
  EXPECT_EQ(identifyBytes(plain, false), 14);
  EXPECT_EQ(decodeAs(14, plain, d), kUnsupported);
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeAs(14, makePicture(8, 8, 24), file), kOk);
  auto outside = file;
  // Bytes 20 to 22 are the low three bytes of the little-endian offset, which becomes at least
  // 16,777,215.
  outside[20] = 0xFF; // TIFF offset beyond the file
  outside[21] = 0xFF;
  outside[22] = 0xFF;
  EXPECT_LT(decodeAs(14, outside, d), 0);
  file.resize(file.size() - 40); // preview cut short
  EXPECT_LT(decodeAs(14, file, d), 0);
}

TEST(OwnEps, MetafilePreviewIsReadWhenThereIsNoTiff) {
  const Dib src = makePicture(7, 4, 8, 9);
  std::vector<uint8_t> wmf;
  ASSERT_EQ(encodeAs(6, src, wmf), kOk);
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%EOF\n";
  std::vector<uint8_t> file{0xC5, 0xD0, 0xD3, 0xC6};
  // The header takes 4 + 6 * 4 + 2 = 30 bytes, so the PostScript starts at 30 and the metafile
  // right after it. The zero pair is the TIFF offset and length, and 0xFFFF means that no checksum
  // is given.
  putLe32(file, 30);
  putLe32(file, uint32_t(ps.size()));
  putLe32(file, uint32_t(30 + ps.size()));
  putLe32(file, uint32_t(wmf.size()));
  putLe32(file, 0);
  putLe32(file, 0);
  putLe16(file, 0xFFFF);
  file.insert(file.end(), ps.begin(), ps.end());
  file.insert(file.end(), wmf.begin(), wmf.end());
  EXPECT_EQ(identifyBytes(file, false), 14);
  Dib back;
  ASSERT_EQ(decodeAs(14, file, back), kOk);
  EXPECT_EQ(colourDifference(src, back), "");
}

} // namespace
} // namespace zevimg
