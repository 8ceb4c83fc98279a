// Dispatch by format code over the registered codecs: identification,
// decoding with a consistency check of every result, encoding with a check
// of the source, the extension table, and the library-wide settings.
#include "library.h"

#include "formats/jpeg.h"
#include "formats/own/own_common.h"

#include <zev/host.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace zevimg {
namespace {

std::atomic<uint64_t> gPixelLimit{kMaxPixels};
std::atomic<bool> gTrail{true};

// A decoded picture must be a consistent Dib before it reaches a handle.
bool wellFormed(const Dib &d) {
  if (!(d.bits == 1 || d.bits == 4 || d.bits == 8 || d.bits == 24))
    return false;
  if (d.width <= 0 || d.height <= 0 || !sizeAllowed(d.width, d.height))
    return false;
  if (d.pixels.size() != d.stride() * static_cast<size_t>(d.height))
    return false;
  if (d.bits == 24 ? !d.palette.empty() : d.palette.size() > (size_t(1) << d.bits))
    return false;
  return true;
}

} // namespace

uint64_t pixelLimit() { return gPixelLimit.load(); }
void setPixelLimit(uint64_t pixels) { gPixelLimit = std::min<uint64_t>(pixels, kMaxPixels); }
bool sizeAllowed(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
    return false;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= pixelLimit();
}

void trail(const char *where, const std::string &message) {
  if (!gTrail.load())
    return;
  std::string location = std::string("zevimg ") + where;
  zev_trail_write(location.c_str(), message.c_str());
}
void setTrailEnabled(bool enabled) { gTrail = enabled; }

int identifyBytes(std::span<const uint8_t> bytes, bool libraryCodes) {
  // Formats with an unmistakable signature are asked first, formats whose
  // files have little or no signature (TARGA, PICT) last, so that a loose
  // sniffer never claims a file of a stricter format; the order does not
  // depend on the order in which codecs registered.
  static const int preference[] = {0, 7, 8, 9, 10, 13, 4, kFormatPng, kFormatWebp, 1, 12, 11,
                                   2, 5, 6, 14, 15, 3};
  auto answer = [&](const Codec *c) {
    return c->format >= kNotAPicture && !libraryCodes ? kNotAPicture : c->format;
  };
  for (int format : preference) {
    const Codec *c = codecFor(format);
    if (c && c->sniff && c->sniff(bytes))
      return answer(c);
  }
  for (const Codec *c : registeredCodecs()) {
    if (std::find(std::begin(preference), std::end(preference), c->format) != std::end(preference))
      continue;
    if (c->sniff && c->sniff(bytes))
      return answer(c);
  }
  return kNotAPicture;
}

namespace {
// The prefix identifyPrefix is looking at, per thread (the save bridge's
// copy of the library runs on the cooperative thread of the same process).
struct PrefixView {
  const uint8_t *data = nullptr;
  size_t size = 0;
  uint64_t fileSize = 0;
};
thread_local PrefixView gPrefix;
} // namespace

int identifyPrefix(std::span<const uint8_t> prefix, uint64_t fileSize, bool libraryCodes) {
  const PrefixView saved = gPrefix;
  gPrefix = {prefix.data(), prefix.size(), std::max<uint64_t>(fileSize, prefix.size())};
  const int format = identifyBytes(prefix, libraryCodes);
  gPrefix = saved;
  return format;
}

uint64_t sniffedLength(std::span<const uint8_t> bytes) {
  if (gPrefix.data != nullptr && bytes.data() == gPrefix.data && bytes.size() == gPrefix.size)
    return gPrefix.fileSize;
  return bytes.size();
}

static const Codec *readerFor(std::span<const uint8_t> bytes, int &result) {
  const int format = identifyBytes(bytes, true);
  const Codec *codec = codecFor(format);
  if (!codec) {
    result = kBadFormat;
    return nullptr;
  }
  if (!codec->read) {
    result = kUnsupported;
    return nullptr;
  }
  result = kOk;
  return codec;
}

int decodeBytes(std::span<const uint8_t> bytes, int page, Dib &out) {
  if (page < 0)
    return kNoSuchPage;
  int r = kOk;
  const Codec *codec = readerFor(bytes, r);
  if (!codec)
    return r;
  if (!codec->pages && page > 0)
    return kNoSuchPage;
  try {
    Dib made;
    r = codec->read(bytes, page, made);
    if (r < 0)
      return r;
    if (!wellFormed(made)) {
      trail("decode", std::string(codec->name) + ": inconsistent picture from the codec");
      return kBadData;
    }
    out = std::move(made);
    return kOk;
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  } catch (const std::length_error &) {
    return kOutOfMemory;
  }
}

