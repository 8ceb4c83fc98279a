// Plays a metafile onto the SVG and PDF painters.
#include <zev/filters/metafile_export.h>

#include <gdi/player.h>
#include <gdi/reader.h>

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <cmath>

namespace zev::filters {

namespace {

// Parses metafile bytes once, works out a size in pixels at 96 dpi and plays the records onto an
// SVG or PDF painter of that size. MetafilePageSize goes through the same parse, so it agrees with
// the page the PDF gets.
constexpr double kDpi = 96.0;

struct Picture {
  gdi::Metafile metafile;
  QSize pixels;  // at kDpi
};

std::optional<Picture> parse(const QByteArray &bytes) {
  gdi::ReadResult read = gdi::readMetafile(bytes);
  if (!read.metafile)
    return std::nullopt;
  // 256 by 256 stands when there is no placeable header or its size rounds to 0 or exceeds 20000
  // pixels.
  Picture p{std::move(*read.metafile), QSize(256, 256)};
  if (const auto &ph = p.metafile.placeable()) {
    const double upi = ph->unitsPerInch > 0 ? ph->unitsPerInch : 1440;
    // 2032 units at 1016 per inch are two inches, or 192 pixels; abs allows for mirrored bounds.
    const int w = int(std::lround(std::abs(ph->right - ph->left) * kDpi / upi));
    const int h = int(std::lround(std::abs(ph->bottom - ph->top) * kDpi / upi));
    if (w > 0 && h > 0 && w <= 20000 && h <= 20000)
      p.pixels = QSize(w, h);
  }
  return p;
}

bool playOnto(const Picture &picture, QPainter &painter, const QRect &target) {
  // The painter is inactive when it could not begin on its device, for example because the target
  // cannot be opened.
  if (!painter.isActive())
    return false;
  gdi::PlayOptions options;
  options.mapping = gdi::DeviceMapping::fitTo(target);
  options.windowFromPlaceableBounds = true;
  options.deviceDpi = QSizeF(kDpi, kDpi);
  painter.fillRect(target, Qt::white);
  return gdi::play(picture.metafile, painter, options).ok();
}

}  // namespace

QSizeF MetafilePageSize(const QByteArray &metafile) {
  const auto picture = parse(metafile);
  if (!picture)
    return {};
  // Pixels to points: 192 pixels become 144 points.
  return QSizeF(picture->pixels) * 72.0 / kDpi;
}

bool MetafileToSvg(const QByteArray &metafile, const std::string &target) {
  const auto picture = parse(metafile);
  if (!picture)
    return false;
  QSvgGenerator svg;
  svg.setFileName(QString::fromStdString(target));
  svg.setSize(picture->pixels);
  svg.setViewBox(QRect(QPoint(0, 0), picture->pixels));
  svg.setResolution(int(kDpi));
  QPainter painter(&svg);
  const bool ok = playOnto(*picture, painter, QRect(QPoint(0, 0), picture->pixels));
  // end() completes the output, so it must run before the file's size is asked.
  return painter.end() && ok && QFile(QString::fromStdString(target)).size() > 0;
}

bool MetafileToPdf(const QByteArray &metafile, const std::string &target) {
  const auto picture = parse(metafile);
  if (!picture)
    return false;
  QPdfWriter pdf(QString::fromStdString(target));
  pdf.setResolution(int(kDpi));
  pdf.setPageSize(QPageSize(QSizeF(picture->pixels) * 72.0 / kDpi, QPageSize::Point));
  // Without margins the paintable area is the whole page and matches the target rectangle.
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter(&pdf);
  const bool ok = playOnto(*picture, painter, QRect(QPoint(0, 0), picture->pixels));
  return painter.end() && ok && QFile(QString::fromStdString(target)).size() > 0;
}

}  // namespace zev::filters
