// Windows metafiles holding a picture (format 6). The writer makes a
// placeable metafile (22-byte placeable header with the picture's size as
// its bounding box, the metafile header, window origin and extent, one
// StretchDIB record with the packed bitmap, the end record), which the
// program's metafile object opens like any placeable file. The reader walks
// the records of a plain or placeable metafile and decodes the first bitmap
// record (StretchDIB, DIBStretchBlt, DIBBitBlt, SetDIBitsToDevice); a
// metafile with vector records only gives kUnsupported.
#include "own_common.h"

namespace zevimg::own {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kMetaHeaderSize = 18;

constexpr uint16_t kEof = 0x0000;
constexpr uint16_t kSetWindowOrg = 0x020B;
constexpr uint16_t kSetWindowExt = 0x020C;
constexpr uint16_t kStretchDib = 0x0F43;
constexpr uint16_t kDibStretchBlt = 0x0B41;
constexpr uint16_t kDibBitBlt = 0x0940;
constexpr uint16_t kSetDibToDevice = 0x0D33;

size_t metaStart(std::span<const uint8_t> b) {
  if (b.size() >= 4 && zevimg::le32(b.data()) == kPlaceableKey)
    return kPlaceableSize;
  return 0;
}

bool sniff(std::span<const uint8_t> b) {
  const size_t at = metaStart(b);
  if (b.size() < at + kMetaHeaderSize)
    return false;
  const uint8_t *h = b.data() + at;
  const uint16_t type = zevimg::le16(h), headerWords = zevimg::le16(h + 2), version = zevimg::le16(h + 4);
  return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

int read(std::span<const uint8_t> b, int page, Dib &out) {
  if (!sniff(b))
    return kBadFormat;
  if (page != 0)
    return kNoSuchPage;
  Reader r(b, metaStart(b) + kMetaHeaderSize);
  while (r.left() > 0) {
    const size_t recordStart = r.pos();
    const uint32_t words = r.le32();
    const uint16_t function = r.le16();
    if (!r.ok() || words < 3)
      return kBadData;
    if (function == kEof)
      break;
    if (uint64_t(words) * 2 > uint64_t(b.size() - recordStart))
      return kBadData;
    const auto params = b.subspan(recordStart + 6, size_t(words) * 2 - 6);
    size_t dibAt = 0;
    switch (function) {
    case kStretchDib: dibAt = 22; break;
    case kDibStretchBlt: dibAt = 20; break;
    case kDibBitBlt: dibAt = 16; break;
    case kSetDibToDevice: dibAt = 18; break;
    default: break;
    }
    // Blit records without a bitmap (a pattern blit) are shorter.
    if (dibAt && params.size() >= dibAt + 40) {
      if (function == kStretchDib && zevimg::le16(params.data() + 4) != 0)
        return kUnsupported; // colours as palette indices: no colours of its own
      if (function == kSetDibToDevice && zevimg::le16(params.data()) != 0)
        return kUnsupported;
      const int rc = decodePackedDib(params.subspan(dibAt), kBitsAfterTable, out);
      return rc == kBadFormat ? kBadData : rc;
    }
    r.seek(recordStart + size_t(words) * 2);
  }
  return kUnsupported;
}

int pagesOne(std::span<const uint8_t> b) { return sniff(b) ? 1 : kBadFormat; }

void putRecord(std::vector<uint8_t> &out, uint16_t function, std::initializer_list<uint16_t> params) {
  putLe32(out, uint32_t(3 + params.size()));
  putLe16(out, function);
  for (uint16_t p : params)
    putLe16(out, p);
}

int write(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  Dib d;
  if (int rc = collectRows(src, d); rc < 0)
    return rc;
  if (d.width > 32767 || d.height > 32767)
    return kTooLarge;
  const uint16_t w = uint16_t(d.width), h = uint16_t(d.height);
  std::vector<uint8_t> dib;
  putInfoHeader(dib, d.width, d.height, d.bits, 0, uint32_t(d.pixels.size()), d.xPelsPerMeter,
                d.yPelsPerMeter, d.palette);
  dib.insert(dib.end(), d.pixels.begin(), d.pixels.end());
  if (dib.size() & 1)
    dib.push_back(0);
  const uint64_t stretchWords = 3 + 11 + dib.size() / 2;
  const uint64_t totalWords = kMetaHeaderSize / 2 + 5 + 5 + stretchWords + 3;
  if (totalWords > 0x7FFFFFFF)
    return kTooLarge;

  const size_t start = out.size();
  putLe32(out, kPlaceableKey);
  putLe16(out, 0);   // handle
  putLe16(out, 0);   // bounding box left, top, right, bottom: the picture's pixels
  putLe16(out, 0);
  putLe16(out, w);
  putLe16(out, h);
  putLe16(out, 96);  // units per inch
  putLe32(out, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 10; ++i)
    sum ^= zevimg::le16(out.data() + start + 2 * i);
  putLe16(out, sum);

  putLe16(out, 1);      // memory metafile
  putLe16(out, 9);      // header words
  putLe16(out, 0x0300); // version
  putLe32(out, uint32_t(totalWords));
  putLe16(out, 0);      // objects
  putLe32(out, uint32_t(stretchWords));
  putLe16(out, 0);
  putRecord(out, kSetWindowOrg, {0, 0});
  putRecord(out, kSetWindowExt, {h, w});
  putLe32(out, uint32_t(stretchWords));
  putLe16(out, kStretchDib);
  putLe32(out, 0x00CC0020); // SRCCOPY
  for (uint16_t p : {uint16_t(0), h, w, uint16_t(0), uint16_t(0), h, w, uint16_t(0), uint16_t(0)})
    putLe16(out, p); // usage, source height, width, y, x, destination height, width, y, x
  out.insert(out.end(), dib.begin(), dib.end());
  putRecord(out, kEof, {});
  return kOk;
}

const Codec kWmf{6, "Window MetaFile", sniff, pagesOne, read, write};

} // namespace
} // namespace zevimg::own

ZEVIMG_REGISTER_CODEC(zevimg::own::kWmf);
