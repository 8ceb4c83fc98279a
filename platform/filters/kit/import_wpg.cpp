// Import library for WordPerfect graphics, through libwpg.
#include <zev/filters/conversions.h>
#include <zev/filters/kit_api.h>
#include <zev/filters/wpg_import.h>

// Converts the source to metafile bytes in memory and writes the target only when there are some,
// so an empty result leaves an existing target as it was. Readiness is a constant 1, with no
// converter looked up.
extern "C" ZEV_FILTER_API int16_t HSIFilterReady(char *, int) { return 1; }

extern "C" ZEV_FILTER_API int16_t HSIImportFilter(const char *source, const char *target, uint8_t *) {
  if (!source || !target)
    return ZEV_FILTER_FAILED;
  const QByteArray metafile = zev::filters::WpgToMetafile(source);
  if (metafile.isEmpty())
    return ZEV_FILTER_FAILED;
  return zev::filters::WriteWholeFile(target, metafile.constData(), size_t(metafile.size())) ? ZEV_FILTER_OK
                                                                                            : ZEV_FILTER_FAILED;
}
