// TMetaObj: drawing fitted into a box and rendering into an image.
#include <zev/metafile/meta_obj.h>

#include <zev/metafile/meta_fit.h>
#include <zev/support/diagnostics.h>

#include <gdi/render.h>

#include <QPainter>

namespace zev {

namespace {

void recordNoMetafile() { RecordDiagnostic("Error", "MetaHandle <= 0", 0); }

}  // namespace

// Anisotropic mapping onto `viewport`. The window starts as the placeable
// bounding box when the picture has a usable one, else as `extent` from
// (0, 0), so drawing units are device pixels until the metafile sets its own
// window, which is then stretched over the viewport.
gdi::PlayOptions TMetaObj::playOptions(const QRect &viewport, const QSize &extent) const {
  gdi::PlayOptions options;
  options.limits = limits_;
  options.mapping.mapMode = gdi::MM_ANISOTROPIC;
  options.mapping.viewportOrg = viewport.topLeft();
  options.mapping.viewportExt = viewport.size();
  options.mapping.windowOrg = QPoint(0, 0);
  options.mapping.windowExt = extent;
  // The box as loaded is used, not the one SetExtent edits, so a new extent changes what is saved
  // but not how the picture is drawn.
  if (placeable_) {
    // Computed as int because two 16-bit edges can lie up to 65535 apart.
    const int w = int(loadedApm_.right) - loadedApm_.left;
    const int h = int(loadedApm_.bottom) - loadedApm_.top;
    // A box without width or height cannot serve as a window, so the extent from (0, 0) stays. A
    // negative span is passed on as it is.
    if (w != 0 && h != 0) {
      options.mapping.windowOrg = QPoint(loadedApm_.left, loadedApm_.top);
      options.mapping.windowExt = QSize(w, h);
    }
  }
  return options;
}

bool TMetaObj::DrawFitted(QPainter &painter, const QRect &target) const {
  if (!metafile_) {
    recordNoMetafile();
    return false;
  }
  QRect viewport = target;
  // Only a placeable picture has a size of its own to keep or shrink; a plain one is stretched
  // over the whole target.
  if (placeable_) {
    const TMetaFit fit = FitPlaceable(QSize(width_, height_), target.size());
    viewport = QRect(target.topLeft() + fit.origin, fit.size);
  }
  const gdi::PlayOptions options =
      playOptions(viewport, placeable_ ? viewport.size() : target.size());
  if (!painter.isActive())
    return false;
  painter.save();
  // A clip the caller has set is narrowed, never widened. The clip is the whole target and not the
  // viewport, and it must follow save() so that restore() takes it away again.
  painter.setClipRect(target, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  const gdi::PlayResult result = gdi::play(*metafile_, painter, options);
  painter.restore();
  return result.ok();
}

bool TMetaObj::DrawOver(QPainter &painter, const QRect &target) const {
  if (!metafile_) {
    recordNoMetafile();
    return false;
  }
  // Unlike DrawFitted, this stretches placeable pictures over the target too, and it refuses an
  // empty target.
  if (!painter.isActive() || target.isEmpty())
    return false;
  painter.save();
  painter.setClipRect(target, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  const gdi::PlayResult result = gdi::play(*metafile_, painter, playOptions(target, target.size()));
  painter.restore();
  return result.ok();
}

QImage TMetaObj::RenderToImage(QSize size, bool *played) const {
  // Cleared first, so that each early return below reports a failed play.
  if (played)
    *played = false;
  if (!metafile_) {
    recordNoMetafile();
    return QImage();
  }
  // The product is taken in 64 bits: 100000 x 100000 is more than an int holds and would slip past
  // the limit.
  if (size.width() <= 0 || size.height() <= 0 ||
      qint64(size.width()) * size.height() > gdi::kMaxRenderPixels) {
    RecordDiagnostic("TMetaObj.RenderToImage", "size refused", size.width());
    return QImage();
  }
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) {
    RecordDiagnostic("TMetaObj.RenderToImage", "no memory for the image", size.width());
    return QImage();
  }
  // A new QImage holds undefined pixels; white is what shows where the metafile draws nothing.
  image.fill(Qt::white);
  gdi::PlayResult result;
  {
    // The inner scope ends the painter before the image is handed out.
    QPainter painter(&image);
    result = gdi::play(*metafile_, painter, playOptions(QRect(QPoint(0, 0), size), size));
  }
  // The image is returned even when the play failed, with whatever was drawn until then, so
  // callers must look at `played` and not only for a null image.
  if (played)
    *played = result.ok();
  return image;
}

QImage TMetaObj::RenderThumbnail(bool *played) const {
  return RenderToImage(QSize(kThumbWidth, kThumbHeight), played);
}

}  // namespace zev
