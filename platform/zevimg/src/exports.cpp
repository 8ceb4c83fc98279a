// The library's C exports: thin wrappers that turn handles and paths into
// calls of the internal services and every failure into a negative code.
#include <zevimg/zevimg.h>

#include "box_reduce.h"
#include "codec.h"
#include "handles.h"
#include "formats/own/own_common.h"
#include "formats/tiff.h"
#include "library.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <sys/stat.h>

using namespace zevimg;

namespace {

// The JPEG factor of the next write; each library copy has its own.
std::atomic<int> gJpegFactor{3};

// Encodes the rows of `src` in `format` with the JPEG quality of the current
// factor (quality = 100 - factor, at least 1).
int encodeWithFactor(const RowSource &src, int format, std::vector<uint8_t> &bytes) {
  WriteOptions opt;
  // The default factor 3 gives quality 97. Factor 100 would give 0, below the codec range of 1 to
  // 100, so it is raised to 1.
  opt.jpegQuality = std::max(1, 100 - gJpegFactor.load());
  return encodeRows(src, format, opt, bytes);
}

// The picture is passed on as an rvalue, so callers must not use theirs afterwards.
int16_t store(Dib &&picture) { return storePicture(std::move(picture)); }

// Decodes page `page` (0-based) and stores the result. A negative code from the decoder is
// returned in place of a handle, so callers tell the two apart by the sign.
int16_t loadFromBytes(const std::vector<uint8_t> &bytes, int page) {
  Dib d;
  int r = decodeBytes(bytes, page, d);
  if (r < 0)
    return static_cast<int16_t>(r);
  return store(std::move(d));
}

// Runs the body of an export and turns exceptions into return values, since none may cross the C
// boundary. Running out of memory gives `onMemory`, which each caller picks to suit its return
// type; anything else thrown gives kBadData. The handler for bad_alloc has to come first, because
// the catch-all would take it too.
template <class F> auto guarded(F &&f, decltype(f()) onMemory) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return onMemory;
  } catch (...) {
    return static_cast<decltype(f())>(kBadData);
  }
}

// Page `page` read from a descriptor: a plain bitmap file's rows go straight
// into the picture; anything else is read whole and handed to `fromBytes`.
template <class FromBytes>
int16_t loadFromFd(int fd, int page, FromBytes fromBytes) {
  return guarded(
      [&]() -> int16_t {
        // The shortcut serves page 0 alone. Any result other than kOk is dropped and the general
        // path below decides, so the error a caller sees comes from there and not from this
        // attempt.
        if (Dib d; page == 0 && decodePlainBitmapFd(fd, d) == kOk)
          return store(std::move(d));
        std::vector<uint8_t> bytes;
        int r = readFdBytes(fd, bytes);
        if (r < 0)
          return static_cast<int16_t>(r);
        // The buffer is moved because `fromBytes` takes it by value: the deferred loader passes it
        // on, and a copy would double the memory for a large file.
        return fromBytes(std::move(bytes));
      },
      int16_t(kOutOfMemory));
}

// How much of a file decides its format: the start, except for a TIFF file
// whose first directory (with the compression tag) lies beyond it.
constexpr size_t kPrefixBytes = 64 * 1024;

// The first kPrefixBytes of the file at `path` and the file's whole length.
int readPrefix(const char *path, std::vector<uint8_t> &bytes, uint64_t &length) {
  const int r = readFileBytes(path, bytes, kPrefixBytes);
  if (r < 0)
    return r;
  struct stat st{};
  // When the path is not a regular file or stat fails, the length starts at 0. The next line then
  // raises it to the number of bytes read, so the reported length is never smaller than the
  // prefix.
  length = ::stat(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  length = std::max<uint64_t>(length, bytes.size());
  return r;
}

// Works from the start of the file where that is enough. A null path, a failed read and running
// out of memory all give kNotAPicture, so callers cannot tell these from a file of another kind.
int identifyFile(const char *path, bool libraryCodes) {
  if (!path)
    return kNotAPicture;
  return guarded(
      [&] {
        std::vector<uint8_t> bytes;
        uint64_t length = 0;
        if (readPrefix(path, bytes, length) < 0)
          return kNotAPicture;
        // A full prefix means the file may go on beyond it; with fewer bytes the prefix already is
        // the whole file. Only in the first case can a TIFF directory lie out of reach and make
        // the second, complete read necessary.
        if (bytes.size() == kPrefixBytes && tiffNeedsWholeFile(bytes)) {
          if (readFileBytes(path, bytes) < 0)
            return kNotAPicture;
          return identifyBytes(bytes, libraryCodes);
        }
        // The real length goes along because bytes.size() stops at 65536 for longer files.
        return identifyPrefix(bytes, length, libraryCodes);
      },
      kNotAPicture);
}

} // namespace

