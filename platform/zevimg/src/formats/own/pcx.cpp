// PCX PaintBrush pictures (format 2).
#include "pcx.h"

#include "own_common.h"

#include <algorithm>
#include <array>
#include <new>

namespace zevimg::own {
namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kTailPalette = 769; // 0x0C then 256 RGB triples

// The 16 colours of the standard EGA/VGA text palette, used when a 16-colour
// file carries no palette of its own.
constexpr std::array<Rgb, 16> kEgaPalette{{{0, 0, 0},       {0, 0, 170},   {0, 170, 0},
                                           {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
                                           {170, 85, 0},    {170, 170, 170}, {85, 85, 85},
                                           {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
                                           {255, 85, 85},   {255, 85, 255}, {255, 255, 85},
                                           {255, 255, 255}}};

// The colour map is a view into the caller's file bytes, not a copy, so a Header must not outlive
// them.
struct Header {
  uint8_t version = 0, encoding = 0, bpp = 0, planes = 0;
  int32_t width = 0, height = 0;
  uint16_t bytesPerLine = 0, hdpi = 0, vdpi = 0;
  std::span<const uint8_t> colormap;
};

// Fills `h` as it goes, so its fields mean something only when this returns true. The length check
// comes first because every fixed offset read below lies inside those 128 bytes.
bool parseHeader(std::span<const uint8_t> b, Header &h) {
  if (b.size() < kHeaderSize || b[0] != 0x0A)
    return false;
  h.version = b[1];
  h.encoding = b[2];
  h.bpp = b[3];
  // Versions 0 and 2 to 5 pass. Encoding 0 means raw bytes, 1 means run-length.
  if (!(h.version <= 5 && h.version != 1) || h.encoding > 1)
    return false;
  // Both corners are inclusive: 0 to 639 is 640 pixels, and equal corners give one pixel, so
  // neither size can be zero.
  const int32_t xmin = le16(&b[4]), ymin = le16(&b[6]), xmax = le16(&b[8]), ymax = le16(&b[10]);
  if (xmax < xmin || ymax < ymin)
    return false;
  h.width = xmax - xmin + 1;
  h.height = ymax - ymin + 1;
  h.hdpi = le16(&b[12]);
  h.vdpi = le16(&b[14]);
  h.colormap = b.subspan(16, 48);
  h.planes = b[65];
  h.bytesPerLine = le16(&b[66]);
  const bool known = (h.bpp == 1 && h.planes >= 1 && h.planes <= 4) ||
                     ((h.bpp == 2 || h.bpp == 4) && h.planes == 1) ||
                     (h.bpp == 8 && (h.planes == 1 || h.planes == 3 || h.planes == 4));
  if (!known)
    return false;
  // A plane's line must hold the full width: 10 pixels at 1 bit fit in 2 bytes (16 >= 10) but not
  // in 1. The pixel loops of readPcx index the line buffer without further checks and depend on
  // this.
  return size_t(h.bytesPerLine) * 8 >= size_t(h.width) * h.bpp;
}

// An entirely black header map counts as no palette, and the first `count` EGA colours replace it.
std::vector<Rgb> headerPalette(const Header &h, size_t count) {
  std::vector<Rgb> pal(count);
  bool any = false;
  for (size_t i = 0; i < count && i < 16; ++i) {
    pal[i] = Rgb{h.colormap[3 * i], h.colormap[3 * i + 1], h.colormap[3 * i + 2]};
    any = any || !(pal[i] == Rgb{});
  }
  if (!any)
    for (size_t i = 0; i < count && i < 16; ++i)
      pal[i] = kEgaPalette[i];
  return pal;
}

// Decodes the run-length stream one scan line at a time; a run may carry
// over into the next line, as some writers produce.
class LineDecoder {
public:
  // The read position and the unfinished run live in the object, so one decoder must serve all
  // lines of a picture, in order.
  LineDecoder(std::span<const uint8_t> data, bool rle) : data_(data), rle_(rle) {}
  bool line(uint8_t *dst, size_t n) {
    size_t i = 0;
    while (i < n) {
      // A pending run is used up before any new byte is read. With 2 bytes left to fill and a run
      // of 5, 2 go here and 3 start the next line.
      if (runLeft_ > 0) {
        const size_t k = std::min<size_t>(runLeft_, n - i);
        std::fill(dst + i, dst + i + k, runValue_);
        runLeft_ -= k;
        i += k;
        continue;
      }
      if (pos_ >= data_.size())
        return false;
      const uint8_t c = data_[pos_++];
      // The top two bits mark a run and the low six are its length: C5 07 gives five bytes of 07.
      // A length of zero consumes its value byte and writes nothing.
      if (rle_ && c >= 0xC0) {
        if (pos_ >= data_.size())
          return false;
        runLeft_ = c & 0x3F;
        runValue_ = data_[pos_++];
      } else {
        dst[i++] = c;
      }
    }
    return true;
  }

private:
  std::span<const uint8_t> data_;
  bool rle_;
  size_t pos_ = 0;
  size_t runLeft_ = 0;
  uint8_t runValue_ = 0;
};

} // namespace

bool looksLikePcx(std::span<const uint8_t> bytes) {
  Header h;
  return parseHeader(bytes, h);
}

// `out` is assigned only after the last line has decoded, so a failure leaves it as it was.
int readPcx(std::span<const uint8_t> b, Dib &out) {
  Header h;
  if (!parseHeader(b, h))
    return kBadFormat;
  if (!sizeOk(h.width, h.height))
    return kTooLarge;
  // A scan line stores its planes one after another, each `bytesPerLine` long including padding.
  const size_t lineBytes = size_t(h.planes) * h.bytesPerLine;
  std::span<const uint8_t> data = b.subspan(kHeaderSize);
  std::vector<Rgb> palette;
  uint16_t bits = 24;
  if (h.bpp == 8 && h.planes == 1) {
    bits = 8;
    if (b.size() >= kHeaderSize + kTailPalette && b[b.size() - kTailPalette] == 0x0C) {
      const uint8_t *p = b.data() + b.size() - kTailPalette + 1;
      palette.resize(256);
      for (size_t i = 0; i < 256; ++i)
        palette[i] = Rgb{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
      // The palette is cut off so that the decoder cannot take its bytes for pixels when the line
      // data runs short.
      data = data.first(data.size() - kTailPalette);
    } else {
      for (int i = 0; i < 256; ++i)
        palette.push_back(Rgb{uint8_t(i), uint8_t(i), uint8_t(i)});
    }
  } else if (h.bpp == 1 && h.planes == 1) {
    bits = 1;
    // Two different colours in the header are the picture's own; otherwise
    // 0 is black and 1 white.
    const Rgb c0{h.colormap[0], h.colormap[1], h.colormap[2]};
    const Rgb c1{h.colormap[3], h.colormap[4], h.colormap[5]};
    palette = c0 == c1 ? std::vector<Rgb>{Rgb{0, 0, 0}, Rgb{255, 255, 255}} : std::vector<Rgb>{c0, c1};
  } else if (h.bpp < 8) {
    bits = 4;
    // One plane of 2 bits has 4 colours; otherwise 3 planes of 1 bit give 1 << 3 = 8, and 4 planes
    // of 1 bit or one plane of 4 bits give 16.
    palette = headerPalette(h, h.bpp == 2 ? 4 : size_t(1) << h.planes * h.bpp);
  }
  // A run of two bytes gives at most 63 bytes: a size far beyond what the
  // data can hold is refused before anything is allocated.
  const uint64_t total = uint64_t(lineBytes) * uint64_t(h.height);
  if (h.encoding == 1 ? total > (uint64_t(data.size()) + 2) * 32 : total > data.size())
    return kBadData;

  std::optional<Dib> made;
  try {
    made = Dib::make(h.width, h.height, bits);
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  if (!made)
    return kTooLarge;
  Dib &d = *made;
  if (bits != 24)
    d.palette = palette;
  // Dots per inch to dots per metre, an inch being 254/10000 m: 300 becomes 3000000 / 254 = 11811.
  d.xPelsPerMeter = int32_t(h.hdpi * 10000 / 254);
  d.yPelsPerMeter = int32_t(h.vdpi * 10000 / 254);
  std::vector<uint8_t> line(lineBytes);
  LineDecoder dec(data, h.encoding == 1);
  const size_t bpl = h.bytesPerLine;
  for (int32_t y = 0; y < h.height; ++y) {
    if (!dec.line(line.data(), lineBytes))
      return kBadData;
    uint8_t *row = d.rowTop(y);
    if (bits == 24) {
      // Planes come as red, green, blue, while the picture's bytes go blue, green, red. A fourth
      // plane is decoded with the line but not used.
      for (int32_t x = 0; x < h.width; ++x) {
        row[3 * size_t(x) + 2] = line[size_t(x)];
        row[3 * size_t(x) + 1] = line[bpl + size_t(x)];
        row[3 * size_t(x)] = line[2 * bpl + size_t(x)];
      }
    } else if (h.bpp == 8) {
      std::copy(line.begin(), line.begin() + h.width, row);
    } else if (h.planes == 1 && h.bpp == 1) {
      std::copy(line.begin(), line.begin() + long((h.width + 7) / 8), row);
    } else if (h.planes == 1) { // 2 or 4 bits packed
      for (int32_t x = 0; x < h.width; ++x) {
        // The leftmost pixel sits in the highest bits. At 2 bits, x = 5 starts at bit 10: byte 1,
        // shifted right by 8 - 2 - 2 = 4.
        const size_t bit = size_t(x) * h.bpp;
        const uint8_t v = uint8_t((line[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1 << h.bpp) - 1));
        d.setIndex(x, y, v);
      }
    } else { // 1-bit planes
      for (int32_t x = 0; x < h.width; ++x) {
        uint8_t v = 0;
        // Plane p supplies bit p of the index, so a pixel set in planes 0 and 2 has index 5.
        for (int p = 0; p < h.planes; ++p)
          v |= uint8_t(((line[size_t(p) * bpl + size_t(x) / 8] >> (7 - x % 8)) & 1) << p);
        d.setIndex(x, y, v);
      }
    }
  }
  out = std::move(d);
  return kOk;
}

namespace {

void encodeLine(std::span<const uint8_t> line, std::vector<uint8_t> &out) {
  size_t i = 0;
  while (i < line.size()) {
    size_t run = 1;
    // A run stops at 63, the most its six count bits can hold.
    while (i + run < line.size() && run < 63 && line[i + run] == line[i])
      ++run;
    // A lone byte of C0 or more needs a count of 1, or it would be read as a count itself: 05 05
    // 05 C1 becomes C3 05 C1 C1.
    if (run > 1 || line[i] >= 0xC0)
      out.push_back(uint8_t(0xC0 | run));
    out.push_back(line[i]);
    i += run;
  }
}

} // namespace

// Appends to `out`, keeping what is already there.
int writePcx(const Dib &d, std::vector<uint8_t> &out) {
  if (d.width > 65535 || d.height > 65535)
    return kTooLarge;
  uint8_t bpp = 8, planes = 1;
  switch (d.bits) {
  case 1: bpp = 1; planes = 1; break;
  case 4: bpp = 1; planes = 4; break;
  case 8: bpp = 8; planes = 1; break;
  default: bpp = 8; planes = 3; break;
  }
  size_t bpl = (size_t(d.width) * bpp + 7) / 8;
  bpl += bpl & 1; // lines are an even number of bytes
  // Tested after rounding, since the field has 16 bits: 65535 bytes round up to 65536 and are
  // refused.
  if (bpl > 65535)
    return kTooLarge;
  const size_t start = out.size();
  out.resize(start + kHeaderSize, 0);
  // This pointer dies once `out` grows, so the whole header must be written before the first
  // encodeLine. Bytes not set here stay zero, including the top-left corner.
  uint8_t *h = out.data() + start;
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = bpp;
  h[8] = uint8_t(d.width - 1);
  h[9] = uint8_t((d.width - 1) >> 8);
  h[10] = uint8_t(d.height - 1);
  h[11] = uint8_t((d.height - 1) >> 8);
  // The inverse of readPcx's conversion, rounded: 11811 * 254 + 5000 = 3004994, which gives 300.
  // Negative values clamp to 0, and 0 is written as 72 below.
  const uint16_t hdpi = uint16_t(std::clamp<int64_t>((int64_t(d.xPelsPerMeter) * 254 + 5000) / 10000, 0, 65535));
  const uint16_t vdpi = uint16_t(std::clamp<int64_t>((int64_t(d.yPelsPerMeter) * 254 + 5000) / 10000, 0, 65535));
  h[12] = uint8_t(hdpi ? hdpi : 72);
  h[13] = uint8_t((hdpi ? hdpi : 72) >> 8);
  h[14] = uint8_t(vdpi ? vdpi : 72);
  h[15] = uint8_t((vdpi ? vdpi : 72) >> 8);
  if (d.bits <= 4)
    for (size_t i = 0; i < d.palette.size() && i < 16; ++i) { // 1 bit: entries 0 and 1
      h[16 + 3 * i] = d.palette[i].r;
      h[17 + 3 * i] = d.palette[i].g;
      h[18 + 3 * i] = d.palette[i].b;
    }
  h[65] = planes;
  h[66] = uint8_t(bpl);
  h[67] = uint8_t(bpl >> 8);
  h[68] = 1; // colour palette
  std::vector<uint8_t> line(bpl * planes);
  for (int32_t y = 0; y < d.height; ++y) {
    // The 4-bit branch only sets bits, so those of the previous row must go. This also keeps the
    // padding zero.
    std::fill(line.begin(), line.end(), 0);
    const uint8_t *row = d.rowTop(y);
    if (d.bits == 24) {
      for (int32_t x = 0; x < d.width; ++x) {
        line[size_t(x)] = row[3 * size_t(x) + 2];
        line[bpl + size_t(x)] = row[3 * size_t(x) + 1];
        line[2 * bpl + size_t(x)] = row[3 * size_t(x)];
      }
    } else if (d.bits == 4) {
      for (int32_t x = 0; x < d.width; ++x) {
        const uint8_t v = d.index(x, y);
        // Index 5 sets its bit in planes 0 and 2; for x = 10 that is byte 1, mask 0x20.
        for (size_t p = 0; p < 4; ++p)
          if (v >> p & 1)
            line[p * bpl + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
      }
    } else {
      std::copy(row, row + (d.bits == 8 ? size_t(d.width) : (size_t(d.width) + 7) / 8), line.begin());
    }
    // Planes are encoded separately, so no run crosses a plane or a line, although LineDecoder
    // would accept one.
    for (size_t p = 0; p < planes; ++p)
      encodeLine(std::span(line).subspan(p * bpl, bpl), out);
  }
  // readPcx finds this palette by its distance from the end of the file, so nothing may follow it.
  // All 256 entries are written, with black for missing ones, to keep that distance fixed.
  if (d.bits == 8) {
    out.push_back(0x0C);
    for (size_t i = 0; i < 256; ++i) {
      const Rgb c = i < d.palette.size() ? d.palette[i] : Rgb{};
      out.push_back(c.r);
      out.push_back(c.g);
      out.push_back(c.b);
    }
  }
  return kOk;
}

namespace {

int pagesOne(std::span<const uint8_t> b) { return looksLikePcx(b) ? 1 : kBadFormat; }

// The format is tested before the page number, so foreign bytes give kBadFormat whatever page is
// asked for.
int readPage(std::span<const uint8_t> b, int page, Dib &out) {
  if (!looksLikePcx(b))
    return kBadFormat;
  if (page != 0)
    return kNoSuchPage;
  return readPcx(b, out);
}

int write(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  Dib d;
  if (int rc = collectRows(src, d); rc < 0)
    return rc;
  return writePcx(d, out);
}

const Codec kPcx{2, "PCX PaintBrush", looksLikePcx, pagesOne, readPage, write};

} // namespace
} // namespace zevimg::own

ZEVIMG_REGISTER_CODEC(zevimg::own::kPcx);
