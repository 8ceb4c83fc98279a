// The kit's auto-detection library: the format code and kind of a drawing,
// told from the file's content. WordPerfect graphics, PostScript and
// Macintosh pictures are read by the picture library too: the kit claims
// them as drawings only when their import filter can run here, so they stay
// importable as pictures on a machine without the converters.
#include <zev/filters/conversions.h>
#include <zev/filters/converter.h>
#include <zev/filters/drawing_kind.h>
#include <zev/filters/kit_api.h>
#include <zev/host.h>

#include <cstring>
#include <unistd.h>

namespace {

bool filterCanRun(const std::string &code) {
  using namespace zev::filters;
  if (code == "WPG")
    return ::access((std::string(zev_library_dir()) + "/libhsiiwpg.so").c_str(), R_OK) == 0;
  if (code == "EPS")
    return !FindConverter(kGhostscriptProgram).empty() || !FindConverter(kOfficeProgram).empty();
  if (code == "PCT")
    return !FindConverter(kOfficeProgram).empty();
  return true;
}

}  // namespace

extern "C" ZEV_FILTER_API void HSIWhoRU(const char *path, char *code, int16_t *kind) {
  const std::string found = path ? zev::filters::DetectDrawingFile(path) : std::string();
  if (code) {
    std::memset(code, 0, ZEV_FILTER_CODE_SIZE);
    std::memcpy(code, found.data(), std::min<size_t>(found.size(), ZEV_FILTER_CODE_SIZE - 1));
  }
  if (kind)
    *kind = !found.empty() && filterCanRun(found) ? ZEV_FILTER_KIND_DRAWING : 0;
}
