// WebP with libwebp: read to 24 bits (alpha dropped), written lossless.
#include "../bytes.h"
#include "../codec.h"
#include "../library.h"

#include <cstring>
#include <string>

#include <webp/decode.h>
#include <webp/encode.h>

namespace zevimg {
namespace {

// Recognises, decodes and encodes still WebP pictures through libwebp and offers this as one
// registered codec. Reading checks the declared size, the header and the dimension limit before it
// allocates a 24-bit picture, which libwebp then fills directly. Writing pulls the rows from the
// source, turns palette indices into BGR in one buffer and encodes that. A file has a single page,
// so any other page number is refused.
bool sniffWebp(std::span<const uint8_t> b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
         std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

int readWebp(std::span<const uint8_t> bytes, int page, Dib &out) {
  if (page != 0)
    return kNoSuchPage;
  // The RIFF size must be in the file: a cut-off file is refused before the
  // picture is allocated.
  if (bytes.size() < 12 || uint64_t(le32(bytes.data() + 4)) + 8 > bytes.size())
    return kBadData;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
    return kUnsupported;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK)
    return kBadData;
  if (config.input.has_animation)
    return kUnsupported;
  const int w = config.input.width, h = config.input.height;
  if (!sizeAllowed(w, h))
    return kTooLarge;
  std::optional<Dib> made = Dib::make(w, h, 24);
  if (!made)
    return kTooLarge;
  // Decoded straight into the picture, flipped to its bottom-up rows.
  config.options.flip = 1;
  config.output.colorspace = MODE_BGR;
  config.output.is_external_memory = 1;
  // libwebp writes into the picture's own memory, so made must stay alive and unresized until
  // decoding ends. WebPFreeDecBuffer leaves external memory alone.
  config.output.u.RGBA.rgba = made->pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(made->stride());
  config.output.u.RGBA.size = made->pixels.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) {
    trail("webp", "decoding failed with status " + std::to_string(int(status)));
    return status == VP8_STATUS_OUT_OF_MEMORY ? kOutOfMemory : kBadData;
  }
  out = std::move(*made);
  return kOk;
}

int writeWebp(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  // The format cannot store larger sides; checked before the full-size buffer is allocated.
  if (src.width > WEBP_MAX_DIMENSION || src.height > WEBP_MAX_DIMENSION)
    return kTooLarge;
  const int w = src.width, h = src.height;
  std::vector<uint8_t> row(src.stride());
  std::vector<uint8_t> top(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    bool got = false;
    try {
      got = src.row(y, row.data());
    } catch (...) {
    }
    if (!got)
      return kBadData;
    uint8_t *dst = top.data() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      if (src.bits == 24) {
        std::memcpy(dst, row.data(), static_cast<size_t>(w) * 3);
        // The whole row was copied at once, so this leaves the pixel loop.
        break;
      }
      unsigned idx;
      switch (src.bits) {
      case 1: idx = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
      case 4: idx = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); break;
      default: idx = row[x];
      }
      // An index beyond a short palette takes the default colour.
      Rgb c = idx < src.palette.size() ? src.palette[idx] : Rgb{};
      dst[3 * x] = c.b;
      dst[3 * x + 1] = c.g;
      dst[3 * x + 2] = c.r;
    }
  }
  uint8_t *encoded = nullptr;
  // Returns 0 on failure; on success the caller owns the buffer and must release it with WebPFree.
  const size_t size = WebPEncodeLosslessBGR(top.data(), w, h, w * 3, &encoded);
  if (!size || !encoded) {
    WebPFree(encoded);
    return kOutOfMemory;
  }
  try {
    out.assign(encoded, encoded + size);
  } catch (...) {
    WebPFree(encoded);
    // The assignment may run out of memory; libwebp's buffer is released before the exception goes
    // on.
    throw;
  }
  WebPFree(encoded);
  return kOk;
}

const Codec kWebp{kFormatWebp, "WebP", sniffWebp, nullptr, readWebp, writeWebp};
ZEVIMG_REGISTER_CODEC(kWebp);

} // namespace
} // namespace zevimg
