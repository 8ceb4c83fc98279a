// TIFF reading and writing with libtiff over memory buffers. libtiff's
// messages go to the diagnostic trail through per-file handlers; nothing is
// printed.
#include "tiff.h"

#include "../bytes.h"
#include "../library.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <tiffio.h>

namespace zevimg {
namespace {

// ---- memory streams ---------------------------------------------------------

struct MemStream {
  // A stream either reads (readData set by readPage and countPages) or writes (out set by
  // writeTiffPages). Neither buffer is owned, so it must outlive the TIFF handle opened on the
  // stream.
  const uint8_t *readData = nullptr; // reading
  std::vector<uint8_t> *out = nullptr; // writing
  uint64_t size = 0;
  // May lie beyond size after a seek: a read there gives 0 bytes, a write fills the gap with
  // zeros.
  uint64_t pos = 0;
  // Records a failed growth of the output, because TIFFClose returns nothing that could report it.
  bool failed = false;
};

extern "C" tmsize_t memRead(thandle_t h, void *buf, tmsize_t n) {
  auto *s = static_cast<MemStream *>(h);
  if (n < 0 || s->pos >= s->size)
    return 0;
  const uint64_t avail = s->size - s->pos;
  const uint64_t take = std::min<uint64_t>(avail, static_cast<uint64_t>(n));
  if (take == 0)
    return 0;
  // A stream being written must be readable too: to append a page, libtiff goes back to the
  // directories already written and links the new one.
  const uint8_t *src = s->readData ? s->readData + s->pos : s->out->data() + s->pos;
  std::memcpy(buf, src, take);
  s->pos += take;
  return static_cast<tmsize_t>(take);
}

// Catches everything itself, since an exception must not travel through libtiff's C frames;
// failure is reported as -1 and kept in failed.
extern "C" tmsize_t memWrite(thandle_t h, void *buf, tmsize_t n) {
  auto *s = static_cast<MemStream *>(h);
  if (!s->out || n < 0)
    return -1;
  try {
    const uint64_t end = s->pos + static_cast<uint64_t>(n);
    // Grows only when the write passes the end, so libtiff can seek back and patch earlier bytes.
    // With 10 bytes stored, 4 bytes written at position 8 give 12, while 4 at position 0 leave 10.
    if (end > s->out->size())
      s->out->resize(end);
    std::memcpy(s->out->data() + s->pos, buf, static_cast<size_t>(n));
    s->pos = end;
    s->size = s->out->size();
    return n;
  } catch (...) {
    s->failed = true;
    return -1;
  }
}

extern "C" toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto *s = static_cast<MemStream *>(h);
  // toff_t is unsigned, so a backward offset arrives as a huge number; the cast to int64_t below
  // makes it negative again.
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(s->pos) : int64_t(s->size);
  int64_t target = base + static_cast<int64_t>(off);
  // The upper bound is 1 TiB. A refused seek leaves pos where it was.
  if (target < 0 || target > (int64_t(1) << 40))
    return static_cast<toff_t>(-1);
  s->pos = static_cast<uint64_t>(target);
  return s->pos;
}

// Nothing to release: the buffers belong to the callers of openStream.
extern "C" int memClose(thandle_t) { return 0; }
extern "C" toff_t memSize(thandle_t h) { return static_cast<MemStream *>(h)->size; }
// Files being read are already in memory: libtiff reads them through this
// "mapping" directly (its unmapped tile path also mishandles some
// uncompressed tiled files).
extern "C" int memMap(thandle_t h, void **base, toff_t *size) {
  // When writing there is no mapping, because the output vector can move as it grows; returning 0
  // makes libtiff use the read and write callbacks.
  auto *s = static_cast<MemStream *>(h);
  if (!s->readData)
    return 0;
  *base = const_cast<uint8_t *>(s->readData);
  *size = s->size;
  return 1;
}
extern "C" void memUnmap(thandle_t, void *, toff_t) {}

// Serves errors and warnings alike. Only the error registration passes a non-null user pointer, so
// warnings are swallowed and errors reach the trail.
extern "C" int onTiffMessage(TIFF *, void *user, const char *module, const char *fmt,
                             va_list ap) {
  char text[512];
  // Longer messages are cut to 511 characters and still terminated.
  std::vsnprintf(text, sizeof text, fmt, ap);
  const bool isError = user != nullptr;
  if (isError)
    trail("tiff", std::string(module ? module : "") + ": " + text);
  return 1; // handled: nothing reaches stderr
}

// Global handlers off once: messages arriving outside a file's own handlers
// (there should be none) are dropped rather than printed.
struct Silence {
  Silence() {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  }
};
const Silence kSilence;

struct TiffCloser {
  void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Only the address matters; the value is not read.
int gErrorMark = 1; // non-null user pointer marks the error handler

// libtiff keeps the address of s, so the stream must stay in place until the returned pointer is
// reset or destroyed. Declare the stream before the pointer, as the callers do. Returns null when
// opening fails.
TiffPtr openStream(MemStream &s, const char *mode) {
  TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
  if (!opts)
    return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, onTiffMessage, &gErrorMark);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, onTiffMessage, nullptr);
  // No single allocation inside libtiff beyond what the largest allowed
  // picture needs.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(pixelLimit() * 4 + (16 << 20)));
  TIFF *t = TIFFClientOpenExt("memory", mode, &s, memRead, memWrite, memSeek, memClose, memSize,
                              memMap, memUnmap, opts);
  // libtiff copies the options while opening, so they can go whether or not t is null.
  TIFFOpenOptionsFree(opts);
  return TiffPtr(t);
}

