// PNG with libpng's simplified interface (it keeps libpng's error jumps to
// itself). Palette files keep their palette at 1, 4 or 8 bits, grey files
// become 8-bit grey, everything else 24 bits; transparency is composed onto
// white. The writer keeps palettes too.
#include "../bytes.h"
#include "../codec.h"
#include "../library.h"

#include <cstring>
#include <string>

#include <png.h>

namespace zevimg {
namespace {

bool sniffPng(std::span<const uint8_t> b) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

// True when every chunk up to the end marker (or the end of the bytes)
// fits in the bytes. libpng allocates and clears a chunk's declared length
// before it finds the data missing, so a few bytes declaring a 1.5 GB chunk
// would cost that much memory; such a file is refused first.
bool chunksFit(std::span<const uint8_t> b) {
  size_t pos = 8;
  while (pos + 8 <= b.size()) {
    const uint32_t length = be32(&b[pos]);
    if (length > 0x7FFFFFFFu || uint64_t(length) + 12 > b.size() - pos)
      return false;
    if (std::memcmp(&b[pos + 4], "IEND", 4) == 0)
      return true;
    pos += size_t(length) + 12;
  }
  return true;
}

struct ImageGuard {
  png_image *img;
  ~ImageGuard() { png_image_free(img); }
};

int readPng(std::span<const uint8_t> bytes, int page, Dib &out) {
  if (page != 0)
    return kNoSuchPage;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&img};
  if (!chunksFit(bytes)) {
    trail("png", "a chunk runs past the end of the file");
    return kBadData;
  }
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    trail("png", std::string("header: ") + img.message);
    return kBadData;
  }
  if (!sizeAllowed(img.width, img.height))
    return kTooLarge;
  // Deflate expands at most 1032 times; each row holds at least a filter
  // byte and a bit a pixel. Refused before any allocation.
  const uint64_t minRaw = uint64_t(img.height) * (1 + (uint64_t(img.width) + 7) / 8);
  if (minRaw > uint64_t(bytes.size()) * 1032)
    return kTooLarge;
  const bool paletted = (img.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  const bool colour = (img.format & PNG_FORMAT_FLAG_COLOR) != 0;
  const png_color background{255, 255, 255};
  const int32_t w = static_cast<int32_t>(img.width), h = static_cast<int32_t>(img.height);
  if (paletted) {
    img.format = PNG_FORMAT_BGR_COLORMAP;
    std::vector<uint8_t> indices(static_cast<size_t>(w) * static_cast<size_t>(h));
    std::vector<uint8_t> colormap(3 * 256);
    if (!png_image_finish_read(&img, &background, indices.data(), w, colormap.data())) {
      trail("png", std::string("data: ") + img.message);
      return kBadData;
    }
    const unsigned entries = img.colormap_entries;
    const uint16_t bits = entries <= 2 ? 1 : entries <= 16 ? 4 : 8;
    std::optional<Dib> made = Dib::make(w, h, bits);
    if (!made)
      return kTooLarge;
    made->palette.resize(entries);
    for (unsigned i = 0; i < entries; ++i)
      made->palette[i] = Rgb{colormap[3 * i + 2], colormap[3 * i + 1], colormap[3 * i]};
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t v = indices[static_cast<size_t>(y) * w + x];
        made->setIndex(x, y, v < entries ? v : 0);
      }
    out = std::move(*made);
    return kOk;
  }
  img.format = colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
  std::optional<Dib> made = Dib::make(w, h, colour ? 24 : 8);
  if (!made)
    return kTooLarge;
  // Rows are decoded top first into a plain buffer (the row stride of the
  // simplified interface counts components, so it cannot express the padded
  // rows of a 24-bit picture) and then copied bottom-up.
  const size_t line = static_cast<size_t>(w) * (colour ? 3 : 1);
  std::vector<uint8_t> top(line * static_cast<size_t>(h));
  if (!png_image_finish_read(&img, &background, top.data(), static_cast<png_int_32>(line),
                             nullptr)) {
    trail("png", std::string("data: ") + img.message);
    return kBadData;
  }
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(made->rowTop(y), top.data() + line * static_cast<size_t>(y), line);
  if (!colour)
    made->palette = greyPalette();
  out = std::move(*made);
  return kOk;
}

int writePng(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(src.width);
  img.height = static_cast<png_uint_32>(src.height);
  const int32_t w = src.width, h = src.height;
  std::vector<uint8_t> row(src.stride());
  std::vector<uint8_t> colormap;
  std::vector<uint8_t> buffer;
  png_int_32 stride;
  if (src.bits == 24) {
    img.format = PNG_FORMAT_BGR;
    stride = static_cast<png_int_32>(w) * 3;
  } else {
    img.format = PNG_FORMAT_BGR_COLORMAP;
    const size_t entries = size_t(1) << src.bits;
    img.colormap_entries = static_cast<png_uint_32>(entries);
    colormap.resize(3 * entries);
    for (size_t i = 0; i < entries && i < src.palette.size(); ++i) {
      colormap[3 * i] = src.palette[i].b;
      colormap[3 * i + 1] = src.palette[i].g;
      colormap[3 * i + 2] = src.palette[i].r;
    }
    stride = w;
  }
  buffer.resize(static_cast<size_t>(stride) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    bool got = false;
    try {
      got = src.row(y, row.data());
    } catch (...) {
    }
    if (!got)
      return kBadData;
    uint8_t *dst = buffer.data() + static_cast<size_t>(stride) * y;
    if (src.bits == 24) {
      std::memcpy(dst, row.data(), static_cast<size_t>(w) * 3);
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      switch (src.bits) {
      case 1: dst[x] = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
      case 4: dst[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
      default: dst[x] = row[x];
      }
    }
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(img, size, 0, buffer.data(), stride,
                                       colormap.empty() ? nullptr : colormap.data())) {
    trail("png", std::string("write: ") + img.message);
    png_image_free(&img);
    return kBadData;
  }
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&img, bytes.data(), &size, 0, buffer.data(), stride,
                                 colormap.empty() ? nullptr : colormap.data())) {
    trail("png", std::string("write: ") + img.message);
    png_image_free(&img);
    return kBadData;
  }
  png_image_free(&img);
  bytes.resize(size);
  out = std::move(bytes);
  return kOk;
}

const Codec kPng{kFormatPng, "PNG", sniffPng, nullptr, readPng, writePng};
ZEVIMG_REGISTER_CODEC(kPng);

} // namespace
} // namespace zevimg
