// GIF (format 4) with giflib. The picture is the file's first image at its
// own size; its colour table (local, else global) becomes the palette at 1, 4
// or 8 bits. The writer keeps 1-, 4- and 8-bit palettes as they are.
#include "../bytes.h"
#include "../codec.h"
#include "../library.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <gif_lib.h>

namespace zevimg {
namespace {

// A GIF's LZW codes are at least 3 bits and each yields at most 4096 pixels:
// an image cannot hold more pixels than this many per byte of file.
constexpr uint64_t kMaxPixelsPerByte = 8 * 4096 / 3 + 1;

// A cursor over bytes the caller owns. `pos` never exceeds `size`, so the subtraction in gifRead
// cannot wrap.
struct Reader {
  const uint8_t *data;
  size_t size;
  size_t pos;
};

// Near the end it returns fewer bytes than asked, which giflib takes as a read error; that is how
// a truncated file is noticed.
extern "C" int gifRead(GifFileType *gif, GifByteType *buf, int n) {
  auto *r = static_cast<Reader *>(gif->UserData);
  if (n <= 0)
    return 0;
  const size_t take = std::min(static_cast<size_t>(n), r->size - r->pos);
  if (take == 0)
    return 0;
  std::memcpy(buf, r->data + r->pos, take);
  r->pos += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType *g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

bool sniffGif(std::span<const uint8_t> b) {
  return b.size() >= 6 && std::memcmp(b.data(), "GIF8", 4) == 0 && (b[4] == '7' || b[4] == '9') &&
         b[5] == 'a';
}

// GifErrorString gives null for a code it does not know, hence the "?". Memory shortage is kept
// apart from damaged data.
int failure(GifFileType *g, const char *what) {
  trail("gif", std::string(what) + ": " + (GifErrorString(g->Error) ? GifErrorString(g->Error) : "?"));
  return g->Error == D_GIF_ERR_NOT_ENOUGH_MEM ? kOutOfMemory : kBadData;
}

// Skips the pixel data of the image whose descriptor was just read.
bool skipImageData(GifFileType *g) {
  // Fetches the compressed blocks raw, without LZW decoding, until giflib hands back a null block
  // at the terminator. Skipped images are therefore not checked for valid pixel data.
  int codeSize = 0;
  GifByteType *block = nullptr;
  if (DGifGetCode(g, &codeSize, &block) == GIF_ERROR)
    return false;
  while (block) {
    if (DGifGetCodeNext(g, &block) == GIF_ERROR)
      return false;
  }
  return true;
}

// Image `page` (0-based) of the file, each image of an animation or of a
// multi-image file a page as it is stored. With `out` null it counts the
// images instead: the count, or a negative code.
int gifImage(std::span<const uint8_t> bytes, int page, Dib *out);

int readGif(std::span<const uint8_t> bytes, int page, Dib &out) {
  if (page < 0)
    return kNoSuchPage;
  return gifImage(bytes, page, &out);
}

// The page of -1 is not looked at: a null `out` makes gifImage skip each image and count it.
int countGif(std::span<const uint8_t> bytes) { return gifImage(bytes, -1, nullptr); }

int gifImage(std::span<const uint8_t> bytes, int page, Dib *out) {
  int seen = 0;
  Reader rd{bytes.data(), bytes.size(), 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&rd, gifRead, &err));
  if (!gif) {
    // There is no GifFileType to pass to failure() yet, so the code comes from `err`.
    trail("gif", std::string("open: ") + (GifErrorString(err) ? GifErrorString(err) : "?"));
    return kBadData;
  }
  GifFileType *g = gif.get();
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR)
      return failure(g, "record");
    // With three images, page 3 ends here as kNoSuchPage; a file without images is bad data for
    // counting and reading alike.
    if (type == TERMINATE_RECORD_TYPE) {
      if (out == nullptr)
        return seen > 0 ? seen : kBadData;
      return seen > 0 ? kNoSuchPage : kBadData; // no (such) image in the file
    }
    // The sub-blocks must be drained up to the null block before the next record can be read.
    // Their contents, such as transparency or delays, are dropped.
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR)
        return failure(g, "extension");
      while (ext) {
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR)
          return failure(g, "extension");
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE)
      continue;
    if (DGifGetImageDesc(g) == GIF_ERROR)
      return failure(g, "image");
    if (out == nullptr || seen < page) {
      // Counted before the skip, so damage in the third image gives a count of 2, while damage in
      // the first gives an error code. When a page is being read, damage in an earlier image is an
      // error.
      ++seen;
      if (!skipImageData(g))
        return out == nullptr && seen > 1 ? seen - 1 : failure(g, "data");
      continue;
    }
    const int w = g->Image.Width, h = g->Image.Height;
    if (!sizeAllowed(w, h))
      return w <= 0 || h <= 0 ? kBadData : kTooLarge;
    // Checked before allocation. The factor is 10923, so a 100-byte file may claim at most 1092300
    // pixels.
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > bytes.size() * kMaxPixelsPerByte)
      return kTooLarge;
    const ColorMapObject *map = g->Image.ColorMap ? g->Image.ColorMap : g->SColorMap;
    const int colors = map ? map->ColorCount : 2;
    // Rounds up to a depth the Dib offers: 4, 8 and 16 colours take 4 bits, 32 to 256 take 8.
    const uint16_t bits = colors <= 2 ? 1 : colors <= 16 ? 4 : 8;
    std::optional<Dib> made = Dib::make(w, h, bits);
    if (!made)
      return kTooLarge;
    made->palette.assign(static_cast<size_t>(colors), Rgb{});
    if (map) {
      for (int i = 0; i < colors && i < 256; ++i)
        made->palette[i] = Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    } else {
      // Without any colour table the picture is black and white, matching the two colours assumed
      // above.
      made->palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    }
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    // Interlaced images send rows in four passes.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    const int passes = g->Image.Interlace ? 4 : 1;
    for (int p = 0; p < passes; ++p) {
      // For 10 interlaced rows the passes fill 0 and 8, then 4, then 2 and 6, then the odd rows.
      // The file stores rows in that order, so each decoded line goes straight to its final y.
      const int y0 = passes == 1 ? 0 : start[p], dy = passes == 1 ? 1 : step[p];
      for (int y = y0; y < h; y += dy) {
        if (DGifGetLine(g, line.data(), w) == GIF_ERROR)
          return failure(g, "data");
        for (int x = 0; x < w; ++x) {
          // An index beyond the colour table becomes 0, so each stored pixel has a palette entry
          // and fits the chosen depth.
          const uint8_t v = line[x] < colors ? line[x] : 0;
          made->setIndex(x, y, v);
        }
      }
    }
    *out = std::move(*made);
    return kOk;
  }
}

