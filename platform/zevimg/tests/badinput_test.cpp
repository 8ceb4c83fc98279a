// Truncated, damaged and oversized files give negative codes, never a picture.
#include "bytes.h"
#include "codec.h"
#include "library.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace zevimg {
namespace {

using test::makePicture;

// The row source refers to the temporary picture instead of copying it, so encoding has to finish
// within this one statement. A failed encode is recorded, but the bytes are returned all the same.
std::vector<uint8_t> encoded(int format, uint16_t bits, int32_t w = 64, int32_t h = 48) {
  std::vector<uint8_t> file;
  EXPECT_EQ(encodeRows(rowsOf(makePicture(w, h, bits, 9, bits == 1)), format, WriteOptions{}, file), kOk);
  return file;
}

// Every kind is encoded whole and then cut at several fractions of its length, from an empty file
// up to nine tenths, so the loss falls in headers as well as in pixel data.
TEST(BadInput, TruncatedFilesOfEveryFormatAreRefused) {
  const std::pair<int, uint16_t> kinds[] = {{0, 8},  {0, 24}, {9, 8},  {9, 24}, {7, 1},
                                            {8, 1},  {10, 1}, {4, 8},  {4, 1},  {13, 24},
                                            {13, 8}, {kFormatPng, 24}, {kFormatPng, 4},
                                            {kFormatWebp, 24}};
  for (auto [format, bits] : kinds) {
    std::vector<uint8_t> file = encoded(format, bits, 160, 120);
    for (double cut : {0.0, 0.02, 0.25, 0.5, 0.75, 0.9}) {
      // Names the format, depth and cut in a failure message, as the checks below are shared by
      // all combinations.
      SCOPED_TRACE("format " + std::to_string(format) + "/" + std::to_string(bits) + " cut at " +
                   std::to_string(cut));
      std::vector<uint8_t> part(file.begin(), file.begin() + ptrdiff_t(file.size() * cut));
      Dib d;
      d.width = 7; // marker: must stay untouched on failure
      EXPECT_LT(decodeBytes(part, 0, d), 0);
      EXPECT_EQ(d.width, 7);
    }
  }
}

TEST(BadInput, NoiseAfterAValidSignatureIsRefused) {
  const std::vector<std::vector<uint8_t>> signatures = {
      {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'G', 'I', 'F', '8', '9', 'a'}, {0xFF, 0xD8, 0xFF},
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}};
  // A fixed seed makes the noise the same in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const auto &sig : signatures) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> file = sig;
      for (int i = 0; i < 200; ++i)
        file.push_back(uint8_t(rng()));
      Dib d;
      EXPECT_LT(decodeBytes(file, 0, d), 0);
    }
  }
}

// ---- oversized declarations ------------------------------------------------

// Sets a TIFF tag of the first directory (SHORT or LONG, value inline).
void setTiffTag(std::vector<uint8_t> &f, uint16_t tag, uint32_t value) {
  // Only little-endian files are handled. A failed ASSERT leaves this helper but not the test that
  // called it.
  ASSERT_EQ(f[0], 'I');
  const uint32_t ifd = le32(&f[4]);
  const uint16_t n = le16(&f[ifd]);
  for (uint16_t i = 0; i < n; ++i) {
    // Entries are 12 bytes each and follow the directory's two-byte entry count.
    uint8_t *e = &f[ifd + 2 + 12 * i];
    if (le16(e) == tag) {
      // The entry is rewritten as one LONG whatever its type was, since a value such as 70000 does
      // not fit a SHORT.
      e[2] = 4, e[3] = 0; // LONG
      e[4] = 1, e[5] = e[6] = e[7] = 0;
      for (int k = 0; k < 4; ++k)
        e[8 + k] = uint8_t(value >> (8 * k));
      return;
    }
  }
  FAIL() << "tag " << tag << " missing";
}

