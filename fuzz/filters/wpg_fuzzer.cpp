// Arbitrary bytes through libwpg into the drawing interface and the
// metafile writer; what comes out must read back and play.
#include <zev/filters/wpg_import.h>

#include <gdi/reader.h>
#include <gdi/render.h>

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "filters_wpg_fuzzer";
  static char *argv[] = {name, nullptr};
  static QGuiApplication *app = new QGuiApplication(argc, argv);
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (size_t(1) << 18))
    return 0;
  const QByteArray wmf = zev::filters::WpgBytesToMetafile(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (wmf.isEmpty())
    return 0;
  const gdi::ReadResult read = gdi::readMetafile(wmf);
  if (!read.metafile)
    __builtin_trap();
  gdi::renderToImage(*read.metafile, QSize(64, 48));
  return 0;
}
