/*
 * Plays a metafile onto a white image of the requested size, scaled to fit it. Sizes that are
 * empty, too large or cannot be allocated return early with an error status and no image.
 * Otherwise the status comes from play(), and the image is returned whatever that status is.
 */
#include <gdi/render.h>

#include <QPainter>

namespace gdi {

RenderResult renderToImage(const Metafile &metafile, QSize size, const PlayLimits &limits) {
  RenderResult out;
  // Widening to 64 bits before multiplying keeps a huge width and height from overflowing int and
  // passing the limit.
  if (size.width() <= 0 || size.height() <= 0 ||
      qint64(size.width()) * size.height() > kMaxRenderPixels) {
    out.play.status = PlayStatus::PainterInactive;
    out.play.errorText = QStringLiteral("The picture size %1 x %2 cannot be rendered.")
                             .arg(size.width())
                             .arg(size.height());
    return out;
  }
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) {
    out.play.status = PlayStatus::PainterInactive;
    out.play.errorText = QStringLiteral("Not enough memory for a %1 x %2 picture.").arg(size.width()).arg(size.height());
    return out;
  }
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is moved out, as a QImage must outlive the
    // painter drawing on it.
    QPainter painter(&image);
    PlayOptions options;
    options.mapping = DeviceMapping::fitTo(QRect(QPoint(0, 0), size));
    options.limits = limits;
    out.play = play(metafile, painter, options);
  }
  out.image = std::move(image);
  return out;
}

}  // namespace gdi