struct Writer {
  std::vector<uint8_t> *out;
  bool failed;
};

// An exception must not travel through giflib's C code. It is caught here, `failed` remembers it,
// and the 0 makes giflib report a write error.
extern "C" int gifWrite(GifFileType *gif, const GifByteType *buf, int n) {
  auto *w = static_cast<Writer *>(gif->UserData);
  try {
    w->out->insert(w->out->end(), buf, buf + n);
    return n;
  } catch (...) {
    w->failed = true;
    return 0;
  }
}

struct MapFree {
  void operator()(ColorMapObject *m) const { GifFreeMapObject(m); }
};

int writeGif(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  // A GIF colour table holds at most 256 entries, so 24-bit rows cannot be written without
  // reducing colours, which is left to the caller.
  if (src.bits == 24)
    return kBadDepth;
  // Width and height are 16-bit fields in the file.
  if (src.width > 65535 || src.height > 65535)
    return kTooLarge;
  // The table always has the full 2, 16 or 256 entries, as giflib wants a power of two; entries
  // the source palette lacks get a default Rgb.
  const int colors = 1 << src.bits;
  std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(colors, nullptr));
  if (!map)
    return kOutOfMemory;
  for (int i = 0; i < colors; ++i) {
    Rgb c = static_cast<size_t>(i) < src.palette.size() ? src.palette[i] : Rgb{};
    map->Colors[i] = GifColorType{c.r, c.g, c.b};
  }
  std::vector<uint8_t> bytes;
  Writer wr{&bytes, false};
  int err = 0;
  GifFileType *g = EGifOpen(&wr, gifWrite, &err);
  if (!g)
    return kOutOfMemory;
  std::vector<uint8_t> row(src.stride());
  std::vector<GifPixelType> line(static_cast<size_t>(src.width));
  // From here errors are kept in `r` instead of returned, so that control reaches EGifCloseFile,
  // which frees `g`.
  int r = kOk;
  // The null map in the image descriptor makes the image use the global table. giflib copies
  // `map`, so it is still freed here.
  if (EGifPutScreenDesc(g, src.width, src.height, src.bits, 0, map.get()) == GIF_ERROR ||
      EGifPutImageDesc(g, 0, 0, src.width, src.height, false, nullptr) == GIF_ERROR) {
    r = kBadData;
  }
  for (int32_t y = 0; r == kOk && y < src.height; ++y) {
    bool got = false;
    try {
      got = src.row(y, row.data());
    } catch (...) {
    }
    if (!got) {
      r = kBadData;
      break;
    }
    for (int32_t x = 0; x < src.width; ++x) {
      // Unpacks to one index per byte, leftmost pixel in the high bits: at 1 bit, x = 10 is bit 5
      // of byte 1; at 4 bits, x = 5 is the low half of byte 2.
      switch (src.bits) {
      case 1: line[x] = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
      case 4: line[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
      default: line[x] = row[x];
      }
    }
    if (EGifPutLine(g, line.data(), src.width) == GIF_ERROR)
      r = kBadData;
  }
  // Closing also writes the trailer, so its failure spoils an otherwise good file, but it does not
  // replace an earlier error.
  if (EGifCloseFile(g, &err) == GIF_ERROR && r == kOk)
    r = kBadData;
  // Checked last because a failed allocation in gifWrite first shows up as a giflib error, which
  // set kBadData.
  if (wr.failed)
    r = kOutOfMemory;
  if (r == kOk)
    out = std::move(bytes);
  return r;
}

const Codec kGif{4, "Compuserve GIF", sniffGif, countGif, readGif, writeGif};
ZEVIMG_REGISTER_CODEC(kGif);

} // namespace
} // namespace zevimg