// ---- identification ---------------------------------------------------------

bool isTiff(std::span<const uint8_t> b) {
  if (b.size() < 8)
    return false;
  // The version number after the byte order mark is 42 for classic TIFF and 43 for BigTIFF, stored
  // in the file's own byte order.
  return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
         (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

} // namespace

// Parses the header and first directory by hand instead of opening libtiff. Once the signature
// matches, anything unreadable further on gives 0, not -1, so the file still counts as TIFF.
int tiffFormatOf(std::span<const uint8_t> b) {
  if (!isTiff(b))
    return -1;
  const bool le = b[0] == 'I';
  const bool big = (le ? b[2] : b[3]) == 43;
  auto u16 = [&](size_t o) { return le ? le16(&b[o]) : be16(&b[o]); };
  auto u32 = [&](size_t o) { return le ? le32(&b[o]) : be32(&b[o]); };
  if (big)
    return 0; // BigTIFF: read by libtiff, reported as plain TIFF
  const uint32_t ifd = u32(4);
  // The header takes the first 8 bytes, so no directory can start earlier. isTiff guarantees 8
  // bytes, so the subtraction cannot wrap.
  if (ifd < 8 || ifd > b.size() - 2)
    return 0;
  const uint32_t count = u16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    // A directory is a 2-byte count followed by 12-byte entries: tag, type, value count, value.
    // With ifd at 8, the entries start at 10, 22, 34 and so on.
    const size_t e = ifd + 2 + size_t(12) * i;
    if (e + 12 > b.size())
      break;
    if (u16(e) == 259) { // Compression
      const uint16_t type = u16(e + 2);
      // Small values sit at the start of the 4-byte value field in either byte order, so a SHORT
      // (type 3) is read as 16 bits at e + 8. Reading 32 bits would be wrong in big-endian files.
      // Other types count as uncompressed.
      const uint32_t value = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : 1;
      switch (value) {
      case 2: return 7;
      case 3: return 8;
      case 5: return 9;
      case 4: return 10;
      default: return 0;
      }
    }
  }
  return 0;
}

// BigTIFF and non-TIFF bytes give false, so true means a classic file whose directory lies beyond
// the prefix.
bool tiffNeedsWholeFile(std::span<const uint8_t> b) {
  if (!isTiff(b))
    return false;
  const bool le = b[0] == 'I';
  if ((le ? b[2] : b[3]) != 42)
    return false;
  const uint32_t ifd = le ? le32(&b[4]) : be32(&b[4]);
  if (uint64_t(ifd) + 2 > b.size())
    return true;
  const uint32_t count = le ? le16(&b[ifd]) : be16(&b[ifd]);
  // A directory at 8 with 10 entries ends at 8 + 2 + 120 = 130, so a prefix of 129 bytes gives
  // true. The sum is 64-bit so that a large offset cannot wrap.
  return uint64_t(ifd) + 2 + uint64_t(count) * 12 > b.size();
}

