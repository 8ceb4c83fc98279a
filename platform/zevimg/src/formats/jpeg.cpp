// JPEG reading and writing with libjpeg-turbo. libjpeg reports fatal errors
// by calling error_exit, which here longjmps back to the function that set the
// jump point. Those functions hold only plain C data between setjmp and any
// libjpeg call, so no destructor is skipped; all C++ containers live in the
// callers and are handed down as raw pointers.
#include "jpeg.h"

#include "../codec.h"
#include "../handles.h"
#include "../library.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace zevimg {
namespace {

// Progressive files may carry any number of scans; past this many the file is
// taken as damaged (a few hundred scans is far beyond what encoders write).
constexpr int kMaxScans = 500;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void onErrorExit(j_common_ptr cinfo) {
  auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Warnings about damaged data (premature end, bad Huffman codes, lost
// synchronisation) would otherwise give a picture with made-up parts: they
// are fatal. Harmless notes are only recorded.
extern "C" void onEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0)
    return; // trace messages
  const int code = cinfo->err->msg_code;
  if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR ||
      code == JWRN_BOGUS_ICC)
    return;
  onErrorExit(cinfo);
}

extern "C" void onOutputMessage(j_common_ptr) {}

extern "C" void onProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
      cinfo->err->msg_code = JERR_BAD_SCAN_SCRIPT;
      std::snprintf(reinterpret_cast<ErrorManager *>(cinfo->err)->message, JMSG_LENGTH_MAX,
                    "more than %d scans", kMaxScans);
      longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 2);
    }
  }
}

void setUpErrors(ErrorManager &err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = onErrorExit;
  err.pub.emit_message = onEmitMessage;
  err.pub.output_message = onOutputMessage;
  err.message[0] = '\0';
}

// What the header says, read before any picture memory is allocated.
struct HeaderInfo {
  int32_t width;
  int32_t height;
  int components;   // output components: 1 grey, 3 BGR, 4 CMYK
  bool invertedCmyk;
  int32_t xPpm, yPpm;
};

struct Decoder {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
};

void densityToPpm(const jpeg_decompress_struct &c, int32_t &x, int32_t &y) {
  x = y = 0;
  if (c.density_unit == 1) {
    x = static_cast<int32_t>(c.X_density * 39.3701 + 0.5);
    y = static_cast<int32_t>(c.Y_density * 39.3701 + 0.5);
  } else if (c.density_unit == 2) {
    x = c.X_density * 100;
    y = c.Y_density * 100;
  }
}

// How large a reduced decode must be: at least minWidth x minHeight, or, with
// `sizeFor`, the least size it gives for the picture's full size. Both zero:
// the full size.
struct ScaleRequest {
  int32_t minWidth;
  int32_t minHeight;
  void (*sizeFor)(void *work, int32_t width, int32_t height, int32_t *minWidth, int32_t *minHeight);
  void *work;
};

// Creates the decoder and reads the header; sets the output scale. Nonzero
// return leaves the decoder created and is cleaned by the caller.
int startDecoder(Decoder *d, const uint8_t *data, size_t size, const ScaleRequest *scale,
                 HeaderInfo *info) {
  setUpErrors(d->err);
  d->cinfo.err = &d->err.pub;
  if (setjmp(d->err.jump))
    return 1;
  jpeg_create_decompress(&d->cinfo);
  d->progress.progress_monitor = onProgress;
  d->cinfo.progress = &d->progress;
  // Bound libjpeg's own buffers (whole-image coefficient buffers of
  // progressive files) by the picture limit.
  d->cinfo.mem->max_memory_to_use = static_cast<long>(pixelLimit() * 8 + (64 << 20));
  jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK)
    return 2;
  jpeg_decompress_struct &c = d->cinfo;
  info->invertedCmyk = false;
  switch (c.jpeg_color_space) {
  case JCS_GRAYSCALE:
    c.out_color_space = JCS_GRAYSCALE;
    info->components = 1;
    break;
  case JCS_CMYK:
  case JCS_YCCK:
    c.out_color_space = JCS_CMYK;
    info->components = 4;
    info->invertedCmyk = c.saw_Adobe_marker;
    break;
  default:
    c.out_color_space = JCS_EXT_BGR;
    info->components = 3;
    break;
  }
  int32_t minW = scale->minWidth, minH = scale->minHeight;
  if (scale->sizeFor) {
    minW = minH = 0;
    scale->sizeFor(scale->work, static_cast<int32_t>(c.image_width),
                   static_cast<int32_t>(c.image_height), &minW, &minH);
    minW = minW < 1 ? 1 : minW;
    minH = minH < 1 ? 1 : minH;
  }
  if (minW > 0 && minH > 0) {
    // Reduced pictures are for thumbnails: the faster upsampling and
    // smoothing choices do not show at that size.
    c.do_fancy_upsampling = FALSE;
    c.do_block_smoothing = FALSE;
    c.dct_method = JDCT_IFAST;
    for (unsigned m = 1; m <= 8; ++m) {
      c.scale_num = m;
      c.scale_denom = 8;
      jpeg_calc_output_dimensions(&c);
      if ((c.output_width >= static_cast<JDIMENSION>(minW) &&
           c.output_height >= static_cast<JDIMENSION>(minH)) || m == 8)
        break;
    }
  } else {
    jpeg_calc_output_dimensions(&c);
  }
  info->width = static_cast<int32_t>(c.output_width);
  info->height = static_cast<int32_t>(c.output_height);
  densityToPpm(c, info->xPpm, info->yPpm);
  return 0;
}

