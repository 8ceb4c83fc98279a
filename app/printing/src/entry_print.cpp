/*
 * Renders an entry's picture through the image library, has the painter stretch it over the
 * target, then writes text downward from the target's bottom edge. PrintEntry drives the helpers:
 * RenderPicture supplies the image, PrintText decodes stored strings and NotePieces cuts the note.
 * PrintEntry reports failures as diagnostics, not to its caller.
 */
#include "zev/printing/entry_print.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include <zev/objects/bitmap_obj.h>
#include <zev/support/diagnostics.h>
#include <zev/support/text_routines.h>
#include <zevimg/zevimg.h>

#include <algorithm>

namespace zev {

QImage RenderPicture(int16_t handle, QSize size, int *result) {
  int r = ZEVIMG_E_ARG;
  QImage image;
  // The product is taken in 64 bits so large sides cannot overflow; 8192 x 8192 is exactly the
  // limit and still passes. A refused request leaves ZEVIMG_E_ARG as the result.
  if (handle >= 0 && !size.isEmpty() && qint64(size.width()) * size.height() <= kMaxRenderPixels) {
    image = QImage(size, QImage::Format_ARGB32);
    if (image.isNull()) {
      r = ZEVIMG_E_NOMEM;
    } else {
      r = zevimg_render_argb(handle, size.width(), size.height(), reinterpret_cast<uint32_t *>(image.bits()),
                             static_cast<size_t>(image.bytesPerLine()));
      if (r < 0)
        image = QImage();
    }
  }
  if (result)
    *result = r;
  return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QFont PrintFont() {
  QFont font(QStringLiteral("monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSize(10);
  return font;
}

QString PrintText(const std::string &bytes) { return QString::fromStdString(TextFromBytes(bytes)); }

QStringList NotePieces(const QString &note, int perLine) {
  QStringList pieces;
  perLine = std::max(1, perLine);
  // Cutting comes before the line breaks are removed, so pieces can be short or empty: "ab\r\ncd"
  // at 2 per line gives "ab", "" and "cd".
  for (qsizetype i = 0; i < note.size(); i += perLine) {
    QString piece = note.mid(i, perLine);
    piece.remove(QLatin1Char('\r'));
    piece.remove(QLatin1Char('\n'));
    pieces << piece;
  }
  return pieces;
}

void PrintEntry(QPainter &painter, TBitmapObj &object, const QRect &target, bool withText) {
  if (object.AccuHandle < 0) {
    RecordDiagnostic("TBitmapObj.PrintBitmap", "AccuHandle < 0", object.AccuHandle);
    return;
  }
  const QSize own(object.Width(), object.Height());
  int r = 0;
  QImage picture;
  if (!target.isEmpty()) {
    // Both sides must fit within the picture's own: a 400 x 100 picture for a 200 x 200 target is
    // rendered at its own size.
    const bool shrink = own.isEmpty() || (target.width() <= own.width() && target.height() <= own.height());
    picture = RenderPicture(object.AccuHandle, shrink ? target.size() : own, &r);
    if (picture.isNull() && shrink)  // too large for one piece: the painter scales it
      picture = RenderPicture(object.AccuHandle, own, &r);
  }
  // A missing picture does not end the print; the text below is still written.
  if (picture.isNull()) {
    RecordDiagnostic("TBitmapObj.PrintBitmap", "IMG_print_bitmap", r);
  } else {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, picture);
    painter.restore();
  }
  if (!withText)
    return;
  const QFontMetrics fm(painter.font(), painter.device());
  const int cw = std::max(1, fm.maxWidth());
  const int th = fm.height();
  int line = target.y() + target.height() + th;
  auto write = [&](int at, const QString &text) {
    // `line` is the top of the text row, while drawText takes the baseline, hence the ascent.
    painter.drawText(QPoint(at, line + fm.ascent()), text);
    line += th;
  };
  write(5 * cw, QStringLiteral(" FILENAME: ") + PrintText(object.FileName));
  write(5 * cw, QStringLiteral("IMAGENAME: ") + PrintText(object.ImageName));
  write(5 * cw, QStringLiteral(" COMPRESS: ") + QString::fromStdString(object.MethodName()));
  const int deviceWidth = painter.device() ? painter.device()->width() : 80 * cw;
  // With a width of 2000 and cw of 25, (2000 - 100) / 25 gives 76 characters.
  const int perLine = std::clamp((deviceWidth - 4 * cw) / cw, 1, kMaxNoteLine);
  for (const QString &piece : NotePieces(PrintText(object.Note), perLine))
    write(4 * cw, piece);
}

}  // namespace zev