namespace {

// ---- reading ----------------------------------------------------------------

// True when every value of the classic directory at `ifd` lies inside the
// file. libtiff drops a field whose values are cut off (a colour table, say)
// and reads on, which would give a wrong picture from a truncated file.
bool directoryInsideFile(std::span<const uint8_t> b, uint64_t ifd) {
  if (b.size() < 8 || (b[0] == 'I' ? b[2] : b[3]) != 42)
    return true; // BigTIFF: left to libtiff
  const bool le = b[0] == 'I';
  auto u16 = [&](size_t o) { return le ? le16(&b[o]) : be16(&b[o]); };
  auto u32 = [&](size_t o) { return le ? le32(&b[o]) : be32(&b[o]); };
  if (ifd + 2 > b.size())
    return false;
  const uint32_t count = u16(ifd);
  if (ifd + 2 + uint64_t(count) * 12 > b.size())
    return false;
  // Bytes per value, indexed by the field's type number.
  static const uint8_t typeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + size_t(12) * i;
    const uint16_t type = u16(e + 2);
    if (type == 0 || type >= sizeof typeSize)
      continue; // unknown types are skipped by libtiff too
    const uint64_t size = uint64_t(u32(e + 4)) * typeSize[type];
    // Up to 4 bytes of values are stored in the entry itself; larger ones lie at the offset in e +
    // 8. A colour map of 768 SHORTs takes 1536 bytes, so at offset 1000 it needs a file of at
    // least 2536.
    if (size > 4 && uint64_t(u32(e + 8)) + size > b.size())
      return false;
  }
  return true;
}

// Converts a resolution to whole pixels per metre, with 0 for unknown: 72 per inch gives 2834.6,
// rounded to 2835. The negated test also catches NaN, and the upper limit keeps the result inside
// int32_t (1e7 per centimetre becomes 1e9).
int32_t toPpm(float res, uint16_t unit) {
  if (!(res > 0) || res > 1e7f)
    return 0;
  if (unit == RESUNIT_INCH)
    return static_cast<int32_t>(res * 39.3701f + 0.5f);
  if (unit == RESUNIT_CENTIMETER)
    return static_cast<int32_t>(res * 100.0f + 0.5f);
  return 0;
}

// Any layout libtiff knows, through its RGBA interface, as 24 bits.
int readAsRgba(TIFF *t, uint32_t w, uint32_t h, Dib &d) {
  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(t, emsg)) {
    trail("tiff", std::string("unsupported layout: ") + emsg);
    return kUnsupported;
  }
  std::optional<Dib> made = Dib::make(static_cast<int32_t>(w), static_cast<int32_t>(h), 24);
  if (!made)
    return kTooLarge;
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // The final 1 makes libtiff stop at the first error, so damaged data gives kBadData and not a
  // partly filled picture.
  if (!TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
    return kBadData;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t *src = raster.data() + static_cast<size_t>(y) * w;
    uint8_t *dst = made->rowTop(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < w; ++x) {
      // The raster packs each pixel into one 32-bit value; the picture wants blue, green, red
      // bytes. Alpha is dropped.
      dst[3 * x] = static_cast<uint8_t>(TIFFGetB(src[x]));
      dst[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(src[x]));
      dst[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(src[x]));
    }
  }
  d = std::move(*made);
  return kOk;
}

enum class Layout { Bilevel, Indexed2, Indexed, Rgb, Other };

// Whether a page of the declared size can come from a file of `fileBytes`
// bytes, by the most any of the common compressions can expand: refused
// before anything is allocated, so a small damaged file cannot ask for a
// huge picture.
bool fitsFile(uint16_t compression, uint32_t w, uint32_t h, uint16_t bps, uint16_t spp,
              uint64_t fileBytes) {
  // Rows are padded to whole bytes: 100 pixels of 1 bit take 13 bytes.
  const uint64_t rowBytes = (static_cast<uint64_t>(w) * bps * spp + 7) / 8;
  const uint64_t raw = rowBytes * h;
  switch (compression) {
  case COMPRESSION_NONE: return raw <= fileBytes;
  case COMPRESSION_PACKBITS: return raw <= fileBytes * 64;
  case COMPRESSION_LZW: return raw <= fileBytes * 4096;
  case COMPRESSION_ADOBE_DEFLATE:
  case COMPRESSION_DEFLATE: return raw <= fileBytes * 1032;
  case COMPRESSION_CCITTRLE:
  case COMPRESSION_CCITTRLEW:
  case COMPRESSION_CCITTFAX3:
  // The usual size ratio does not work here, as a fax row can shrink to a single bit whatever its
  // width. Only the height is bounded: 100 bytes allow at most 800 rows.
  case COMPRESSION_CCITTFAX4: return h <= fileBytes * 8; // at least one bit a row
  // Other compressions have no bound here and pass.
  default: return true;
  }
}