// Decodes every row; row y from the top goes to base + (height-1-y)*stride
// (grey, BGR), or through `work` for CMYK conversion.
int decodeRows(Decoder *d, uint8_t *base, size_t stride, const HeaderInfo *info, uint8_t *work) {
  if (setjmp(d->err.jump))
    return 1;
  jpeg_decompress_struct &c = d->cinfo;
  if (!jpeg_start_decompress(&c))
    return 2;
  const int32_t height = info->height;
  while (c.output_scanline < c.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION first = c.output_scanline;
    int n = 0;
    for (; n < 16 && first + static_cast<JDIMENSION>(n) < c.output_height; ++n)
      rows[n] = info->components == 4
                    ? work + static_cast<size_t>(n) * c.output_width * 4
                    : base + stride * static_cast<size_t>(height - 1 - int32_t(first) - n);
    const JDIMENSION got = jpeg_read_scanlines(&c, rows, static_cast<JDIMENSION>(n));
    if (got == 0)
      return 3;
    if (info->components == 4) {
      for (JDIMENSION r = 0; r < got; ++r) {
        const uint8_t *src = rows[r];
        uint8_t *dst = base + stride * static_cast<size_t>(height - 1 - int32_t(first + r));
        for (JDIMENSION x = 0; x < c.output_width; ++x) {
          unsigned cy = src[4 * x], m = src[4 * x + 1], ye = src[4 * x + 2], k = src[4 * x + 3];
          if (!info->invertedCmyk) {
            cy = 255 - cy, m = 255 - m, ye = 255 - ye, k = 255 - k;
          }
          dst[3 * x] = uint8_t(ye * k / 255);
          dst[3 * x + 1] = uint8_t(m * k / 255);
          dst[3 * x + 2] = uint8_t(cy * k / 255);
        }
      }
    }
  }
  jpeg_finish_decompress(&c);
  return 0;
}

// Every 8x8 block of a Huffman-coded file costs at least one bit (its DC
// code), so a file cannot hold more than 512 pixels a byte; arithmetic coding
// can go further, so it gets a much looser bound. A damaged header asking for
// a huge picture from a small file is refused before any allocation.
bool fitsFile(const jpeg_decompress_struct &c, size_t fileBytes) {
  const uint64_t pixels = uint64_t(c.image_width) * c.image_height;
  const uint64_t perByte = c.arith_code ? 65536 : 512;
  return pixels <= uint64_t(fileBytes) * perByte;
}

