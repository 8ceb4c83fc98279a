#include "zev/ui/controls/bitmap_drawing.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <zev/metafile/meta_obj.h>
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
// Largest picture rendered in one piece for printing or the clipboard.
constexpr qint64 kMaxRenderPixels = qint64(1) << 26;
// Longest printed line of a note, in characters.
constexpr int kMaxNoteLine = 255;

// The picture of `handle` rendered at `size`; null on failure (`result`
// gets the library's answer).
QImage Render(int16_t handle, QSize size, int *result = nullptr) {
  int r = ZEVIMG_E_ARG;
  QImage image;
  if (handle >= 0 && !size.isEmpty() && qint64(size.width()) * size.height() <= kMaxRenderPixels) {
    image = QImage(size, QImage::Format_ARGB32);
    if (image.isNull()) {
      r = ZEVIMG_E_NOMEM;
    } else {
      r = zevimg_render_argb(handle, size.width(), size.height(),
                             reinterpret_cast<uint32_t *>(image.bits()),
                             static_cast<size_t>(image.bytesPerLine()));
      if (r < 0)
        image = QImage();
    }
  }
  if (result)
    *result = r;
  return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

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

QRect ClientBox(const TBitmapObj &object) {
  const QRect box(0, 0, kBoxWidth, kBoxHeight);
  if (object.DisplayWindow == 0)
    return box;
  const auto *window = reinterpret_cast<const QWidget *>(object.DisplayWindow);
  return window->rect().intersected(box);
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
  const QRect box(0, 0, kBoxWidth, kBoxHeight);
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
  const QSize size(object.DisplayWidth, object.DisplayHeight);
  const int x = (kBoxWidth - size.width()) / 2;
  const int y = (kBoxHeight - size.height()) / 2;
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
  const QRect target(x, y, width, height);
  int r = 0;
  QImage picture = Render(object.AccuHandle, target.size(), &r);
  if (picture.isNull())  // too large for one piece: the painter scales it
    picture = Render(object.AccuHandle, QSize(object.Width(), object.Height()), &r);
  if (picture.isNull())
    RecordDiagnostic("TBitmapObj.PrintBitmap", "IMG_print_bitmap", r);
  else
    painter->drawImage(target, picture);
  if (!withText)
    return;
  const QFontMetrics fm(painter->font(), painter->device());
  const int cw = std::max(1, fm.maxWidth());
  const int th = fm.height();
  int line = y + height + th;
  auto write = [&](int at, const QString &text) {
    painter->drawText(QPoint(at, line + fm.ascent()), text);
    line += th;
  };
  // Texts of older databases that are not UTF-8 read as Windows-1252.
  auto text = [](const std::string &bytes) { return QString::fromStdString(TextFromBytes(bytes)); };
  write(5 * cw, QStringLiteral(" FILENAME: ") + text(object.FileName));
  write(5 * cw, QStringLiteral("IMAGENAME: ") + text(object.ImageName));
  write(5 * cw, QStringLiteral(" COMPRESS: ") + QString::fromStdString(object.MethodName()));
  const QString note = text(object.Note);
  const int deviceWidth = painter->device() ? painter->device()->width() : 80 * cw;
  // As many characters as the page holds beside the margin, at most 255.
  const int perLine = std::clamp((deviceWidth - 4 * cw) / cw, 1, kMaxNoteLine);
  for (qsizetype i = 0; i < note.size(); i += perLine) {
    QString piece = note.mid(i, perLine);
    piece.remove(QLatin1Char('\r'));
    piece.remove(QLatin1Char('\n'));
    write(4 * cw, piece);
  }
}

void QtBitmapDrawing::CopyToClipboard(TBitmapObj &object) {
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
  QImage picture;
  if (IsMetafile(object)) {
    if (!object.MetaObj->SaveAs(path)) {
      DeleteFile(path);
      return;
    }
    picture = object.MetaObj->RenderToImage(QSize(object.MetaObj->Width(), object.MetaObj->Height()));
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
  auto *data = new QMimeData;
  data->setData(QStringLiteral("image/x-wmf"), bytes);
  if (!picture.isNull())
    data->setImageData(picture);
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
