// The kit's auto-detection library: the format code and kind of a drawing,
// told from the file's content.
#include <zev/filters/drawing_kind.h>
#include <zev/filters/kit_api.h>

#include <cstring>

extern "C" ZEV_FILTER_API void HSIWhoRU(const char *path, char *code, int16_t *kind) {
  const std::string found = path ? zev::filters::DetectDrawingFile(path) : std::string();
  if (code) {
    std::memset(code, 0, ZEV_FILTER_CODE_SIZE);
    std::memcpy(code, found.data(), std::min<size_t>(found.size(), ZEV_FILTER_CODE_SIZE - 1));
  }
  if (kind)
    *kind = found.empty() ? 0 : ZEV_FILTER_KIND_DRAWING;
}