// Decodes the file at the scale `scale` asks for. `fullSize`, when given,
// receives the picture's size, depth, palette and resolution at full size
// without rows.
int readJpeg(std::span<const uint8_t> bytes, const ScaleRequest &scale, Dib &out, Dib *fullSize) {
  if (bytes.size() < 4)
    return kBadData;
  Decoder d;
  std::memset(&d, 0, sizeof d);
  HeaderInfo info{};
  if (startDecoder(&d, bytes.data(), bytes.size(), &scale, &info) != 0) {
    trail("jpeg", std::string("header: ") + d.err.message);
    jpeg_destroy_decompress(&d.cinfo);
    return kBadData;
  }
  if (!sizeAllowed(info.width, info.height) || !sizeAllowed(d.cinfo.image_width, d.cinfo.image_height) ||
      !fitsFile(d.cinfo, bytes.size())) {
    jpeg_destroy_decompress(&d.cinfo);
    return kTooLarge;
  }
  int r = kOk;
  try {
    std::optional<Dib> made = Dib::make(info.width, info.height, info.components == 1 ? 8 : 24);
    if (!made) {
      r = kTooLarge;
    } else {
      std::vector<uint8_t> work;
      if (info.components == 4)
        work.resize(static_cast<size_t>(info.width) * 4 * 16);
      if (decodeRows(&d, made->pixels.data(), made->stride(), &info, work.data()) != 0) {
        trail("jpeg", std::string("data: ") + d.err.message);
        r = kBadData;
      } else {
        if (info.components == 1)
          made->palette = greyPalette();
        made->xPelsPerMeter = info.xPpm;
        made->yPelsPerMeter = info.yPpm;
        if (fullSize) {
          Dib shell;
          shell.width = static_cast<int32_t>(d.cinfo.image_width);
          shell.height = static_cast<int32_t>(d.cinfo.image_height);
          shell.bits = made->bits;
          shell.palette = made->palette;
          shell.xPelsPerMeter = info.xPpm;
          shell.yPelsPerMeter = info.yPpm;
          *fullSize = std::move(shell);
        }
        out = std::move(*made);
      }
    }
  } catch (const std::bad_alloc &) {
    r = kOutOfMemory;
  }
  jpeg_destroy_decompress(&d.cinfo);
  return r;
}

int readWhole(std::span<const uint8_t> bytes, Dib &out) {
  return readJpeg(bytes, ScaleRequest{0, 0, nullptr, nullptr}, out, nullptr);
}

int readFull(std::span<const uint8_t> bytes, int page, Dib &out) {
  if (page != 0)
    return kNoSuchPage;
  return readWhole(bytes, out);
}

