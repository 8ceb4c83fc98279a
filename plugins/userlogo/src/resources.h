// The pictures compiled into the logo provider and how they become the
// blocks MYLOGO and MYMETA hand out.
#pragma once

#include <zev/host.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace userlogo {

// A 16-colour bitmap as rows of hexadecimal colour indices, top row first.
struct BitmapResource {
  uint16_t id;
  std::span<const std::string_view> rows;
};

// A Windows metafile as its 16-bit words (header and records).
struct MetafileResource {
  uint16_t id;
  std::span<const uint16_t> words;
};

struct ResourceTable {
  std::span<const BitmapResource> bitmaps;
  std::span<const MetafileResource> metafiles;
  std::span<const uint8_t[3]> palette; // 16 entries of red, green, blue
};

// The pictures of this library.
const ResourceTable &builtInResources();

// The host memory calls the provider makes, in a table so that tests can
// make a step fail.
struct MemoryOps {
  ZevMem (*alloc)(size_t size);
  void *(*lock)(ZevMem block);
  int (*unlock)(ZevMem block);
  ZevMem (*free)(ZevMem block);
};
const MemoryOps &hostMemory();

// Messages of MYMETA's failure steps.
inline constexpr const char *kFindText = "hRes = 0";
inline constexpr const char *kFindCaption = "FindResource";
inline constexpr const char *kLoadText = "hMeta = 0";
inline constexpr const char *kLoadCaption = "LoadResource";
inline constexpr const char *kLockText = "pRes = nil";
inline constexpr const char *kLockCaption = "LockResource";

// The packed device-independent bitmap of `bitmap` (4 bits per pixel).
std::vector<uint8_t> packedBitmap(const BitmapResource &bitmap, std::span<const uint8_t[3]> palette);

// MYLOGO and MYMETA over a resource table and memory calls.
ZevMem loadBitmap(const ResourceTable &table, const MemoryOps &mem, uint16_t id);
ZevMem loadMetafile(const ResourceTable &table, const MemoryOps &mem, uint16_t id);

} // namespace userlogo
