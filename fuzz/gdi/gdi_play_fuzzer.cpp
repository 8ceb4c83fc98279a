// Reads arbitrary bytes as a metafile and plays what parses twice: rendered
// into a thumbnail-sized image, and onto a small image under a caller clip,
// a scaling transform and an isotropic mapping with antialiasing.
#include <gdi/player.h>
#include <gdi/reader.h>
#include <gdi/render.h>

#include "../gui_app.h"
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevfuzz::StartGuiApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (size_t(1) << 20))
    return 0;
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const gdi::ReadResult read = gdi::readMetafile(bytes);
  if (!read.ok())
    return 0;
  const gdi::Metafile &mf = *read.metafile;
  // Every record view must stay inside the input.
  uint64_t sum = 0;
  for (size_t i = 0; i < mf.recordCount(); ++i) {
    const gdi::RecordView r = mf.record(i);
    if (r.words())
      sum += r.u16(r.words() - 1);
  }
  (void)sum;

  gdi::PlayLimits limits;
  limits.maxWork = 4'000'000;
  limits.maxBitmapPixels = int64_t(1) << 20;
  (void)gdi::renderToImage(mf, QSize(48, 36), limits);

  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setClipRect(QRect(2, 2, 28, 28));
  painter.scale(0.5, 1.5);
  gdi::PlayOptions options;
  options.mapping.mapMode = gdi::MM_ISOTROPIC;
  options.mapping.windowExt = QSize(100, -100);
  options.mapping.viewportExt = QSize(64, 20);
  options.mapping.viewportOrg = QPoint(3, 30);
  options.windowFromPlaceableBounds = true;
  options.antialias = true;
  options.deviceDpi = QSizeF(300, 300);
  options.limits = limits;
  (void)gdi::play(mf, painter, options);
  return 0;
}
