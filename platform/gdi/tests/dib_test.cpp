// Bitmap encoding and decoding of the records' packed DIBs.
#include "test_support.h"

#include "dib.h"

namespace gdi::test {
namespace {

// Multiplying by the odd 37 keeps the red values distinct for up to 256 entries, so a wrong index
// shows as a wrong colour. Seven pixels also force row padding: 7 bytes become 8 at 8 bits, 21
// become 24 at 24 bits.
QImage indexedPicture(int colors) {
  QImage img(7, 5, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (int i = 0; i < colors; ++i)
    table.append(qRgb((i * 37) & 0xFF, (i * 91) & 0xFF, (255 - i * 13) & 0xFF));
  img.setColorTable(table);
  // The index before the modulo peaks at 6 * 3 + 4 * 5 = 38: sixteen colours wrap around, 200
  // leave the indices as they are, and two give a checkerboard.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      img.setPixel(x, y, uint((x * 3 + y * 5) % colors));
  return img;
}

TEST(Dib, RoundTripEveryDepth) {
  struct Case {
    int bitCount;
    QImage image;
  };
  QImage rgb(9, 3, QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      rgb.setPixel(x, y, qRgb(x * 20, y * 70, 255 - x * 10));
  const std::vector<Case> cases = {{1, indexedPicture(2)}, {4, indexedPicture(16)}, {8, indexedPicture(200)},
                                   {24, rgb}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bitCount);
    const QByteArray dib = detail::encodeDib(c.image, c.bitCount);
    ASSERT_GE(dib.size(), 40);
    // Byte 14 of the 40-byte info header is the low byte of the bit count, after the size, width,
    // height and plane fields.
    EXPECT_EQ(uint8_t(dib[14]), c.bitCount);
    const QImage back = detail::decodeDib(reinterpret_cast<const uint8_t *>(dib.constData()), size_t(dib.size()),
                                          false, {});
    ASSERT_FALSE(back.isNull());
    ASSERT_EQ(back.size(), c.image.size());
    // The mask drops the alpha byte, so only the red, green and blue values must survive the round
    // trip.
    for (int y = 0; y < back.height(); ++y)
      for (int x = 0; x < back.width(); ++x)
        ASSERT_EQ(back.pixel(x, y) & 0xFFFFFF, c.image.pixel(x, y) & 0xFFFFFF) << x << "," << y;
  }
}

TEST(Dib, PaletteIndicesTopDownAndRefusals) {
  QByteArray dib = detail::encodeDib(indexedPicture(2), 1);
  // Colour table as 16-bit palette indices: 2 entries of 2 bytes instead of 4.
  QByteArray pal = dib.left(40);
  // The entries are stored as 1, 0 rather than 0, 1, so pixel index 0 must come out as palette[1].
  // Reading the index straight into the palette would give the other colour.
  put16(pal, 1);
  put16(pal, 0);
  // Skips the 40 header bytes and the two 4-byte colours of the encoded table; the pixel rows
  // follow from byte 48.
  pal.append(dib.mid(48));
  const QList<QRgb> palette = {qRgb(9, 9, 9), qRgb(200, 100, 50)};
  const QImage viaPalette =
      detail::decodeDib(reinterpret_cast<const uint8_t *>(pal.constData()), size_t(pal.size()), true, palette);
  ASSERT_FALSE(viaPalette.isNull());
  const QImage plain = indexedPicture(2);
  EXPECT_EQ(viaPalette.pixel(0, 0) & 0xFFFFFF, (plain.pixelIndex(0, 0) == 0 ? palette[1] : palette[0]) & 0xFFFFFF);

  // A negative height stores the rows top-down.
  QByteArray topDown = detail::encodeDib(plain, 24);
  const int h = plain.height();
  // DIB rows are padded to 4 bytes: 7 * 24 = 168 bits, and (168 + 31) / 32 * 4 = 24 bytes.
  const int rowBytes = ((plain.width() * 24 + 31) / 32) * 4;
  QByteArray flipped = topDown.left(40);
  // Writes -5 as a little-endian 32-bit height: FB FF FF FF.
  flipped[8] = char(-h & 0xFF), flipped[9] = char(0xFF), flipped[10] = char(0xFF), flipped[11] = char(0xFF);
  // The encoder's rows start with the bottom one, so copying them from last to first puts the top
  // row first, as the negative height announces.
  for (int y = h - 1; y >= 0; --y)
    flipped.append(topDown.mid(40 + y * rowBytes, rowBytes));
  const QImage td = detail::decodeDib(reinterpret_cast<const uint8_t *>(flipped.constData()),
                                      size_t(flipped.size()), false, {});
  ASSERT_FALSE(td.isNull());
  EXPECT_EQ(td.pixel(1, 0) & 0xFFFFFF, plain.pixel(1, 0) & 0xFFFFFF);

  // One header byte to overwrite in an otherwise valid 8-bit DIB, so each refusal comes from a
  // single field.
  struct Bad {
    const char *name;
    int offset;
    uint8_t value;
  };
  const QByteArray good = detail::encodeDib(plain, 8);
  for (const Bad &b : {Bad{"bit count 7", 14, 7}, Bad{"run-length of another depth", 16, 2}, Bad{"zero width", 4, 0},
                       Bad{"huge width", 6, 0x40}, Bad{"header size", 0, 11}}) {
    SCOPED_TRACE(b.name);
    QByteArray bad = good;
    bad[b.offset] = char(b.value);
    // Width is a 32-bit field at offset 4. Clearing its second byte as well keeps the low half
    // zero even if the sample picture grows past 255 pixels.
    if (b.offset == 4)
      bad[5] = 0;
    EXPECT_TRUE(detail::decodeDib(reinterpret_cast<const uint8_t *>(bad.constData()), size_t(bad.size()), false, {})
                    .isNull());
  }
  // Bits cut short.
  const QByteArray cut = good.left(good.size() - 1);
  EXPECT_TRUE(detail::decodeDib(reinterpret_cast<const uint8_t *>(cut.constData()), size_t(cut.size()), false, {})
                  .isNull());
  // Pixel limit.
  detail::DibLimits small;
  // The 7 x 5 picture has 35 pixels, so a limit of 10 must refuse it although its bytes are valid.
  small.maxPixels = 10;
  EXPECT_TRUE(
      detail::decodeDib(reinterpret_cast<const uint8_t *>(good.constData()), size_t(good.size()), false, {}, small)
          .isNull());
}

}  // namespace
}  // namespace gdi::test

namespace gdi::test {
namespace {

// A 40-byte info header for a run-length bitmap with `colors` table entries.
QByteArray rleHeader(int width, int height, int bitCount, int compression, const QList<QRgb> &colors) {
  QByteArray b;
  put32(b, 40);
  put32(b, uint32_t(width));
  put32(b, uint32_t(height));
  put16(b, 1);
  put16(b, uint16_t(bitCount));
  put32(b, uint32_t(compression));
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  // The count must match the entries appended below, because the decoder finds the run-length data
  // behind them: with four colours at byte 40 + 4 * 4 = 56.
  put32(b, uint32_t(colors.size()));
  put32(b, 0);
  for (QRgb c : colors) {
    b.append(char(qBlue(c)));
    b.append(char(qGreen(c)));
    b.append(char(qRed(c)));
    b.append(char(0));
  }
  return b;
}

TEST(Dib, RunLengthBitmaps) {
  const QList<QRgb> colors = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
  struct Case {
    const char *name;
    int bitCount, compression;
    QByteArray bits;
    std::vector<const char *> rows;  // top row first; letters index the colours: k r g b
  };
  // Rows are coded bottom first. In the first case 02 01 gives rr, 00 03 introduces the literal 02
  // 03 02 (gbg) plus a pad byte, 00 00 ends the row and 05 03 fills the top one with b. In the
  // second, 00 02 02 01 moves two right and one up, from x 1 to x 3. Pixels no code reaches stay
  // index 0, k. The explicit lengths keep the zero bytes inside the literals.
  const std::vector<Case> cases = {
      {"8-bit runs and a literal", 8, 1,
       QByteArray("\x02\x01\x00\x03\x02\x03\x02\x00" "\x00\x00" "\x05\x03\x00\x01", 14),
       {"bbbbb", "rrgbg"}},
      {"8-bit move skips pixels", 8, 1, QByteArray("\x01\x01\x00\x02\x02\x01\x01\x02\x00\x01", 10),
       {"kkkgk", "rkkkk"}},
      {"4-bit alternating nibbles", 4, 2, QByteArray("\x05\x12\x00\x00\x00\x03\x31\x20\x00\x01", 10),
       {"brgkk", "rgrgr"}},
      {"runs past the row are cut", 8, 1, QByteArray("\x09\x02\x00\x00\x09\x01", 6), {"rrrrr", "ggggg"}},
      {"data that stops early", 8, 1, QByteArray("\x02\x03\x00", 3), {"kkkkk", "bbkkk"}},
  };
  auto colorOf = [&](char c) { return colors[c == 'k' ? 0 : c == 'r' ? 1 : c == 'g' ? 2 : 3]; };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray dib = rleHeader(5, 2, c.bitCount, c.compression, colors) + c.bits;
    const QImage img =
        detail::decodeDib(reinterpret_cast<const uint8_t *>(dib.constData()), size_t(dib.size()), false, {});
    ASSERT_EQ(img.size(), QSize(5, 2));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(img.pixel(x, y) & 0xFFFFFF, colorOf(c.rows[size_t(y)][x]) & 0xFFFFFF) << x << "," << y;
  }
}

}  // namespace
}  // namespace gdi::test

