// Small databases made in code for the catalog window's tests: entries with
// a thumbnail, a picture header of a chosen size and depth, a note and a
// stored size, put through the core's own database routines.
#ifndef ZEV_CATALOG_TESTS_CATALOG_FIXTURE_H
#define ZEV_CATALOG_TESTS_CATALOG_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zev/host.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/store/registry.h>
#include <zev/store/rez_session.h>
#include <zevimg/zevimg.h>

namespace zev::testing {

struct EntrySpec {
  std::string key;
  std::string file;  // source file path
  int32_t width = 64, height = 48;
  int bits = 24;
  int32_t imageSize = 0;  // 0: computed from width, height and bits
  int32_t stored = 0;     // stored payload bytes (0: stored uncompressed)
  uint8_t method = kMethodNone;
  std::string note;
  int thumbWidth = 64, thumbHeight = 48;  // 0: no thumbnail
};

// The 40-byte information header (with a grey colour table for palettes).
inline std::vector<uint8_t> PictureHeader(int32_t width, int32_t height, int bits, int32_t imageSize) {
  const size_t colours = bits <= 8 ? size_t{1} << bits : 0;
  std::vector<uint8_t> h(40 + 4 * colours, 0);
  auto put32 = [&h](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      h[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(width));
  put32(8, static_cast<uint32_t>(height));
  h[12] = 1;
  h[14] = static_cast<uint8_t>(bits);
  if (imageSize == 0)
    imageSize = (width * bits + 31) / 32 * 4 * height;
  put32(20, static_cast<uint32_t>(imageSize));
  for (size_t i = 0; i < colours; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (colours > 1 ? colours - 1 : 1));
    h[40 + 4 * i] = h[41 + 4 * i] = h[42 + 4 * i] = v;
  }
  return h;
}

// A 24-bit picture in the image library, a gradient seeded by `seed`.
inline int16_t GradientPicture(int width, int height, int seed) {
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3];
      p[0] = static_cast<uint8_t>(x * 4 + seed);
      p[1] = static_cast<uint8_t>(y * 5 + seed * 3);
      p[2] = static_cast<uint8_t>((x + y) * 2 + seed * 7);
    }
  return zevimg_from_pixels(width, height, 24, pixels.data(), stride, nullptr, 0);
}

inline void EnsureTypes() {
  if (!StreamTypes().IsRegistered(kTypeBitmap))
    RegisterObjectTypes();
}

// Writes a new database at `path` holding `entries` (replacing any file).
inline bool MakeDatabase(const std::string &path, const std::vector<EntrySpec> &entries) {
  EnsureTypes();
  SetDatabasePath(path);
  if (!OpenRezFile(TSafeStream::Mode::Create))
    return false;
  bool ok = true;
  int seed = 0;
  for (const EntrySpec &e : entries) {
    TBitmapObj o;
    o.IsNew = false;
    o.ImageName = e.key;
    o.FileName = e.file;
    o.Note = e.note;
    o.Method = e.method;
    o.pBi = PictureHeader(e.width, e.height, e.bits, e.imageSize);
    if (e.thumbWidth > 0)
      o.AccuIcon = GradientPicture(e.thumbWidth, e.thumbHeight, ++seed);
    const int32_t stored = e.stored > 0 ? e.stored : o.ImageDataSize();
    o.DataSize = stored;
    o.DataHandle = zev_mem_alloc(static_cast<size_t>(stored) + ZEV_MEM_SLACK);
    ok = CurrentRezFile()->Put(o, e.key) && ok;
  }
  return CloseRezFile() && ok;
}

// Entries "K00".."Knn" from files "Fnn.bmp", without notes.
inline std::vector<EntrySpec> NumberedEntries(int count) {
  std::vector<EntrySpec> out;
  for (int i = 0; i < count; ++i) {
    char key[16], file[32];
    std::snprintf(key, sizeof key, "K%02d", i);
    std::snprintf(file, sizeof file, "/pictures/F%02d.bmp", i);
    EntrySpec e;
    e.key = key;
    e.file = file;
    out.push_back(e);
  }
  return out;
}

}  // namespace zev::testing

#endif  // ZEV_CATALOG_TESTS_CATALOG_FIXTURE_H
