#include "zev/ui/controls/bitmap_drawing.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

#include <zev/metafile/meta_obj.h>
#include <zev/objects/ole_obj.h>
#include <zev/printing/entry_print.h>
#include <zev/resources/artwork.h>
#include <zev/store/bitmap_record.h>
#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/scratch.h>
#include <zev/support/text_routines.h>
#include <zev/support/ui_seam.h>
#include <zevimg/zevimg.h>

#include <algorithm>
#include <cmath>

namespace zev::ui {

namespace {

constexpr int kBoxWidth = TBitmapObj::kBoxWidth;
constexpr int kBoxHeight = TBitmapObj::kBoxHeight;

QImage Render(int16_t handle, QSize size, int *result = nullptr) { return RenderPicture(handle, size, result); }

// A black-and-white picture shrunk so that black wins (each target pixel is
// the darkest of the source pixels it covers), so thin lines survive.
QImage ShrinkBlackOnWhite(const QImage &full, QSize size) {
  QImage out(size, QImage::Format_RGB32);
  const int sw = full.width(), sh = full.height();
  for (int y = 0; y < size.height(); ++y) {
    const int y0 = int(qint64(y) * sh / size.height());
    const int y1 = std::max(y0 + 1, int(qint64(y + 1) * sh / size.height()));
    auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      const int x0 = int(qint64(x) * sw / size.width());
      const int x1 = std::max(x0 + 1, int(qint64(x + 1) * sw / size.width()));
      QRgb v = 0xFFFFFFFFu;
      for (int sy = y0; sy < y1 && sy < sh; ++sy) {
        const auto *src = reinterpret_cast<const QRgb *>(full.constScanLine(sy));
        for (int sx = x0; sx < x1 && sx < sw; ++sx)
          v &= src[sx];
      }
      row[x] = v | 0xFF000000u;
    }
  }
  return out;
}

// The area an entry is drawn in: the slide box, or the display window when
// it has grown larger than the box.
QRect DrawArea(const TBitmapObj &object) {
  if (object.DisplayWindow == 0)
    return {0, 0, kBoxWidth, kBoxHeight};
  const auto *window = reinterpret_cast<const QWidget *>(object.DisplayWindow);
  return {0, 0, std::max(window->width(), kBoxWidth), std::max(window->height(), kBoxHeight)};
}

QRect ClientBox(const TBitmapObj &object) {
  const QRect area = DrawArea(object);
  if (object.DisplayWindow == 0)
    return area;
  const auto *window = reinterpret_cast<const QWidget *>(object.DisplayWindow);
  return window->rect().intersected(area);
}

// The size a picture is shown at in `area`: in the slide box the entry's
// own display size; in a larger area the same fit (both sides shrink by
// steps of 0.95 until the picture lies inside), from the picture's full
// size, so it grows with the window but never beyond its own size.
QSize DisplaySize(const TBitmapObj &object, const QRect &area) {
  const QSize fitted(object.DisplayWidth, object.DisplayHeight);
  if (area.width() <= kBoxWidth && area.height() <= kBoxHeight)
    return fitted;
  int64_t width = object.Width(), height = object.Height();
  if (width < fitted.width() || height < fitted.height())
    return fitted;
  while (width >= area.width() - 2 || height >= area.height() - 2) {
    width = std::llround(width * 0.95);
    height = std::llround(height * 0.95);
  }
  return {static_cast<int>(std::max<int64_t>(width, fitted.width())),
          static_cast<int>(std::max<int64_t>(height, fitted.height()))};
}

// `image` as the bytes of a file of `format` ("PNG", "BMP").
QByteArray ImageBytes(const QImage &image, const char *format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format))
    bytes.clear();
  return bytes;
}

// The metafile drawn as an SVG document of `size` pixels (empty on failure).
QByteArray SvgOf(const TMetaObj &meta, QSize size) {
  if (size.isEmpty())
    return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(size);
  generator.setViewBox(QRect(QPoint(0, 0), size));
  generator.setTitle(QStringLiteral("Zevpix drawing"));
  bool played = false;
  {
    QPainter painter;
    if (painter.begin(&generator)) {
      painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
      played = meta.DrawOver(painter, QRect(QPoint(0, 0), size));
      painter.end();
    }
  }
  if (!played)
    bytes.clear();
  return bytes;
}

bool IsMetafile(const TBitmapObj &object) {
  return object.MetaObj && (object.IsMeta || object.Kind == TBitmapRecord::kMetafile);
}

}  // namespace