bool sniffJpeg(std::span<const uint8_t> b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

// The compressed bytes grow in a malloc'd buffer owned by the caller's plain
// struct, so nothing leaks when libjpeg jumps out.
struct Destination {
  jpeg_destination_mgr pub;
  uint8_t *data;
  size_t capacity;
  size_t used; // bytes before the current free area
};

extern "C" void destInit(j_compress_ptr c) {
  auto *d = reinterpret_cast<Destination *>(c->dest);
  d->pub.next_output_byte = d->data;
  d->pub.free_in_buffer = d->capacity;
  d->used = 0;
}

extern "C" boolean destEmpty(j_compress_ptr c) {
  auto *d = reinterpret_cast<Destination *>(c->dest);
  const size_t grown = d->capacity * 2;
  auto *p = static_cast<uint8_t *>(std::realloc(d->data, grown));
  if (!p)
    ERREXIT1(c, JERR_OUT_OF_MEMORY, 10);
  d->used = d->capacity;
  d->data = p;
  d->pub.next_output_byte = p + d->capacity;
  d->pub.free_in_buffer = grown - d->capacity;
  d->capacity = grown;
  return TRUE;
}

extern "C" void destTerm(j_compress_ptr c) {
  auto *d = reinterpret_cast<Destination *>(c->dest);
  d->used = d->capacity - d->pub.free_in_buffer;
}

struct Encoder {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  Destination dest;
};

// Asks for a row; a throwing or refusing source ends the write.
bool fetchRow(const RowSource *src, int32_t y, uint8_t *dst) noexcept {
  try {
    return src->row(y, dst);
  } catch (...) {
    return false;
  }
}

// Converts a packed row (any depth) to grey or BGR samples.
void convertRow(const RowSource *src, bool grey, const uint8_t *in, uint8_t *outRow) {
  const int32_t w = src->width;
  if (src->bits == 24) {
    std::memcpy(outRow, in, static_cast<size_t>(w) * 3);
    return;
  }
  for (int32_t x = 0; x < w; ++x) {
    unsigned idx;
    switch (src->bits) {
    case 1: idx = (in[x >> 3] >> (7 - (x & 7))) & 1; break;
    case 4: idx = (x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4); break;
    default: idx = in[x];
    }
    Rgb c = idx < src->palette.size() ? src->palette[idx] : Rgb{};
    if (grey) {
      outRow[x] = c.r;
    } else {
      outRow[3 * x] = c.b;
      outRow[3 * x + 1] = c.g;
      outRow[3 * x + 2] = c.r;
    }
  }
}

int encodeRowsCore(Encoder *e, const RowSource *src, int quality, bool grey, uint8_t *packed,
                   uint8_t *samples) {
  if (setjmp(e->err.jump))
    return 1;
  jpeg_compress_struct &c = e->cinfo;
  jpeg_create_compress(&c);
  c.dest = &e->dest.pub;
  c.image_width = static_cast<JDIMENSION>(src->width);
  c.image_height = static_cast<JDIMENSION>(src->height);
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (src->xPelsPerMeter > 0 && src->yPelsPerMeter > 0 && src->xPelsPerMeter < 65535 * 100 &&
      src->yPelsPerMeter < 65535 * 100) {
    c.density_unit = 2; // dots per centimetre: exact for metric resolutions
    c.X_density = static_cast<UINT16>((src->xPelsPerMeter + 50) / 100);
    c.Y_density = static_cast<UINT16>((src->yPelsPerMeter + 50) / 100);
  }
  jpeg_start_compress(&c, TRUE);
  for (int32_t y = 0; y < src->height; ++y) {
    uint8_t *in = src->bits == 24 ? samples : packed;
    if (!fetchRow(src, y, in))
      return 2;
    if (src->bits != 24)
      convertRow(src, grey, packed, samples);
    JSAMPROW row = samples;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  return 0;
}

int writeJpeg(const RowSource &src, const WriteOptions &opt, std::vector<uint8_t> &out) {
  const bool grey = src.bits != 24 && paletteIsGrey(src.palette);
  const int quality = opt.jpegQuality < 1 ? 1 : opt.jpegQuality > 100 ? 100 : opt.jpegQuality;
  if (src.width > JPEG_MAX_DIMENSION || src.height > JPEG_MAX_DIMENSION)
    return kTooLarge;
  std::vector<uint8_t> packed(src.stride());
  std::vector<uint8_t> samples(static_cast<size_t>(src.width) * 3 + src.stride());
  Encoder e;
  std::memset(&e, 0, sizeof e);
  setUpErrors(e.err);
  e.cinfo.err = &e.err.pub;
  e.dest.pub.init_destination = destInit;
  e.dest.pub.empty_output_buffer = destEmpty;
  e.dest.pub.term_destination = destTerm;
  e.dest.capacity = 65536 + static_cast<size_t>(src.width) * static_cast<size_t>(src.height) / 4;
  e.dest.data = static_cast<uint8_t *>(std::malloc(e.dest.capacity));
  if (!e.dest.data)
    return kOutOfMemory;
  int core = encodeRowsCore(&e, &src, quality, grey, packed.data(), samples.data());
  int r = kOk;
  if (core == 1) {
    trail("jpeg", std::string("write: ") + e.err.message);
    r = e.err.pub.msg_code == JERR_OUT_OF_MEMORY ? kOutOfMemory : kBadData;
  } else if (core == 2) {
    r = kBadData; // the row source gave up
  } else {
    try {
      out.assign(e.dest.data, e.dest.data + e.dest.used);
    } catch (const std::bad_alloc &) {
      r = kOutOfMemory;
    }
  }
  jpeg_destroy_compress(&e.cinfo);
  std::free(e.dest.data);
  return r;
}

const Codec kJpeg{13, "JPEG", sniffJpeg, nullptr, readFull, writeJpeg};
ZEVIMG_REGISTER_CODEC(kJpeg);

} // namespace

int readJpegScaled(std::span<const uint8_t> bytes, int32_t minWidth, int32_t minHeight, Dib &out) {
  const ScaleRequest scale{minWidth < 1 ? 1 : minWidth, minHeight < 1 ? 1 : minHeight, nullptr, nullptr};
  return readJpeg(bytes, scale, out, nullptr);
}

int readJpegDeferred(std::vector<uint8_t> &&bytes, PreviewSizeProc sizeFor, void *work,
                     DeferredPicture &out) {
  // Without a size rule the smallest reduction serves.
  const ScaleRequest scale{sizeFor ? 0 : 1, sizeFor ? 0 : 1, sizeFor, work};
  DeferredPicture made;
  int r = readJpeg(bytes, scale, made.preview, &made.shell);
  if (r < 0)
    return r;
  made.source = std::move(bytes);
  made.decode = readWhole;
  out = std::move(made);
  return kOk;
}

} // namespace zevimg
