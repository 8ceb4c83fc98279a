// Encapsulated PostScript (format 14). Binary EPS files (a 30-byte header
// pointing at the PostScript, a metafile preview and a TIFF preview) are read
// through their preview: TIFF first, else a metafile preview holding a
// bitmap. A text-only EPS has no raster the library can show: kUnsupported.
// The writer makes a binary EPS with a TIFF preview and a PostScript body
// that draws the same pixels with the image operator.
#include "own_common.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace zevimg::own {
namespace {

constexpr uint32_t kBinaryMagic = 0xC6D3D0C5; // bytes C5 D0 D3 C6
constexpr size_t kBinaryHeader = 30;
constexpr int kTiffPlain = 0;
constexpr int kMetafile = 6;

bool isBinary(std::span<const uint8_t> b) { return b.size() >= kBinaryHeader && zevimg::le32(b.data()) == kBinaryMagic; }

bool isText(std::span<const uint8_t> b) {
  static constexpr char sig[] = "%!PS-Adobe-";
  if (b.size() < sizeof sig - 1 || std::memcmp(b.data(), sig, sizeof sig - 1) != 0)
    return false;
  // Only the encapsulated kind: "EPSF" on the first line.
  const size_t n = std::min<size_t>(b.size(), 80);
  const std::string first(reinterpret_cast<const char *>(b.data()), n);
  const std::string line = first.substr(0, first.find_first_of("\r\n"));
  return line.find("EPSF") != std::string::npos;
}

bool sniff(std::span<const uint8_t> b) { return isBinary(b) || isText(b); }

// The section [offset, offset + length) of a binary EPS, or empty when the
// header points outside the file.
std::span<const uint8_t> section(std::span<const uint8_t> b, size_t at) {
  const uint32_t off = zevimg::le32(b.data() + at), len = zevimg::le32(b.data() + at + 4);
  if (off == 0 || len == 0 || off > b.size() || len > b.size() - off)
    return {};
  return b.subspan(off, len);
}

int read(std::span<const uint8_t> b, int page, Dib &out) {
  if (!sniff(b))
    return kBadFormat;
  if (page != 0)
    return kNoSuchPage;
  if (!isBinary(b))
    return kUnsupported;
  const auto tiff = section(b, 20);
  const auto wmf = section(b, 12);
  int rc = kUnsupported;
  if (!tiff.empty()) {
    const Codec *c = codecFor(kTiffPlain);
    rc = c && c->read ? c->read(tiff, 0, out) : kUnsupported;
    if (rc >= 0)
      return rc;
  }
  if (!wmf.empty()) {
    const Codec *c = codecFor(kMetafile);
    const int mrc = c && c->read ? c->read(wmf, 0, out) : kUnsupported;
    if (mrc >= 0)
      return mrc;
    if (tiff.empty())
      rc = mrc;
  }
  if (rc == kBadFormat)
    rc = kBadData; // the preview is damaged, the EPS itself was recognised
  return rc;
}

int pagesOne(std::span<const uint8_t> b) { return sniff(b) ? 1 : kBadFormat; }

void append(std::string &s, const char *fmt, long a, long b2 = 0, long c = 0, long d = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b2, c, d);
  s += buf;
}

bool paletteGrey(const Dib &d) {
  for (const Rgb &c : d.palette)
    if (c.r != c.g || c.g != c.b)
      return false;
  return d.bits != 24;
}

// The PostScript body: the picture as hexadecimal samples, 8-bit grey for
// grey palettes, RGB otherwise, scaled to one point a pixel.
std::string postscript(const Dib &d) {
  const bool grey = paletteGrey(d);
  std::string s;
  s.reserve(size_t(d.width) * size_t(d.height) * (grey ? 2 : 6) * 33 / 32 + 512);
  s += "%!PS-Adobe-3.0 EPSF-3.0\n";
  append(s, "%%%%BoundingBox: 0 0 %ld %ld\n", d.width, d.height);
  s += "%%Creator: Zevpix\n%%Pages: 1\n%%EndComments\n";
  s += "%%BeginProlog\n%%EndProlog\n%%Page: 1 1\n";
  s += "gsave\n";
  append(s, "/picstr %ld string def\n", long(d.width) * (grey ? 1 : 3));
  append(s, "%ld %ld scale\n", d.width, d.height);
  append(s, "%ld %ld 8 [%ld 0 0 ", d.width, d.height, d.width);
  append(s, "-%ld 0 %ld]\n", d.height, d.height);
  s += grey ? "{currentfile picstr readhexstring pop} image\n"
            : "{currentfile picstr readhexstring pop} false 3 colorimage\n";
  static constexpr char hex[] = "0123456789ABCDEF";
  size_t col = 0;
  auto put = [&](uint8_t v) {
    s += hex[v >> 4];
    s += hex[v & 15];
    if (++col == 32) {
      s += '\n';
      col = 0;
    }
  };
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x) {
      const Rgb c = d.color(x, y);
      if (grey) {
        put(c.r);
      } else {
        put(c.r);
        put(c.g);
        put(c.b);
      }
    }
  if (col)
    s += '\n';
  s += "grestore\nshowpage\n%%Trailer\n%%EOF\n";
  return s;
}

int write(const RowSource &src, const WriteOptions &opt, std::vector<uint8_t> &out) {
  Dib d;
  if (int rc = collectRows(src, d); rc < 0)
    return rc;
  const Codec *tiffCodec = codecFor(kTiffPlain);
  if (!tiffCodec || !tiffCodec->write)
    return kUnsupported;
  std::vector<uint8_t> tiff;
  if (int rc = tiffCodec->write(rowsOf(d), opt, tiff); rc < 0)
    return rc;
  const std::string ps = postscript(d);
  if (kBinaryHeader + ps.size() + tiff.size() > 0xFFFFFFFFu)
    return kTooLarge;
  putLe32(out, kBinaryMagic);
  putLe32(out, uint32_t(kBinaryHeader));
  putLe32(out, uint32_t(ps.size()));
  putLe32(out, 0);
  putLe32(out, 0);
  putLe32(out, uint32_t(kBinaryHeader + ps.size()));
  putLe32(out, uint32_t(tiff.size()));
  putLe16(out, 0xFFFF); // no checksum
  out.insert(out.end(), ps.begin(), ps.end());
  out.insert(out.end(), tiff.begin(), tiff.end());
  return kOk;
}

const Codec kEps{14, "Encapsulated Postscript", sniff, pagesOne, read, write};

} // namespace
} // namespace zevimg::own

ZEVIMG_REGISTER_CODEC(zevimg::own::kEps);
