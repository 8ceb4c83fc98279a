/*
 * Shows a file as a picture, as a drawing, or as an empty white box when nothing could be loaded.
 * preview() drops the old content, sorts the path into drawing, clip or still picture, and keeps
 * either an image handle or a metafile object, never both. paintEvent renders the handle at the
 * window's device size and reuses that rendering until the size changes or another preview
 * replaces it.
 */
#include "zev/ui/controls/preview_window.h"

#include <QFileInfo>
#include <QPainter>

#include <zev/metafile/filter_bridge.h>
#include <zev/metafile/meta_obj.h>
#include <zev/objects/file_helpers.h>
#include <zev/support/text_routines.h>
#include <zevimg/zevimg.h>

#include <zev/mci/mci.h>
#include <zev/mci/video_surface.h>

namespace zev::ui {

PreviewWindow::PreviewWindow(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("id882"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

PreviewWindow::~PreviewWindow() { release(); }

// Setting image_ to -1 keeps a second call from deleting the same handle again. The rendering must
// go too, since paintEvent would take one of the right size as current.
void PreviewWindow::release() {
  if (image_ >= 0)
    zevimg_delete(image_);
  image_ = -1;
  meta_.reset();
  rendered_ = QImage();
}

void PreviewWindow::preview(const QString &pathOrEmpty) {
  release();
  path_ = pathOrEmpty;
  if (!pathOrEmpty.isEmpty()) {
    const std::string path = pathOrEmpty.toStdString();
    const QFileInfo info(pathOrEmpty);
    if (info.isFile() && IsSupportedFile(path)) {
      // A Windows metafile is a drawing the program reads itself, whether or
      // not a filter kit is there to say so.
      const bool drawing = MetaFileKind(path) == kKindVectorDrawing ||
                           zevimg_identify(path.c_str()) == ZEVIMG_WMF;
      if (drawing) {
        auto meta = std::make_unique<TMetaObj>();
        // The extension decides here, in upper or lower case: a drawing recognised by its content
        // but named otherwise takes the second route.
        const bool loaded = UpperCase(Extension(path)) == "WMF" ? meta->OpenMeta(path)
                                                                : meta->OpenMetaViaDLL(path);
        if (loaded && meta->HasMetafile())
          meta_ = std::move(meta);
      } else if (IsClipFile(path)) {
        // A clip previews as one of its first frames.
        mci::VideoFrame frame;
        if (mci::GrabVideoFrame(path, 0, 320, 240, frame) == mci::kOk) {
          // Rows are width * 4 bytes apart, 1280 for a frame 320 wide.
          const int16_t image = zevimg_from_pixels(frame.width, frame.height, 32, frame.pixels.data(),
                                                   static_cast<size_t>(frame.width) * 4, nullptr, 0);
          if (image >= 0)
            image_ = image;
        }
      } else {
        const int16_t image = zevimg_load(path.c_str());
        if (image >= 0)
          image_ = image;
      }
    }
  }
  update();
}

void PreviewWindow::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QRect client = rect();
  if (image_ >= 0) {
    const qreal ratio = devicePixelRatioF();
    // A 200 x 150 window at ratio 1.5 needs 300 x 225 pixels.
    const QSize pixels = (QSizeF(client.size()) * ratio).toSize();
    if (rendered_.isNull() || rendered_.size() != pixels) {
      rendered_ = QImage(pixels, QImage::Format_ARGB32);
      if (rendered_.isNull() ||
          zevimg_render_argb(image_, pixels.width(), pixels.height(),
                             reinterpret_cast<uint32_t *>(rendered_.bits()),
                             static_cast<size_t>(rendered_.bytesPerLine())) < 0)
        rendered_ = QImage();
      else
        rendered_.setDevicePixelRatio(ratio);
    }
    if (!rendered_.isNull()) {
      p.drawImage(QPoint(0, 0), rendered_);
      return;
    }
  }
  // A drawing is played over white; with nothing to show, a white box with
  // a black border.
  p.fillRect(client, Qt::white);
  if (meta_) {
    meta_->DrawFitted(p, client);
    return;
  }
  p.setPen(Qt::black);
  // A one-pixel pen draws one pixel beyond the rectangle's size, so it is reduced to keep the
  // right and bottom lines visible.
  p.drawRect(client.adjusted(0, 0, -1, -1));
}

}  // namespace zev::ui
