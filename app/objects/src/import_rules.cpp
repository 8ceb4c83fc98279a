// Import rules shared by the program and the command-line tool.
#include "zev/objects/import_rules.h"

#include <zevimg/zevimg.h>

#include <algorithm>

#include "zev/objects/bitmap_obj.h"
#include "zev/store/text.h"
#include "zev/support/text_routines.h"

namespace zev {

std::string ImportKey(std::string_view path) {
  return std::string(CutUtf8(FileNamePart(path), kImportKeyBytes));
}

// The suffix is set aside before the base is cut, so the page number survives a long name.
// "scan.tif" with page 3 gives "scan.3"; a leading dot is no extension, so ".scan" gives
// ".scan.3".
std::string PageKey(std::string_view path, int page) {
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string suffix = "." + std::to_string(page);
  return std::string(CutUtf8(base, kImportKeyBytes - suffix.size())) + suffix;
}

// Never tests `key` itself: for "photo.jpg" it tries "photo~2.jpg", then "photo~3.jpg", until
// `taken` says no.
std::string FreeKey(std::string_view key, const std::function<bool(std::string_view)> &taken) {
  const size_t dot = key.rfind('.');
  std::string_view base = key, ext;
  if (dot != std::string_view::npos && dot > 0) {
    base = key.substr(0, dot);
    ext = key.substr(dot);
  }
  for (int n = 2;; ++n) {
    const std::string mark = "~" + std::to_string(n);
    // The extension stays whole unless it leaves no room for a name.
    std::string_view tail = ext;
    if (mark.size() + tail.size() + 1 > kImportKeyBytes)
      tail = CutUtf8(tail, kImportKeyBytes - mark.size() - 1);
    const size_t room = kImportKeyBytes - mark.size() - tail.size();
    std::string candidate = std::string(CutUtf8(base, room)) + mark + std::string(tail);
    if (!taken(candidate))
      return candidate;
  }
}

// Only the paged formats are counted; a count of zero or an error code below it still becomes one
// page.
int ImportPageCount(const std::string &path) {
  const int type = zevimg_identify(path.c_str());
  const bool paged =
      type == ZEVIMG_TIFF || (type >= ZEVIMG_TIFF_HUFFMAN && type <= ZEVIMG_DCX) || type == ZEVIMG_GIF;
  return paged ? std::max(1, zevimg_page_count(path.c_str())) : 1;
}

uint8_t AutoMethodFor(const std::string &path) {
  return zevimg_identify(path.c_str()) == ZEVIMG_JPEG ? kMethodJpegFactor : kMethodLzw;
}

// Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, so 32 bytes. Five rows plus 54
// header bytes make 214. At 8 bits or fewer a palette of 4-byte entries is added.
int64_t BitmapFileSize(int64_t width, int64_t height, int bits) {
  const int64_t row = (width * bits + 31) / 32 * 4;
  const int64_t colours = bits <= 8 ? (int64_t{1} << bits) : 0;
  return 14 + 40 + 4 * colours + row * height;
}

}  // namespace zev