void QtBitmapDrawing::ShowBitmap(TBitmapObj &object) {
  Ui().SetStatusText(object.ImageName);
  auto *painter = reinterpret_cast<QPainter *>(object.DisplayDC);
  if (!painter || !painter->isActive()) {
    RecordDiagnostic("TBitmapObj.ShowBitmap", "DisplayDC = 0", 0);
    return;
  }
  const QRect box = DrawArea(object);
  if (object.HasVideo) {
    // The clip draws its frames over this box itself.
    painter->fillRect(box, Qt::black);
    return;
  }
  if (IsMetafile(object)) {
    painter->fillRect(box, Qt::white);
    object.MetaObj->DrawFitted(*painter, ClientBox(object));
    object.DisplayStale = false;
    return;
  }
  const QSize size = DisplaySize(object, box);
  const int x = (box.width() - size.width()) / 2;
  const int y = (box.height() - size.height()) / 2;
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QSize pixels(static_cast<int>(std::lround(size.width() * ratio)),
                     static_cast<int>(std::lround(size.height() * ratio)));
  const bool remake = object.DisplayStale || display_.isNull() || displayOwner_ != &object ||
                      displayHandle_ != object.AccuHandle || display_.size() != pixels;
  if (remake) {
    display_ = QImage();
    displayOwner_ = &object;
    displayHandle_ = object.AccuHandle;
    int r = 0;
    const QSize full(object.Width(), object.Height());
    if (object.BitsPerPixel() == 1 && full.width() > pixels.width() && full.height() > pixels.height() &&
        qint64(full.width()) * full.height() <= kMaxRenderPixels) {
      const QImage whole = Render(object.AccuHandle, full, &r);
      if (!whole.isNull())
        display_ = ShrinkBlackOnWhite(whole, pixels);
    } else {
      display_ = Render(object.AccuHandle, pixels, &r);
    }
    if (display_.isNull()) {
      RecordDiagnostic("TBitmapObj.ShowBitmap", "IMG_display_bitmap", r < 0 ? r : ZEVIMG_E_ARG);
    } else {
      display_.setDevicePixelRatio(ratio);
      ++builds_;
    }
    object.DisplayStale = false;
  }
  painter->fillRect(box, Qt::black);
  if (!display_.isNull())
    painter->drawImage(QPoint(x, y), display_);
  Ui().SetStatusText("Ready");
}

void QtBitmapDrawing::PrintBitmap(TBitmapObj &object, uintptr_t deviceContext, int x, int y, int width,
                                  int height, bool withText) {
  auto *painter = reinterpret_cast<QPainter *>(deviceContext);
  if (!painter || !painter->isActive()) {
    RecordDiagnostic("TBitmapObj.PrintBitmap", "no device context", 0);
    return;
  }
  PrintEntry(*painter, object, QRect(x, y, width, height), withText);
}

void QtBitmapDrawing::CopyToClipboard(TBitmapObj &object) {
  // An object goes back as the application that made it can take it.
  if (object.IsOle) {
    if (object.OleObj)
      object.OleObj->CopyToClipboard();
    return;
  }
  QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                              ? QGuiApplication::clipboard()
                              : nullptr;
  if (!clipboard) {
    AppMessageBox("Clipboard unavailable", "Error", ZEV_MB_OK);
    return;
  }
  clipboard->clear();
  const std::string path = TempFileName("MET", 1);
  if (path.empty()) {
    RecordDiagnostic("TBitmapObj.CopyToClipboard", "no scratch file", 0);
    return;
  }
  // The metafile writer replaces the target of a symbolic link, so a stale
  // file or link of this stable name goes first.
  RemoveTempFile("MET", 1);
  const bool metafile = IsMetafile(object);
  QImage picture;
  QByteArray svg;
  if (metafile) {
    if (!object.MetaObj->SaveAs(path)) {
      DeleteFile(path);
      return;
    }
    const QSize size(object.MetaObj->Width(), object.MetaObj->Height());
    picture = object.MetaObj->RenderToImage(size);
    svg = SvgOf(*object.MetaObj, size);
  } else {
    const int r = zevimg_save(object.AccuHandle, path.c_str(), ZEVIMG_WMF);
    if (r < 0) {
      CheckImageResult(static_cast<int16_t>(r));
      DeleteFile(path);
      return;
    }
    // Read back and written again by the metafile object, as every other
    // metafile the program hands out.
    TMetaObj written;
    if (written.OpenMeta(path))
      written.SaveAs(path);
    picture = Render(object.AccuHandle, QSize(object.Width(), object.Height()));
  }
  QFile file(QString::fromStdString(path));
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly))
    bytes = file.readAll();
  file.close();
  DeleteFile(path);
  if (bytes.isEmpty()) {
    RecordDiagnostic("TBitmapObj.CopyToClipboard", "metafile not read back", 0);
    return;
  }
  // Every program finds a form it reads: the picture as PNG and BMP files
  // (and as an image for Qt programs), the metafile itself, and a drawing
  // as SVG.
  auto *data = new QMimeData;
  if (!picture.isNull()) {
    data->setImageData(picture);
    data->setData(QStringLiteral("image/png"), ImageBytes(picture, "PNG"));
    data->setData(QStringLiteral("image/bmp"), ImageBytes(picture, "BMP"));
  } else {
    RecordDiagnostic("TBitmapObj.CopyToClipboard", "picture too large for the clipboard", 0);
  }
  data->setData(QStringLiteral("image/x-wmf"), bytes);
  if (!svg.isEmpty())
    data->setData(QStringLiteral("image/svg+xml"), svg);
  clipboard->setMimeData(data);
  QApplication::beep();
}

int16_t QtBitmapDrawing::ResourcePicture(int id) {
  const QSize size = res::BitmapSize(id);
  if (size.isEmpty())
    return -1;
  const QImage image = res::BitmapImage(id, size).convertToFormat(QImage::Format_RGB32);
  if (image.isNull())
    return -1;
  const int16_t handle = zevimg_from_pixels(image.width(), image.height(), 32, image.constBits(),
                                            static_cast<size_t>(image.bytesPerLine()), nullptr, 0);
  return handle < 0 ? int16_t{-1} : handle;
}

void QtBitmapDrawing::ForgetDisplayBitmap() {
  display_ = QImage();
  displayOwner_ = nullptr;
  displayHandle_ = -1;
}

void QtBitmapDrawing::DeleteDisplayBitmap() { ForgetDisplayBitmap(); }

QtBitmapDrawing &ProgramBitmapDrawing() {
  static QtBitmapDrawing drawing;
  return drawing;
}

void InstallBitmapDrawing() { SetBitmapDrawing(&ProgramBitmapDrawing()); }

}  // namespace zev::ui
