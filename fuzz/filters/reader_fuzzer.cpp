// Arbitrary bytes through one of the kit's readers (built once per reader:
// ZEV_FUZZ_WPG picks the drawing interface behind libwpg, else the
// plotter-language reader). What the reader writes must read back as a
// metafile and play into a small image.
#ifdef ZEV_FUZZ_WPG
#include <zev/filters/wpg_import.h>
#define ZEV_FUZZ_READER zev::filters::WpgBytesToMetafile
#else
#include <zev/filters/hpgl_reader.h>
#define ZEV_FUZZ_READER zev::filters::HpglToMetafile
#endif

#include <gdi/reader.h>
#include <gdi/render.h>

#include "../gui_app.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevfuzz::StartGuiApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (size_t(1) << 18))
    return 0;
  const QByteArray wmf = ZEV_FUZZ_READER(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (wmf.isEmpty())
    return 0;
  const gdi::ReadResult read = gdi::readMetafile(wmf);
  if (!read.metafile)
    __builtin_trap();  // the reader's own output must be a metafile
  gdi::renderToImage(*read.metafile, QSize(64, 48));
  return 0;
}