// Opens the file anew for each call, checks the page's tags, then decodes it by strips or through
// readAsRgba. out is assigned only at the end, so a failure leaves the caller's picture untouched.
int readPage(std::span<const uint8_t> bytes, int page, Dib &out) {
  MemStream s;
  s.readData = bytes.data();
  s.size = bytes.size();
  TiffPtr tp = openStream(s, "r");
  if (!tp)
    return kBadData;
  TIFF *t = tp.get();
  // Opening has already loaded page 0, so only later pages need a directory change.
  if (page > 0 && !TIFFSetDirectory(t, static_cast<tdir_t>(page)))
    return kNoSuchPage;
  // Must follow TIFFSetDirectory, because the offset is that of the current directory.
  if (!directoryInsideFile(bytes, TIFFCurrentDirOffset(t)))
    return kBadData;

  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, compression = 1;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h))
    return kBadData;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  // The tag has no library default, so a missing one is guessed from the sample count.
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  if (!sizeAllowed(w, h))
    return kTooLarge;
  if (!fitsFile(compression, w, h, bps, spp, bytes.size()))
    return kTooLarge;

  // Missing resolution tags leave these at 0, which toPpm turns into 0.
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);

  Layout layout = Layout::Other;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  // The strip path needs untiled data with a pixel's samples side by side. Tiles, separate planes,
  // 16-bit samples and other colour models stay Layout::Other and go through readAsRgba.
  if (!TIFFIsTiled(t) && (spp == 1 || planar == PLANARCONFIG_CONTIG)) {
    if (spp == 1 && bps == 1 && (grey || photometric == PHOTOMETRIC_PALETTE))
      layout = Layout::Bilevel;
    else if (spp == 1 && bps == 2 && (grey || photometric == PHOTOMETRIC_PALETTE))
      layout = Layout::Indexed2;
    else if (spp == 1 && (bps == 4 || bps == 8) && (grey || photometric == PHOTOMETRIC_PALETTE))
      layout = Layout::Indexed;
    else if (photometric == PHOTOMETRIC_RGB && bps == 8 && (spp == 3 || spp == 4))
      layout = Layout::Rgb;
  }
  Dib d;
  int r = kOk;
  if (layout == Layout::Other) {
    r = readAsRgba(t, w, h, d);
  } else {
    // 2-bit pixels are widened to 4 bits per pixel in the picture; the other indexed layouts keep
    // their depth.
    const uint16_t bits = layout == Layout::Bilevel ? 1
                          : layout == Layout::Indexed2 ? 4
                          : layout == Layout::Rgb      ? 24
                                                       : bps;
    const tmsize_t lineBytes = TIFFScanlineSize(t);
    const uint64_t wantLine = (static_cast<uint64_t>(w) * bps * spp + 7) / 8;
    // The copies below use lineBytes while the picture was sized from w, so both must agree or a
    // row could be overrun.
    if (lineBytes <= 0 || static_cast<uint64_t>(lineBytes) != wantLine)
      return kBadData;
    uint32_t rowsPerStrip = h;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // The tag's default is the largest 32-bit number, meaning one strip for the whole picture.
    // Clamping to h also keeps the strip buffer no larger than the picture needs.
    if (rowsPerStrip == 0 || rowsPerStrip > h)
      rowsPerStrip = h;
    const tstrip_t strips = TIFFNumberOfStrips(t);
    // Too few strips to cover the height would make the loop below ask for strips that do not
    // exist.
    if (static_cast<uint64_t>(strips) * rowsPerStrip < h)
      return kBadData;
    std::optional<Dib> made = Dib::make(static_cast<int32_t>(w), static_cast<int32_t>(h), bits);
    if (!made)
      return kTooLarge;
    const int levels = 1 << bps;
    made->palette.resize(static_cast<size_t>(levels));
    if (photometric == PHOTOMETRIC_PALETTE) {
      uint16_t *rm = nullptr, *gm = nullptr, *bm = nullptr;
      if (!TIFFGetField(t, TIFFTAG_COLORMAP, &rm, &gm, &bm))
        return kBadData;
      // Some writers store 8-bit values in the 16-bit colour map.
      bool eight = true;
      for (int i = 0; i < levels; ++i)
        if (rm[i] > 255 || gm[i] > 255 || bm[i] > 255)
          eight = false;
      // Full 16-bit entries keep their high byte: 0x8000 becomes 128. One entry above 255 is
      // enough to mark the whole map as 16-bit.
      const int shift = eight ? 0 : 8;
      for (int i = 0; i < levels; ++i)
        made->palette[i] = Rgb{uint8_t(rm[i] >> shift), uint8_t(gm[i] >> shift), uint8_t(bm[i] >> shift)};
    } else if (bits == 24) {
      made->palette.clear();
    } else {
      for (int i = 0; i < levels; ++i) {
        // Spreads the levels evenly over 0 to 255: 2 bits give 0, 85, 170, 255, and 4 bits give
        // multiples of 17. For MINISWHITE the palette is reversed and the pixel data stays as it
        // is.
        uint8_t v = static_cast<uint8_t>(i * 255 / (levels - 1));
        if (photometric == PHOTOMETRIC_MINISWHITE)
          v = static_cast<uint8_t>(255 - v);
        made->palette[i] = Rgb{v, v, v};
      }
    }
    std::vector<uint8_t> strip(static_cast<size_t>(lineBytes) * rowsPerStrip);
    uint32_t y = 0;
    for (tstrip_t si = 0; y < h; ++si) {
      // The last strip may be shorter: 100 rows in strips of 32 are read as 32, 32, 32 and 4.
      const uint32_t rows = std::min(rowsPerStrip, h - y);
      const tmsize_t want = lineBytes * static_cast<tmsize_t>(rows);
      if (TIFFReadEncodedStrip(t, si, strip.data(), want) != want)
        return kBadData; // damaged or truncated strip: no partial picture
      for (uint32_t k = 0; k < rows; ++k, ++y) {
        const uint8_t *src = strip.data() + static_cast<size_t>(lineBytes) * k;
        uint8_t *dst = made->rowTop(static_cast<int32_t>(y));
        switch (layout) {
        case Layout::Bilevel:
        case Layout::Indexed:
          std::memcpy(dst, src, static_cast<size_t>(lineBytes));
          break;
        case Layout::Indexed2:
          for (uint32_t x = 0; x < w; ++x) {
            // Pixels are packed from the high bits down: 0x1B holds 0, 1, 2, 3 and becomes the
            // bytes 0x01 and 0x23. Even pixels overwrite the byte and odd ones add to it, so x
            // must run upwards.
            uint8_t v = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
            dst[x >> 1] = (x & 1) ? uint8_t(dst[x >> 1] | v) : uint8_t(v << 4);
          }
          break;
        case Layout::Rgb:
          for (uint32_t x = 0; x < w; ++x) {
            // Steps by spp, so a fourth sample is skipped.
            const uint8_t *p = src + static_cast<size_t>(x) * spp;
            dst[3 * x] = p[2];
            dst[3 * x + 1] = p[1];
            dst[3 * x + 2] = p[0];
          }
          break;
        case Layout::Other:
          break;
        }
      }
    }
    d = std::move(*made);
  }
  if (r < 0)
    return r;
  d.xPelsPerMeter = toPpm(xres, unit);
  d.yPelsPerMeter = toPpm(yres, unit);
  out = std::move(d);
  return kOk;
}

