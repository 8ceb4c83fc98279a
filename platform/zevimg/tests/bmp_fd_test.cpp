// Plain bitmap files loaded from a descriptor with their rows read straight
// into the picture: the same picture as decoding the whole file, and every
// other file left to the whole-file path.
#include "library.h"
#include "own_helpers.h"
#include "pictures.h"

#include <zevimg/zevimg.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace zevimg {
namespace {

using test::put;

// A bitmap file: 40-byte header (clrUsed = palette entries), the colour
// table, `gap` bytes, the rows; `offBits` 0 writes a zero offset field.
std::vector<uint8_t> file(int32_t w, int32_t h, uint16_t bits, uint32_t compression, size_t colours,
                          size_t rowBytes, size_t gap = 0, bool zeroOffset = false, uint32_t headerSize = 40) {
  std::mt19937 rng(static_cast<uint32_t>(w * 7 + h * 13 + bits));
  std::vector<uint8_t> f{'B', 'M'};
  const uint32_t off = uint32_t(14 + headerSize + 4 * colours + gap);
  putLe32(f, uint32_t(off + rowBytes));
  putLe32(f, 0);
  putLe32(f, zeroOffset ? 0 : off);
  putLe32(f, headerSize);
  putLe32(f, uint32_t(w));
  putLe32(f, uint32_t(h));
  putLe16(f, 1);
  putLe16(f, bits);
  putLe32(f, compression);
  putLe32(f, uint32_t(rowBytes));
  putLe32(f, 2835);
  putLe32(f, 3780);
  putLe32(f, uint32_t(colours));
  putLe32(f, 0);
  f.resize(14 + headerSize, 0);
  for (size_t i = 0; i < colours; ++i)
    put(f, {int(rng() & 255), int(rng() & 255), int(rng() & 255), 0});
  f.resize(f.size() + gap, 0xEE);
  for (size_t i = 0; i < rowBytes; ++i)
    f.push_back(static_cast<uint8_t>(rng()));
  return f;
}

size_t rows(int32_t w, int32_t h, uint16_t bits) { return Dib::strideFor(w, bits) * size_t(std::abs(h)); }

class Descriptor {
public:
  explicit Descriptor(const std::vector<uint8_t> &bytes) {
    char name[] = "/tmp/zevimg-bmpfd-XXXXXX";
    fd_ = ::mkstemp(name);
    ::unlink(name);
    if (fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }

private:
  int fd_ = -1;
};

void expectSame(const Dib &a, const Dib &b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.bits, b.bits);
  EXPECT_EQ(a.palette, b.palette);
  EXPECT_EQ(a.xPelsPerMeter, b.xPelsPerMeter);
  EXPECT_EQ(a.yPelsPerMeter, b.yPelsPerMeter);
  EXPECT_TRUE(a.pixels == b.pixels);
}

TEST(BitmapFromDescriptor, SamePictureAsTheWholeFileOrLeftToIt) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    bool direct;  // taken with the rows read straight into the picture
  };
  std::vector<uint8_t> trailing = file(37, 21, 24, 0, 0, rows(37, 21, 24));
  trailing.insert(trailing.end(), 777, 0x55);
  std::vector<uint8_t> truncated = file(301, 207, 24, 0, 0, rows(301, 207, 24));
  truncated.resize(truncated.size() - 1);
  const Case cases[] = {
      {"24 bits, larger than the first read", file(301, 207, 24, 0, 0, rows(301, 207, 24)), true},
      {"8 bits, full table", file(333, 211, 8, 0, 256, rows(333, 211, 8)), true},
      {"8 bits, five colours", file(45, 30, 8, 0, 5, rows(45, 30, 8)), true},
      {"4 bits, odd width", file(129, 97, 4, 0, 16, rows(129, 97, 4)), true},
      {"1 bit, odd width", file(257, 199, 1, 0, 2, rows(257, 199, 1)), true},
      {"gap before the rows", file(50, 40, 24, 0, 0, rows(50, 40, 24), 300), true},
      {"zero offset field", file(50, 40, 8, 0, 256, rows(50, 40, 8), 0, true), true},
      {"longer information header", file(64, 48, 24, 0, 0, rows(64, 48, 24), 0, false, 124), true},
      {"bytes after the rows", trailing, true},
      {"top-down rows", file(40, -30, 24, 0, 0, rows(40, -30, 24)), false},
      {"16 bits", file(40, 30, 16, 0, 0, rows(40, 30, 16)), false},
      {"run-length coded", file(40, 30, 8, 1, 256, 500), false},
      {"rows cut short", truncated, false},
      {"headers beyond the first read", file(300, 300, 24, 0, 0, rows(300, 300, 24), 0, false, 70000), false},
      {"not a bitmap", std::vector<uint8_t>(1000, 0x42), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Descriptor fd(c.bytes);
    ASSERT_GE(fd.get(), 0);
    Dib direct, whole;
    const int r = decodePlainBitmapFd(fd.get(), direct);
    EXPECT_EQ(r == kOk, c.direct);
    const int w = decodeBytes(c.bytes, 0, whole);
    if (r == kOk) {
      ASSERT_EQ(w, kOk);
      expectSame(direct, whole);
    }
    // Through the export, every file loads as its bytes decode.
    const int16_t h = zevimg_load_page_fd(fd.get(), 0);
    EXPECT_EQ(h >= 0, w == kOk) << h;
    if (h >= 0)
      zevimg_delete(h);
  }
}

} // namespace
} // namespace zevimg