namespace gdi::test {
namespace {

TEST(Dib, DeviceDependentBitmapRefusals) {
  auto make = [](int width, int height, int rowBytes, int planes, int bits, int dataBytes) {
    QByteArray b;
    // Four words and two bytes make a 10-byte header: type, width, height, bytes per row, planes,
    // bits per pixel.
    for (int v : {0, width, height, rowBytes})
      put16(b, uint16_t(v));
    b.append(char(planes)).append(char(bits));
    b.append(QByteArray(dataBytes, '\0'));
    return b;
  };
  struct Case {
    const char *name;
    QByteArray bytes;
    bool ok;
  };
  // Rows are padded to 2 bytes: three 24-bit pixels take 9 bytes, stored as 10, and 17 mono pixels
  // need 4, so a row size of 2 is too narrow. Each refused entry breaks one rule.
  const std::vector<Case> cases = {
      {"mono", make(16, 3, 2, 1, 1, 6), true},
      {"24-bit", make(3, 2, 10, 1, 24, 20), true},
      {"two planes", make(16, 3, 2, 2, 1, 6), false},
      {"4 bits", make(4, 3, 2, 1, 4, 6), false},
      {"rows too narrow", make(17, 3, 2, 1, 1, 6), false},
      {"rows cut short", make(16, 3, 2, 1, 1, 5), false},
      {"no size", make(0, 3, 2, 1, 1, 6), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QImage img = detail::decodeBitmap16(reinterpret_cast<const uint8_t *>(c.bytes.constData()),
                                              size_t(c.bytes.size()), qRgb(0, 0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(!img.isNull(), c.ok);
  }
}

}  // namespace
}  // namespace gdi::test