// Each successful read moves to the next directory; opening has already read the first, hence the
// start at 1. No pixels are decoded.
int countPages(std::span<const uint8_t> bytes) {
  MemStream s;
  s.readData = bytes.data();
  s.size = bytes.size();
  TiffPtr tp = openStream(s, "r");
  if (!tp)
    return kBadData;
  // Walk the chain (libtiff stops at loops); a page count fits 16 bits.
  int n = 1;
  while (n < 32767 && TIFFReadDirectory(tp.get()))
    ++n;
  return n;
}

// ---- writing ----------------------------------------------------------------

uint16_t compressionOf(int format) {
  // The inverse of the mapping in tiffFormatOf, so a written file is recognised under the format
  // code it was written with.
  switch (format) {
  case 7: return COMPRESSION_CCITTRLE;
  case 8: return COMPRESSION_CCITTFAX3;
  case 9: return COMPRESSION_LZW;
  case 10: return COMPRESSION_CCITTFAX4;
  default: return COMPRESSION_NONE;
  }
}

bool isBlack(const Rgb &c) { return c.r == 0 && c.g == 0 && c.b == 0; }
bool isWhite(const Rgb &c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// Turns an exception from the row source into an ordinary failure, which writePage reports as
// kBadData.
bool fetchRow(const RowSource &src, int32_t y, uint8_t *dst) {
  try {
    return src.row(y, dst);
  } catch (...) {
    return false;
  }
}

// Adds one page to an open file: tags first, then rows from the top, then the directory. The tags
// must precede the first scanline because libtiff sets up its encoder and strips from them.
int writePage(TIFF *t, const RowSource &src, int format) {
  const uint16_t compression = compressionOf(format);
  const bool fax = compression != COMPRESSION_NONE && compression != COMPRESSION_LZW;
  if (fax && src.bits != 1)
    return kBadDepth;
  const size_t colors = src.bits == 24 ? 0 : size_t(1) << src.bits;
  std::vector<Rgb> pal(src.palette.begin(), src.palette.end());
  // Pads a short palette with default colours and cuts a long one, so that pal[0] and pal[1] exist
  // at 1 bit and the colour map has exactly the length libtiff reads.
  pal.resize(colors);

  uint16_t photometric = PHOTOMETRIC_RGB;
  if (src.bits == 1) {
    if (isBlack(pal[0]) && isWhite(pal[1]))
      photometric = PHOTOMETRIC_MINISBLACK;
    else if (isWhite(pal[0]) && isBlack(pal[1]))
      photometric = PHOTOMETRIC_MINISWHITE;
    else if (fax) {
      // Fax pages are black and white: index 0 is the darker colour unless
      // the lighter one comes first.
      auto luma = [](const Rgb &c) { return 299 * c.r + 587 * c.g + 114 * c.b; };
      // Only the meaning of 0 and 1 is chosen here; the row bits are written unchanged. Red
      // (76245) before yellow (225930) gives MINISBLACK, so red prints black.
      photometric = luma(pal[0]) <= luma(pal[1]) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
    } else
      photometric = PHOTOMETRIC_PALETTE;
  } else if (src.bits != 24) {
    // A palette equal to the even grey ramp that readPage builds needs no colour map and is stored
    // as plain grey.
    bool ramp = true;
    for (size_t i = 0; i < colors; ++i) {
      const uint8_t v = static_cast<uint8_t>(i * 255 / (colors - 1));
      if (!(pal[i] == Rgb{v, v, v}))
        ramp = false;
    }
    photometric = ramp ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
  }

  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(src.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(src.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(src.bits == 24 ? 8 : src.bits));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(src.bits == 24 ? 3 : 1));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Horizontal differencing works on the 8-bit samples of neighbouring pixels and usually helps
  // LZW on colour pictures.
  if (compression == COMPRESSION_LZW && src.bits == 24)
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // Zero options select one-dimensional coding.
  if (compression == COMPRESSION_CCITTFAX3)
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0u);
  // Fax pages go into a single strip; other pages use libtiff's default strip size.
  if (fax)
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(src.height));
  else
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  if (src.xPelsPerMeter > 0 && src.yPelsPerMeter > 0) {
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    // 2835 per metre is stored as 28.35 per centimetre, and toPpm rounds it back to 2835.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, src.xPelsPerMeter / 100.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, src.yPelsPerMeter / 100.0f);
  }
  std::vector<uint16_t> rm, gm, bm;
  if (photometric == PHOTOMETRIC_PALETTE) {
    for (const Rgb &c : pal) {
      // Multiplying by 257 maps 0..255 exactly onto 0..65535. Any non-zero component becomes at
      // least 257, so readPage takes the map as 16-bit and its shift returns the original value.
      rm.push_back(uint16_t(c.r * 257));
      gm.push_back(uint16_t(c.g * 257));
      bm.push_back(uint16_t(c.b * 257));
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, rm.data(), gm.data(), bm.data());
  }
  std::vector<uint8_t> row(src.stride());
  std::vector<uint8_t> line(static_cast<size_t>(src.width) * 3);
  for (int32_t y = 0; y < src.height; ++y) {
    if (!fetchRow(src, y, row.data()))
      return kBadData;
    uint8_t *out = row.data();
    if (src.bits == 24) {
      for (int32_t x = 0; x < src.width; ++x) {
        // Sources deliver blue first, TIFF stores red first.
        line[3 * x] = row[3 * x + 2];
        line[3 * x + 1] = row[3 * x + 1];
        line[3 * x + 2] = row[3 * x];
      }
      out = line.data();
    }
    if (TIFFWriteScanline(t, out, static_cast<uint32_t>(y), 0) < 0)
      return kBadData;
  }
  // Finishes this page and leaves the handle ready for the tags of the next one.
  if (!TIFFWriteDirectory(t))
    return kBadData;
  return kOk;
}

} // namespace