extern "C" {

int zevimg_identify(const char *path) { return identifyFile(path, false); }

// Any non-zero `library_codes` counts as true.
int zevimg_identify_file(const char *path, int library_codes) { return identifyFile(path, library_codes != 0); }

int zevimg_identify_memory(const void *bytes, size_t size, int library_codes) {
  if (!bytes)
    return kNotAPicture;
  return identifyBytes({static_cast<const uint8_t *>(bytes), size}, library_codes != 0);
}

// Pages count from 0, so this loads the first one.
int16_t zevimg_load(const char *path) { return zevimg_load_page(path, 0); }

int16_t zevimg_load_page(const char *path, int page) {
  if (!path)
    return kBadHandle;
  return guarded(
      [&]() -> int16_t {
        // A file that is no picture is refused from its start, without
        // reading all of it (a large video or document, say).
        std::vector<uint8_t> bytes;
        uint64_t length = 0;
        int r = readPrefix(path, bytes, length);
        if (r < 0)
          return static_cast<int16_t>(r);
        // A file of 20000 bytes is complete after the first read and goes straight to decoding.
        // One of 200000 bytes stops at 65536, is checked for being a picture at all, and is then
        // read again in full into the same buffer.
        if (bytes.size() == kPrefixBytes) {
          if (identifyPrefix(bytes, length, true) == kNotAPicture)
            return kBadFormat;
          // The code found from the prefix is not passed on; decoding gets the complete bytes and
          // the page number alone.
          r = readFileBytes(path, bytes);
          if (r < 0)
            return static_cast<int16_t>(r);
        }
        return loadFromBytes(bytes, page);
      },
      int16_t(kOutOfMemory));
}


// The whole-file path decodes at once, before this returns. The deferred variant below shares the
// plain bitmap shortcut, so for such a file `preview_size` and `work` go unused and the picture is
// stored complete.
int16_t zevimg_load_page_fd(int fd, int page) {
  return loadFromFd(fd, page,
                    [&](std::vector<uint8_t> bytes) { return loadFromBytes(bytes, page); });
}

int16_t zevimg_load_page_fd_deferred(int fd, int page, ZevImgPreviewSize preview_size,
                                     void *work) {
  return loadFromFd(fd, page, [&](std::vector<uint8_t> bytes) {
    return loadDeferred(std::move(bytes), page, preview_size, work);
  });
}

int zevimg_page_count(const char *path) {
  if (!path)
    return kBadHandle;
  return guarded(
      [&]() -> int {
        // The whole file is read, not just the prefix, before the pages are counted.
        std::vector<uint8_t> bytes;
        int r = readFileBytes(path, bytes);
        if (r < 0)
          return r;
        return pageCountBytes(bytes);
      },
      int(kOutOfMemory));
}

int16_t zevimg_load_memory(const void *bytes, size_t size) {
  if (!bytes)
    return kBadHandle;
  return guarded(
      [&]() -> int16_t {
        Dib d;
        int r = decodeBytes({static_cast<const uint8_t *>(bytes), size}, 0, d);
        if (r < 0)
          return static_cast<int16_t>(r);
        return store(std::move(d));
      },
      int16_t(kOutOfMemory));
}

int16_t zevimg_load_memory_scaled(const void *bytes, size_t size, int32_t min_width,
                                  int32_t min_height) {
  if (!bytes)
    return kBadHandle;
  return guarded(
      [&]() -> int16_t {
        Dib d;
        int r = decodeBytesScaled({static_cast<const uint8_t *>(bytes), size}, min_width,
                                  min_height, d);
        if (r < 0)
          return static_cast<int16_t>(r);
        return store(std::move(d));
      },
      int16_t(kOutOfMemory));
}

int16_t zevimg_load_scaled(const char *path, int32_t min_width, int32_t min_height) {
  if (!path)
    return kBadHandle;
  return guarded(
      [&]() -> int16_t {
        std::vector<uint8_t> bytes;
        int r = readFileBytes(path, bytes);
        if (r < 0)
          return static_cast<int16_t>(r);
        // The inner call has its own guard; the outer one is needed for the file read and its
        // buffer.
        return zevimg_load_memory_scaled(bytes.data(), bytes.size(), min_width, min_height);
      },
      int16_t(kOutOfMemory));
}

int16_t zevimg_from_packed(const void *dib, size_t size) {
  if (!dib)
    return kBadHandle;
  return guarded(
      [&]() -> int16_t {
        // The bytes are copied into a new picture, so the caller keeps its block. Every refusal by
        // fromPacked, an oversized picture included, is reported as kBadData.
        std::optional<Dib> d = Dib::fromPacked({static_cast<const uint8_t *>(dib), size});
        if (!d)
          return kBadData;
        return store(std::move(*d));
      },
      int16_t(kOutOfMemory));
}

// Makes a picture from the caller's rows, given top row first and `stride` bytes apart. Bad
// arguments are refused before anything is allocated. `palette` and `colors` matter at 8 bits and
// below; a count of 0 is allowed and leaves the palette empty, which reads as black.
int16_t zevimg_from_pixels(int32_t width, int32_t height, int bits, const void *pixels,
                           size_t stride, const ZevImgColor *palette, int colors) {
  if (!pixels || !(bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32))
    return kBadHandle;
  if (!sizeAllowed(width, height))
    return kTooLarge;
  // The bytes a row really uses, without padding: 10 pixels at 1 bit need (10 + 7) / 8 = 2. A
  // smaller stride would make rows overlap.
  const size_t minStride = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
  if (stride < minStride)
    return kBadHandle;
  if (bits <= 8 && (colors < 0 || colors > (1 << bits) || (colors > 0 && !palette)))
    return kBadHandle;
  return guarded(
      [&]() -> int16_t {
        std::optional<Dib> made = Dib::make(width, height, bits == 32 ? 24 : uint16_t(bits));
        if (!made)
          return kTooLarge;
        Dib &d = *made;
        if (bits <= 8) {
          d.palette.resize(static_cast<size_t>(colors));
          for (int i = 0; i < colors; ++i)
            d.palette[i] = Rgb{palette[i].red, palette[i].green, palette[i].blue};
        }
        const auto *src = static_cast<const uint8_t *>(pixels);
        for (int32_t y = 0; y < height; ++y) {
          const uint8_t *in = src + stride * static_cast<size_t>(y);
          // rowTop does the flip from the caller's top-down order to the bottom-up storage.
          uint8_t *out = d.rowTop(y);
          if (bits == 32) {
            for (int32_t x = 0; x < width; ++x) {
              // The first three bytes are kept in their order, B, G, R, and the fourth is dropped.
              out[3 * x] = in[4 * x];
              out[3 * x + 1] = in[4 * x + 1];
              out[3 * x + 2] = in[4 * x + 2];
            }
          } else {
            // Copies just the used bytes, as the two strides may differ. The padding of the stored
            // row keeps the zeros it got from make.
            std::memcpy(out, in, minStride);
          }
        }
        return store(std::move(d));
      },
      int16_t(kOutOfMemory));
}

int zevimg_save(int16_t handle, const char *path, int format) {
  if (!path)
    return kBadHandle;
  const Dib *d = findPicture(handle);
  if (!d)
    return kBadHandle;
  return guarded(
      [&]() -> int {
        int fmt = format == ZEVIMG_BY_EXTENSION ? formatForPath(path, d->bits) : format;
        if (fmt < 0)
          return kBadFormat;
        std::vector<uint8_t> bytes;
        // Encoding finishes in memory before the path is touched, so a failure here leaves an
        // existing file as it was.
        if (int r = encodeWithFactor(rowsOf(*d), fmt, bytes); r < 0)
          return r;
        return writeFileAtomic(path, bytes);
      },
      int(kOutOfMemory));
}

int zevimg_save_fd(int16_t handle, int fd, int format) {
  // A descriptor has no extension to choose a format by, so negative format values are refused.
  if (fd < 0 || format < 0)
    return kBadHandle;
  const Dib *d = findPicture(handle);
  if (!d)
    return kBadHandle;
  return guarded(
      [&]() -> int {
        // The row size is checked too, since the pixels are written as they stand, with no encoder
        // between them and the file.
        if (format == ZEVIMG_DIB && d->bits == 24 && d->palette.empty() && sizeAllowed(d->width, d->height) &&
            d->pixels.size() == d->stride() * static_cast<size_t>(d->height)) {
          // A plain true-colour bitmap file is its headers and the
          // picture's rows as held: written straight from the picture,
          // without a copy.
          std::vector<uint8_t> headers;
          if (int r = own::plainBitmapHeaders(*d, headers); r < 0)
            return r;
          // The spans only refer to the two buffers, which must stay alive until the write
          // returns. Their order is the order in the file.
          const std::span<const uint8_t> pieces[] = {headers, d->pixels};
          return writeFdPieces(fd, pieces);
        }
        std::vector<uint8_t> bytes;
        if (int r = encodeWithFactor(rowsOf(*d), format, bytes); r < 0)
          return r;
        return writeFdBytes(fd, bytes);
      },
      int(kOutOfMemory));
}

int zevimg_set_jpeg_factor(int factor) {
  // Returns the previous factor, so a caller can put it back later. The value stays in force for
  // all following writes until it is set again.
  return gJpegFactor.exchange(std::clamp(factor, 0, 100));
}

// Encodes a picture whose rows come from a callback, described by a bitmap header in memory. No
// size is passed for `header`, so the caller must supply the full header and, up to 8 bits, the
// colour table right behind it.
int zevimg_write_rows(int fd, const void *header, int format, ZevImgRowProc rows, void *work) {
  if (!header || !rows || fd < 0)
    return kBadHandle;
  return guarded(
      [&]() -> int {
        const auto *h = static_cast<const uint8_t *>(header);
        // Fields are copied out with memcpy because the header may lie at any address, aligned or
        // not.
        auto rd32 = [&](size_t off) {
          uint32_t v;
          std::memcpy(&v, h + off, 4);
          return v;
        };
        uint16_t bits;
        std::memcpy(&bits, h + 14, 2);
        const uint32_t size = rd32(0);
        const int32_t width = static_cast<int32_t>(rd32(4));
        int32_t height = static_cast<int32_t>(rd32(8));
        if (size < 40 || rd32(16) != 0)
          return kUnsupported;
        // The sign is dropped and the callback is still asked by row number from the top.
        // INT32_MIN has no positive counterpart, so it goes unchanged into the size check.
        if (height < 0 && height != INT32_MIN)
          height = -height;
        if (!(bits == 1 || bits == 4 || bits == 8 || bits == 24))
          return kBadDepth;
        if (!sizeAllowed(width, height))
          return kTooLarge;
        std::vector<Rgb> palette;
        if (bits <= 8) {
          uint32_t colors = rd32(32);
          // Zero stands for a full table, and too large a count is cut to it: at 4 bits both 0 and
          // 300 give 16 entries.
          if (colors == 0 || colors > (1u << bits))
            colors = 1u << bits;
          const uint8_t *table = h + size;
          for (uint32_t i = 0; i < colors; ++i)
            palette.push_back(Rgb{table[4 * i + 2], table[4 * i + 1], table[4 * i]});
        }
        RowSource src;
        src.width = width;
        src.height = height;
        src.bits = bits;
        // This is a view of the local vector, which has to outlive the encoding below.
        src.palette = palette;
        src.xPelsPerMeter = static_cast<int32_t>(rd32(24));
        src.yPelsPerMeter = static_cast<int32_t>(rd32(28));
        const uint32_t stride = static_cast<uint32_t>(src.stride());
        src.row = [&](int32_t y, uint8_t *dst) {
          rows(work, dst, y, stride);
          return true;
        };
        std::vector<uint8_t> bytes;
        if (int r = encodeWithFactor(src, format, bytes); r < 0)
          return r;
        return writeFdBytes(fd, bytes);
      },
      int(kOutOfMemory));
}

// Returns the packed picture in a new memory block, or 0 on failure. The block is handed over
// unlocked and is the caller's from then on. The size and depth are written after everything has
// succeeded, so on failure the outputs keep their old values; each of them may be null.
ZevMem zevimg_info(int16_t handle, int32_t *width, int32_t *height, int32_t *bits) {
  const Dib *d = findPicture(handle);
  if (!d)
    return 0;
  try {
    std::vector<uint8_t> packed = d->packed();
    ZevMem block = zev_mem_alloc(packed.size());
    if (!block)
      return 0;
    void *p = zev_mem_lock(block);
    if (!p) {
      // Without this the block would leak, as the caller gets 0 and has no handle to free.
      zev_mem_free(block);
      return 0;
    }
    std::memcpy(p, packed.data(), packed.size());
    zev_mem_unlock(block);
    if (width)
      *width = d->width;
    if (height)
      *height = d->height;
    if (bits)
      *bits = d->bits;
    return block;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

int zevimg_header_size(int16_t handle) {
  const Dib *d = findHeader(handle);
  if (!d)
    return kBadHandle;
  // Matches what packed() puts before the rows: 40 + 4 * 256 = 1064 bytes at 8 bits, 48 at 1 bit,
  // and 40 at 24 bits, which has no table.
  return static_cast<int>(kInfoHeaderSize + (d->bits <= 8 ? 4u << d->bits : 0u));
}

int zevimg_header(int16_t handle, void *buffer, size_t size) {
  const Dib *d = findHeader(handle);
  if (!d || !buffer)
    return kBadHandle;
  const int need = zevimg_header_size(handle);
  // A larger buffer is fine: `need` bytes are written and the rest is left alone.
  if (size < static_cast<size_t>(need))
    return kBadHandle;
  // The packed form starts with exactly this header and colour table; build
  // it from a picture without rows to avoid copying the pixels.
  Dib shell;
  shell.width = d->width;
  shell.height = d->height;
  shell.bits = d->bits;
  shell.palette = d->palette;
  shell.xPelsPerMeter = d->xPelsPerMeter;
  shell.yPelsPerMeter = d->yPelsPerMeter;
  std::vector<uint8_t> head = shell.packed();
  // The size field describes the real rows.
  const uint32_t imageSize = static_cast<uint32_t>(d->stride() * static_cast<size_t>(d->height));
  std::memcpy(head.data() + 20, &imageSize, 4);
  std::memcpy(buffer, head.data(), static_cast<size_t>(need));
  return need;
}

int zevimg_delete(int16_t handle) { return releasePicture(handle); }
int zevimg_picture_count(void) { return static_cast<int>(pictureCount()); }

int zevimg_render_argb(int16_t handle, int32_t width, int32_t height, uint32_t *argb,
                       size_t stride) {
  // `stride` is in bytes and may exceed the 4 bytes per pixel a row needs.
  if (!argb || width <= 0 || height <= 0 || stride < static_cast<size_t>(width) * 4)
    return kBadHandle;
  const Dib *d = findForDrawing(handle, width, height);
  if (!d)
    return kBadHandle;
  return guarded(
      [&]() -> int {
        // At the picture's own size the rows are converted straight into
        // the caller's buffer.
        if (d->width == width && d->height == height) {
          // bgrRow looks colours up without a range check, so it needs the padded palette. In a
          // 4-bit picture with 10 entries, index 12 would otherwise read past the end.
          const std::vector<Rgb> palette = fullPalette(*d);
          std::vector<uint8_t> buffer;
          for (int32_t y = 0; y < height; ++y) {
            // At 24 bits this points into the picture itself, otherwise into `buffer`, which the
            // next row overwrites.
            const uint8_t *p = bgrRow(*d, y, palette, buffer);
            auto *line = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(argb) + stride * static_cast<size_t>(y));
            for (int32_t x = 0; x < width; ++x, p += 3)
              line[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
          }
          return kOk;
        }
        // Much smaller targets first average boxes of f x f pixels, which
        // leaves at least twice the target size for the smooth scaling.
        const int32_t f = std::min(d->width / width, d->height / height) / 2;
        // From 1000 x 800 to 100 x 100 the ratios are 10 and 8, so f is 8 / 2 = 4 and the reduced
        // picture is 250 x 200. Ratios below 4 give f of 0 or 1, where the picture is converted at
        // full size.
        QImage full = f >= 2 ? boxReduced(*d, f) : asImage(*d);
        if (full.isNull())
          return kOutOfMemory;
        QImage scaled = (full.width() == width && full.height() == height)
                            ? full
                            : full.scaled(width, height, Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation);
        if (scaled.isNull())
          return kOutOfMemory;
        // Brings the result to the 0xAARRGGBB layout with opaque alpha that the direct path above
        // writes.
        scaled = scaled.convertToFormat(QImage::Format_ARGB32);
        // Copied row by row because the caller's stride may differ from the image's own.
        for (int32_t y = 0; y < height; ++y)
          std::memcpy(reinterpret_cast<uint8_t *>(argb) + stride * static_cast<size_t>(y),
                      scaled.constScanLine(y), static_cast<size_t>(width) * 4);
        return kOk;
      },
      int(kOutOfMemory));
}

} // extern "C"
