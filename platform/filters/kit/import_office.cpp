// Import library for a drawing format LibreOffice reads (ZEV_FILTER_EXT names
// it). PostScript (ZEV_FILTER_POSTSCRIPT) is rendered by Ghostscript, which
// draws it faithfully, and goes to LibreOffice only when Ghostscript is not
// installed.
#include "ready.h"

#include <zev/filters/conversions.h>
#include <zev/filters/kit_api.h>

namespace {
#ifdef ZEV_FILTER_POSTSCRIPT
constexpr bool kPostScript = true;
#else
constexpr bool kPostScript = false;
#endif
}  // namespace

extern "C" ZEV_FILTER_API int16_t HSIFilterReady(char *missing, int size) {
  if (kPostScript)
    return zev::filters::ReadyWhenOneOf({zev::filters::kGhostscriptProgram, zev::filters::kOfficeProgram}, missing,
                                        size);
  return zev::filters::ReadyWhenOneOf({zev::filters::kOfficeProgram}, missing, size);
}

extern "C" ZEV_FILTER_API int16_t HSIImportFilter(const char *source, const char *target, uint8_t *) {
  if (!source || !target)
    return ZEV_FILTER_FAILED;
  if (kPostScript) {
    const int16_t r = zev::filters::PostScriptToMetafile(source, target);
    if (r != ZEV_FILTER_MISSING)
      return r;
  }
  return zev::filters::OfficeToMetafile(source, ZEV_FILTER_EXT, target);
}