// Writes into a local buffer and moves it to out only after everything succeeded. The buffer and
// stream are declared before tp, so on an early return the handle closes while both still exist.
int writeTiffPages(std::span<const RowSource> pages, int format, std::vector<uint8_t> &out) {
  if (pages.empty())
    return kBadHandle;
  std::vector<uint8_t> bytes;
  MemStream s;
  s.out = &bytes;
  TiffPtr tp = openStream(s, "w");
  if (!tp)
    return kOutOfMemory;
  for (const RowSource &p : pages) {
    int r = writePage(tp.get(), p, format);
    if (r < 0)
      return r;
  }
  tp.reset(); // flushes
  // Must come after the reset, since closing can still write and run out of memory.
  if (s.failed)
    return kOutOfMemory;
  out = std::move(bytes);
  return kOk;
}

namespace {

int writeOne(int format, const RowSource &src, std::vector<uint8_t> &out) {
  return writeTiffPages(std::span<const RowSource>(&src, 1), format, out);
}

// tiffFormatOf returns a single code, so at most one of these five tests accepts a given file.
bool sniff0(std::span<const uint8_t> b) { return tiffFormatOf(b) == 0; }
bool sniff7(std::span<const uint8_t> b) { return tiffFormatOf(b) == 7; }
bool sniff8(std::span<const uint8_t> b) { return tiffFormatOf(b) == 8; }
bool sniff9(std::span<const uint8_t> b) { return tiffFormatOf(b) == 9; }
bool sniff10(std::span<const uint8_t> b) { return tiffFormatOf(b) == 10; }

int write0(const RowSource &s, const WriteOptions &, std::vector<uint8_t> &o) { return writeOne(0, s, o); }
int write7(const RowSource &s, const WriteOptions &, std::vector<uint8_t> &o) { return writeOne(7, s, o); }
int write8(const RowSource &s, const WriteOptions &, std::vector<uint8_t> &o) { return writeOne(8, s, o); }
int write9(const RowSource &s, const WriteOptions &, std::vector<uint8_t> &o) { return writeOne(9, s, o); }
int write10(const RowSource &s, const WriteOptions &, std::vector<uint8_t> &o) { return writeOne(10, s, o); }

// The five codecs differ in code, name, test and writer; page counting and reading are shared, as
// libtiff picks the decoder from the file's tag.
const Codec kTiff0{0, "TIFF (uncompressed)", sniff0, countPages, readPage, write0};
const Codec kTiff7{7, "TIFF (Huffman)", sniff7, countPages, readPage, write7};
const Codec kTiff8{8, "TIFF (Group III FAX)", sniff8, countPages, readPage, write8};
const Codec kTiff9{9, "TIFF (LZW)", sniff9, countPages, readPage, write9};
const Codec kTiff10{10, "TIFF (Group IV FAX)", sniff10, countPages, readPage, write10};
ZEVIMG_REGISTER_CODEC(kTiff0);
ZEVIMG_REGISTER_CODEC(kTiff7);
ZEVIMG_REGISTER_CODEC(kTiff8);
ZEVIMG_REGISTER_CODEC(kTiff9);
ZEVIMG_REGISTER_CODEC(kTiff10);

} // namespace
} // namespace zevimg