int decodePlainBitmapFd(int fd, Dib &out) {
  // The headers and colour table of a bitmap file lie in its first bytes;
  // reading the rows straight into the picture saves copying them out of
  // the file's bytes. Larger files than the whole-file reader takes are
  // left to it.
  constexpr size_t kHead = 64 * 1024;
  constexpr uint64_t kMaxFile = uint64_t(1) << 31;
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxFile)
    return own::kNeedWholeBitmap;
  const size_t size = static_cast<size_t>(st.st_size);
  try {
    std::vector<uint8_t> head(std::min(size, kHead));
    size_t got = 0;
    while (got < head.size()) {
      const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return own::kNeedWholeBitmap;
      got += static_cast<size_t>(n);
    }
    // Only what the whole file would be decoded as, a plain bitmap file.
    if (identifyBytes(head, true) != 1)
      return own::kNeedWholeBitmap;
    Dib d;
    if (own::readPlainBitmapFd(fd, head, size, d) != kOk || !wellFormed(d))
      return own::kNeedWholeBitmap;
    out = std::move(d);
    return kOk;
  } catch (const std::bad_alloc &) {
    return own::kNeedWholeBitmap;
  }
}

int16_t loadDeferred(std::vector<uint8_t> &&bytes, int page, PreviewSizeProc sizeFor, void *work) {
  if (page != 0 || identifyBytes(bytes, true) != 13) {
    Dib d;
    const int r = decodeBytes(bytes, page, d);
    if (r < 0)
      return static_cast<int16_t>(r);
    return storePicture(std::move(d));
  }
  try {
    DeferredPicture made;
    const int r = readJpegDeferred(std::move(bytes), sizeFor, work, made);
    if (r < 0)
      return static_cast<int16_t>(r);
    if (!wellFormed(made.preview))
      return kBadData;
    return storeDeferred(std::move(made));
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
}

int decodeBytesScaled(std::span<const uint8_t> bytes, int32_t minWidth, int32_t minHeight,
                      Dib &out) {
  if (identifyBytes(bytes, true) != 13)
    return decodeBytes(bytes, 0, out);
  try {
    Dib made;
    int r = readJpegScaled(bytes, minWidth, minHeight, made);
    if (r < 0)
      return r;
    if (!wellFormed(made))
      return kBadData;
    out = std::move(made);
    return kOk;
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
}

int pageCountBytes(std::span<const uint8_t> bytes) {
  int r = kOk;
  const Codec *codec = readerFor(bytes, r);
  if (!codec)
    return r;
  return codec->pages ? codec->pages(bytes) : 1;
}

int encodeRows(const RowSource &src, int format, const WriteOptions &options,
               std::vector<uint8_t> &out) {
  if (!src.row || !(src.bits == 1 || src.bits == 4 || src.bits == 8 || src.bits == 24))
    return kBadHandle;
  if (!sizeAllowed(src.width, src.height))
    return kTooLarge;
  if (src.bits != 24 && src.palette.size() > (size_t(1) << src.bits))
    return kBadHandle;
  const Codec *codec = codecFor(format);
  if (!codec)
    return kBadFormat;
  if (!codec->write)
    return kUnsupported;
  try {
    std::vector<uint8_t> made;
    int r = codec->write(src, options, made);
    if (r < 0)
      return r;
    out = std::move(made);
    return kOk;
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  } catch (const std::length_error &) {
    return kOutOfMemory;
  }
}

int formatForPath(const std::string &path, int bits) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return kBadFormat;
  std::string ext = path.substr(dot + 1);
  for (char &ch : ext)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Entry {
    const char *ext;
    int format;
  };
  static const Entry table[] = {
      {"BMP", 1},  {"DIB", 1},  {"PCX", 2},  {"TGA", 3},   {"GIF", 4},  {"WPG", 5},
      {"WMF", 6},  {"DCX", 11}, {"RLE", 12}, {"JPG", 13},  {"JPEG", 13}, {"JPE", 13},
      {"JFIF", 13}, {"EPS", 14}, {"PCT", 15}, {"PICT", 15}, {"PNG", kFormatPng},
      {"WEBP", kFormatWebp}, {"FAX", 10},
  };
  if (ext == "TIF" || ext == "TIFF")
    return bits == 1 ? 10 : 9;
  for (const Entry &e : table)
    if (ext == e.ext)
      return e.format;
  return kBadFormat;
}

bool paletteIsGrey(std::span<const Rgb> palette) {
  return std::all_of(palette.begin(), palette.end(),
                     [](const Rgb &c) { return c.r == c.g && c.g == c.b; });
}

std::vector<Rgb> greyPalette() {
  std::vector<Rgb> p(256);
  for (int i = 0; i < 256; ++i)
    p[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
  return p;
}

} // namespace zevimg
