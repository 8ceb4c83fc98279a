// Import library for plotter files: our own reader, no outside program.
#include <zev/filters/conversions.h>
#include <zev/filters/hpgl_reader.h>
#include <zev/filters/kit_api.h>

// Loads a plot of up to 256 MiB into memory, converts it there and writes the target only once a
// non-empty metafile exists. Readiness is a constant 1 and leaves the buffer for a missing
// program's name untouched.
extern "C" ZEV_FILTER_API int16_t HSIFilterReady(char *, int) { return 1; }

extern "C" ZEV_FILTER_API int16_t HSIImportFilter(const char *source, const char *target, uint8_t *) {
  std::string plot;
  if (!source || !target || !zev::filters::ReadWholeFile(source, plot, size_t(256) << 20))
    return ZEV_FILTER_FAILED;
  const QByteArray metafile = zev::filters::HpglToMetafile(QByteArray::fromStdString(plot));
  if (metafile.isEmpty())
    return ZEV_FILTER_FAILED;
  return zev::filters::WriteWholeFile(target, metafile.constData(), size_t(metafile.size())) ? ZEV_FILTER_OK
                                                                                            : ZEV_FILTER_FAILED;
}