TEST(BadInput, TiffDeclaringHugeOrUnfittingSizesIsRefused) {
  struct Case {
    int format;
    uint16_t bits;
    uint32_t w, h;
  } cases[] = {
      {0, 8, 70000, 70000}, // above the pixel limit
      {0, 8, 16000, 16000}, // uncompressed, far more than the file holds
      {9, 8, 16000, 16000}, // LZW cannot expand that much
      {10, 1, 100, 60000},  // Group IV needs at least a bit a row
      {0, 24, 0, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    std::vector<uint8_t> file = encoded(c.format, c.bits);
    setTiffTag(file, 256, c.w);
    setTiffTag(file, 257, c.h);
    Dib d;
    const int r = decodeBytes(file, 0, d);
    EXPECT_LT(r, 0);
    // A zero side may be refused with any negative code; the oversized cases must give one of
    // these two.
    if (c.w && c.h) {
      EXPECT_TRUE(r == kTooLarge || r == kBadData) << r;
    }
  }
}

TEST(BadInput, GifDeclaringHugeSizesIsRefused) {
  for (uint16_t side : {uint16_t(65535), uint16_t(16000)}) {
    std::vector<uint8_t> file = encoded(4, 8);
    // Logical screen (offset 6) and the image descriptor after the colour table.
    const size_t desc = 13 + 3 * 256;
    // Makes sure the offset, 13 + 768 = 781, really is the start of the image descriptor before
    // bytes around it are overwritten.
    ASSERT_EQ(file[desc], 0x2C);
    for (size_t off : {size_t(6), desc + 5}) {
      // Sides are 16-bit little-endian, width then height. The screen and the image get the same
      // size, so the two do not contradict each other.
      file[off] = file[off + 2] = uint8_t(side);
      file[off + 1] = file[off + 3] = uint8_t(side >> 8);
    }
    Dib d;
    EXPECT_EQ(decodeBytes(file, 0, d), kTooLarge) << side;
  }
}

TEST(BadInput, JpegDeclaringHugeSizesIsRefused) {
  for (uint16_t side : {uint16_t(65000), uint16_t(16000)}) {
    std::vector<uint8_t> file = encoded(13, 24);
    size_t sof = 0;
    // Looks for the first baseline frame header after the two-byte start marker; the bound keeps
    // the size bytes patched below inside the file.
    for (size_t i = 2; i + 9 < file.size(); ++i)
      if (file[i] == 0xFF && file[i + 1] == 0xC0) {
        sof = i;
        break;
      }
    ASSERT_NE(sof, 0u);
    // Big-endian height and width, both set to the same side.
    file[sof + 5] = file[sof + 7] = uint8_t(side >> 8);
    file[sof + 6] = file[sof + 8] = uint8_t(side);
    Dib d;
    EXPECT_EQ(decodeBytes(file, 0, d), kTooLarge) << side;
    // Asking for a small result must not get round the limit, which applies to the size the file
    // declares.
    EXPECT_EQ(decodeBytesScaled(file, 64, 48, d), kTooLarge) << side;
  }
}

TEST(BadInput, PngDeclaringHugeSizesIsRefused) {
  for (uint32_t side : {100000u, 16000u}) {
    std::vector<uint8_t> file = encoded(kFormatPng, 24);
    // IHDR data at 16..24, CRC over type and data at 29..32.
    for (int k = 0; k < 4; ++k) {
      file[16 + k] = uint8_t(side >> (24 - 8 * k));
      file[20 + k] = uint8_t(side >> (24 - 8 * k));
    }
    // Covers the 4 type bytes and 13 data bytes. Without a matching checksum the file could be
    // refused as damaged and the size would never be tested.
    const uint32_t crc = uint32_t(crc32(0, &file[12], 17));
    for (int k = 0; k < 4; ++k)
      file[29 + k] = uint8_t(crc >> (24 - 8 * k));
    Dib d;
    EXPECT_LT(decodeBytes(file, 0, d), 0) << side;
  }
}

// A chunk that declares far more bytes than the file holds (here 1.5 GB in
// a file of a few hundred bytes) is refused before anything is allocated
// for it: a child process decodes the file, and its peak memory stays small.
TEST(BadInput, PngChunkLongerThanTheFileCostsNoMemory) {
  const std::vector<uint8_t> good = encoded(kFormatPng, 8);
  // 8 signature bytes and the 25 of the complete header chunk, so the oversized chunk follows a
  // valid start.
  std::vector<uint8_t> file(good.begin(), good.begin() + 33);  // signature and header
  const uint8_t huge[8] = {0x5C, 0, 0, 0, 's', 'P', 'L', 'T'};
  file.insert(file.end(), huge, huge + 8);
  file.insert(file.end(), good.begin() + 33, good.end());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Peak memory is counted for a whole process, so the decode runs in a process of its own.
  const pid_t child = ::fork();
  if (child == 0) {
    Dib d;
    const int result = decodeBytes(file, 0, d);
    rusage use {};
    ::getrusage(RUSAGE_SELF, &use);
    // The child has its own copy of memory, so the result and the peak go back through the pipe.
    // _exit then ends it without running the rest of the test program.
    const long report[2] = {result, use.ru_maxrss};
    ::_exit(::write(fds[1], report, sizeof report) == sizeof report ? 0 : 1);
  }
  long report[2] = {0, 0};
  ASSERT_EQ(::read(fds[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
  ::waitpid(child, nullptr, 0);
  ::close(fds[0]);
  ::close(fds[1]);
  // The decoder's answer comes first, then the peak, which Linux gives in kilobytes: the limit is
  // 400 MB, far below the 1.5 GB declared.
  EXPECT_EQ(report[0], kBadData);
  EXPECT_LT(report[1], 400 * 1024) << "peak resident kilobytes";
}

TEST(BadInput, PackedBitmapsThatDoNotAddUpAreRefused) {
  // 40 header bytes, 1024 of palette and four rows of 10 pixels padded to 12 bytes, 1112 in all.
  const std::vector<uint8_t> good = makePicture(10, 4, 8).packed();
  // The untouched bytes must be accepted, or the refusals below would prove nothing.
  ASSERT_TRUE(Dib::fromPacked(good).has_value());
  struct Patch {
    const char *what;
    size_t offset;
    // Written as four little-endian bytes. The planes case therefore repeats the depth of 8 in its
    // upper half, so that only the plane count changes.
    uint32_t value;
  } patches[] = {{"header size", 0, 12},       {"header past the end", 0, 100000},
                 {"zero width", 4, 0},         {"huge width", 4, 0x7FFFFFFF},
                 {"zero height", 8, 0},        {"planes", 12, 2 | (8u << 16)},
                 {"depth 7", 14, 7},           {"RLE compression", 16, 1},
                 {"too many colours", 32, 257}, {"rows beyond the data", 8, 5}};
  for (const Patch &p : patches) {
    std::vector<uint8_t> bad = good;
    // The depth is two bytes wide; a four-byte write would run into the compression field at 16.
    if (p.offset == 14) {
      bad[14] = uint8_t(p.value), bad[15] = 0;
    } else {
      for (int k = 0; k < 4; ++k)
        bad[p.offset + k] = uint8_t(p.value >> (8 * k));
    }
    EXPECT_FALSE(Dib::fromPacked(bad).has_value()) << p.what;
  }
  // Nothing at all, one byte short of the header, header and palette without pixels, and the last
  // byte missing.
  for (size_t cut : {size_t(0), size_t(39), size_t(40 + 1024), good.size() - 1})
    EXPECT_FALSE(Dib::fromPacked(std::span(good).first(cut)).has_value()) << cut;
}

TEST(BadInput, DecodersPrintNothing) {
  // Damaged files of every format while standard error goes to a file.
  char name[] = "/tmp/zevimg-stderr-XXXXXX";
  const int capture = mkstemp(name);
  ASSERT_GE(capture, 0);
  // Text buffered earlier has to go out before the switch, or it would be counted as the decoders'
  // output.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(capture, 2);
  setTrailEnabled(false);
  const std::pair<int, uint16_t> kinds[] = {{9, 8}, {10, 1}, {4, 8}, {13, 24}, {kFormatPng, 24}, {kFormatWebp, 24}};
  for (auto [format, bits] : kinds) {
    std::vector<uint8_t> file = encoded(format, bits, 96, 64);
    // The first third stays intact, so the damage lies behind the start of the file; each file is
    // then tried again at half its length.
    for (size_t i = file.size() / 3; i < file.size(); i += 7)
      file[i] ^= 0x5A;
    Dib d;
    // The result is ignored on purpose: only what gets printed matters here.
    decodeBytes(file, 0, d);
    file.resize(file.size() / 2);
    decodeBytes(file, 0, d);
  }
  setTrailEnabled(true);
  // Flushed while descriptor 2 still points at the capture file, so buffered output is counted
  // there.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // Seeking to the end gives the file's size, which is the number of bytes printed.
  const off_t printed = lseek(capture, 0, SEEK_END);
  close(capture);
  unlink(name);
  EXPECT_EQ(printed, 0);
}

TEST(BadInput, UnknownBytesAreNotAPictureAndDoNotDecode) {
  const std::vector<std::vector<uint8_t>> files = {
      {}, {'x'}, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, std::vector<uint8_t>(64, 0)};
  for (const auto &f : files) {
    // Without the flag any code from kNotAPicture upwards is accepted; with it the answer must be
    // exactly that code.
    EXPECT_GE(identifyBytes(f, false), kNotAPicture);
    EXPECT_EQ(identifyBytes(f, true), kNotAPicture);
    Dib d;
    EXPECT_LT(decodeBytes(f, 0, d), 0);
  }
}

} // namespace
} // namespace zevimg
