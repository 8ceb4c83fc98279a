// Export library writing a metafile as SVG, PDF or EPS (ZEV_EXPORT_SVG,
// _PDF, _EPS). EPS is made from our PDF by Ghostscript.
#include "ready.h"

#include <zev/filters/conversions.h>
#include <zev/filters/converter.h>
#include <zev/filters/kit_api.h>
#include <zev/filters/metafile_export.h>

#include <filesystem>

// Turns a metafile into the one vector format chosen at build time. HSIFilterReady names
// Ghostscript as a requirement only in the EPS build, and HSIExportFilter does the writing,
// ignoring the parameter block.
extern "C" ZEV_FILTER_API int16_t HSIFilterReady(char *missing, int size) {
#ifdef ZEV_EXPORT_EPS
  return zev::filters::ReadyWhenOneOf({zev::filters::kGhostscriptProgram}, missing, size);
#else
  return zev::filters::ReadyWhenOneOf({}, missing, size);
#endif
}

extern "C" ZEV_FILTER_API int16_t HSIExportFilter(const char *source, const char *target, uint8_t *) {
  std::string bytes;
  // Null paths are tested before they become strings; a source above 1 GiB is refused.
  if (!source || !target || !zev::filters::ReadWholeFile(source, bytes, size_t(1) << 30))
    return ZEV_FILTER_FAILED;
  const QByteArray metafile = QByteArray::fromStdString(bytes);
#if defined(ZEV_EXPORT_SVG)
  return zev::filters::MetafileToSvg(metafile, target) ? ZEV_FILTER_OK : ZEV_FILTER_FAILED;
#elif defined(ZEV_EXPORT_PDF)
  return zev::filters::MetafileToPdf(metafile, target) ? ZEV_FILTER_OK : ZEV_FILTER_FAILED;
#else
  // Holds the intermediate PDF and deletes it on return, so it must live until PdfToEps is done.
  zev::filters::PrivateDir dir;
  if (!dir.ok())
    return ZEV_FILTER_FAILED;
  const std::string pdf = (std::filesystem::path(dir.path()) / "drawing.pdf").string();
  if (!zev::filters::MetafileToPdf(metafile, pdf))
    return ZEV_FILTER_FAILED;
  return zev::filters::PdfToEps(pdf, target);
#endif
}
