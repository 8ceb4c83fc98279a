/*
 * Turns pictures compiled in as text rows and 16-bit words into memory blocks that the caller must
 * free. A load looks up the id in the table, lays out the bytes low byte first and fills a new
 * block, which is unlocked before it is returned. A failed step gives 0 and keeps no block; the
 * metafile path also shows a message box, the bitmap path does not. Static assertions check the
 * built-in data during the build, and the conversion code relies on that.
 */
#include "resources.h"

#include <cstring>

namespace userlogo {
namespace {

#include "pictures.inc"

constexpr uint16_t kErrorBitmapId = 104;
constexpr uint16_t kNoteBitmapId = 105;
constexpr uint16_t kLogoMetafileId = 81;

// Lower case is refused because hexValue would misread it: 'a' - 'A' + 10 is 42, not 10.
constexpr bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Every row as wide as the first and made of colour indices only, so a
// mistake in the generated rows stops the build.
template <size_t N>
constexpr bool wellFormed(const std::string_view (&rows)[N], size_t width) {
  for (std::string_view row : rows) {
    if (row.size() != width)
      return false;
    for (char c : row)
      if (!isHexDigit(c))
        return false;
  }
  return true;
}
static_assert(std::size(kErrorRows) == 122 && wellFormed(kErrorRows, 108));
static_assert(std::size(kNoteRows) == 98 && wellFormed(kNoteRows, 74));
// Words 3 and 4 are the low and high halves of the metafile's length in words. loadMetafile sizes
// its block from the array, so the header must state the same length.
static_assert(kLogoWords[3] + (uint32_t(kLogoWords[4]) << 16) == std::size(kLogoWords),
              "metafile header size matches its words");

constexpr BitmapResource kBitmaps[] = {
    {kErrorBitmapId, kErrorRows},
    {kNoteBitmapId, kNoteRows},
};
constexpr MetafileResource kMetafiles[] = {
    {kLogoMetafileId, kLogoWords},
};

int hexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A new block holding `bytes`, or 0.
ZevMem blockOf(const MemoryOps &mem, const void *bytes, size_t size) {
  ZevMem block = mem.alloc(size);
  if (!block)
    return 0;
  void *dst = mem.lock(block);
  if (!dst) {
    mem.free(block);
    return 0;
  }
  std::memcpy(dst, bytes, size);
  mem.unlock(block);
  return block;
}

} // namespace

const ResourceTable &builtInResources() {
  static const ResourceTable table{kBitmaps, kMetafiles, kPaletteRgb};
  return table;
}

const MemoryOps &hostMemory() {
  static const MemoryOps ops{zev_mem_alloc, zev_mem_lock, zev_mem_unlock, zev_mem_free};
  return ops;
}

std::vector<uint8_t> packedBitmap(const BitmapResource &bitmap, std::span<const uint8_t[3]> palette) {
  const uint32_t height = static_cast<uint32_t>(bitmap.rows.size());
  const uint32_t width = height ? static_cast<uint32_t>(bitmap.rows[0].size()) : 0;
  // Bytes per row at 4 bits a pixel, rounded up to a multiple of 4. For 74 pixels: 296 bits, (296
  // + 31) / 32 = 10 units of 32 bits, 40 bytes.
  const uint32_t stride = (width * 4 + 31) / 32 * 4;
  const uint32_t colours = static_cast<uint32_t>(palette.size());

  std::vector<uint8_t> out;
  out.reserve(40 + 4 * colours + size_t(stride) * height);
  put32(out, 40);
  put32(out, width);
  put32(out, height);
  put16(out, 1);  // planes
  put16(out, 4);  // bits per pixel
  put32(out, 0);  // uncompressed
  put32(out, stride * height);
  put32(out, 3780); // 96 dots per inch
  put32(out, 3780);
  put32(out, colours);
  put32(out, 0);
  for (const uint8_t(&rgb)[3] : palette) {
    // The palette holds red, green, blue, but a DIB colour entry starts with blue and ends in a
    // zero byte.
    out.push_back(rgb[2]);
    out.push_back(rgb[1]);
    out.push_back(rgb[0]);
    out.push_back(0);
  }
  // Rows go out bottom first. The test comes before the decrement, so y runs from height - 1 to 0,
  // and a height of 0 skips the loop although y is unsigned.
  for (uint32_t y = height; y-- > 0;) {
    const std::string_view row = bitmap.rows[y];
    std::vector<uint8_t> line(stride, 0);
    for (uint32_t x = 0; x < width && x < row.size(); ++x) {
      const auto v = static_cast<uint8_t>(hexValue(row[x]));
      // The left pixel of a pair goes into the high half: colours 3 and 10 at x = 0 and 1 give
      // 0x3A. The OR needs `line` to start as zeros, which also clears the padding.
      line[x / 2] |= (x & 1) ? v : uint8_t(v << 4);
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

ZevMem loadBitmap(const ResourceTable &table, const MemoryOps &mem, uint16_t id) {
  for (const BitmapResource &bitmap : table.bitmaps) {
    if (bitmap.id == id) {
      const std::vector<uint8_t> packed = packedBitmap(bitmap, table.palette);
      return blockOf(mem, packed.data(), packed.size());
    }
  }
  return 0;
}

ZevMem loadMetafile(const ResourceTable &table, const MemoryOps &mem, uint16_t id) {
  const MetafileResource *found = nullptr;
  for (const MetafileResource &metafile : table.metafiles)
    if (metafile.id == id)
      found = &metafile;
  if (!found) {
    zev_message_box(kFindText, kFindCaption, ZEV_MB_OK);
    return 0;
  }
  const size_t size = found->words.size() * 2;
  ZevMem block = mem.alloc(size);
  if (!block) {
    zev_message_box(kLoadText, kLoadCaption, ZEV_MB_OK);
    return 0;
  }
  auto *dst = static_cast<uint8_t *>(mem.lock(block));
  if (!dst) {
    mem.free(block);
    zev_message_box(kLockText, kLockCaption, ZEV_MB_OK);
    return 0;
  }
  // Split by hand so that the low byte comes first on any machine: 0x020B is stored as 0B 02.
  for (size_t i = 0; i < found->words.size(); ++i) {
    dst[2 * i] = uint8_t(found->words[i]);
    dst[2 * i + 1] = uint8_t(found->words[i] >> 8);
  }
  mem.unlock(block);
  return block;
}

} // namespace userlogo
