/*
 * Makes the picture that stands for an object, from its bytes or from a linked file, and holds the
 * mime type and PNG helpers that go with it. PresentationOf and PresentationOfFile both hand a
 * lower-cased base type to Rendered, which picks the SVG, metafile or raster decoder. A null image
 * means "could not draw this" all the way up, and both then fall back to IconFor, which tries the
 * icon theme and ends in a labelled box.
 */
#include "zev/ole/presentation.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <gdi/reader.h>
#include <gdi/render.h>

namespace zev::ole {

namespace {

constexpr int kIconSide = 96;
// Largest file read for a link's picture.
constexpr qint64 kMaxLinkedFile = qint64(256) << 20;

QByteArray Array(std::span<const uint8_t> bytes) {
  // The bytes are copied, so the array may outlive the span.
  return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QString BaseType(std::string_view mimeType) {
  // A string_view need not end in a null, so its length is passed along. Case is kept here;
  // callers of Rendered lower it, since the comparisons there are exact.
  return QString::fromUtf8(mimeType.data(), static_cast<qsizetype>(mimeType.size())).section(u';', 0, 0).trimmed();
}

QSize Fitted(QSize size) {
  // A drawing that states no usable size gets a 4:3 default.
  if (size.isEmpty())
    return QSize(256, 192);
  if (size.width() > kMaxPresentationSide || size.height() > kMaxPresentationSide)
    size.scale(kMaxPresentationSide, kMaxPresentationSide, Qt::KeepAspectRatio);
  // Scaling a very long, thin size can round its short side to 0, which would make a null image.
  return size.expandedTo(QSize(1, 1));
}

QImage Svg(const QByteArray &data) {
  QSvgRenderer svg(data);
  if (!svg.isValid())
    return {};
  QImage image(Fitted(svg.defaultSize()), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it must be filled before drawing; transparent parts of
  // the drawing come out white.
  image.fill(Qt::white);
  QPainter p(&image);
  svg.render(&p);
  return image;
}

QImage Picture(const QByteArray &data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  // The size is set before read(), so the picture comes out already reduced and needs no scaling
  // afterwards.
  if (size.isValid() && (size.width() > kMaxPresentationSide || size.height() > kMaxPresentationSide))
    reader.setScaledSize(Fitted(size));
  return reader.read();
}

QImage Metafile(const QByteArray &data) {
  const gdi::ReadResult read = gdi::readMetafile(data);
  if (!read.ok())
    return {};
  return gdi::renderToImage(*read.metafile, Fitted(read.metafile->bounds().size())).image;
}

QImage Rendered(const QString &type, const QByteArray &data) {
  if (type == u"image/svg+xml")
    return Svg(data);
  // The metafile types must be tested before the general "image/" case, which would send WMF to
  // the raster reader.
  if (type == u"image/wmf" || type == u"image/x-wmf" || type == u"application/x-msmetafile")
    return Metafile(data);
  if (type.startsWith(u"image/"))
    return Picture(data);
  return {};
}

// Fonts and the icon theme need the application's GUI.
bool HaveGui() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

QImage LabelledBox(const QString &label) {
  QImage image(kIconSide * 2, kIconSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(Qt::darkGray, 2));
  // The inset keeps the whole 2-pixel outline inside the image.
  p.drawRect(image.rect().adjusted(1, 1, -2, -2));
  p.setPen(Qt::black);
  if (HaveGui())
    p.drawText(image.rect().adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWrapAnywhere, label);
  return image;
}

}  // namespace

QImage IconFor(std::string_view mimeType) {
  const QString type = BaseType(mimeType);
  const QMimeType known = QMimeDatabase().mimeTypeForName(type);
  // Names run from specific to general, with the type itself last, its slash turned into a dash:
  // "image/png" gives "image-png". A type the database does not know has only that one.
  QStringList names;
  if (known.isValid())
    names << known.iconName() << known.genericIconName();
  names << QString(type).replace(u'/', u'-');
  // Without a GUI the list is empty, so the result is the box, drawn without its text.
  for (const QString &name : HaveGui() ? names : QStringList()) {
    if (name.isEmpty() || !QIcon::hasThemeIcon(name))
      continue;
    const QImage image = QIcon::fromTheme(name).pixmap(kIconSide, kIconSide).toImage();
    if (!image.isNull())
      return image;
  }
  return LabelledBox(known.isValid() && !known.comment().isEmpty() ? known.comment() : type);
}

QImage PresentationOf(std::string_view mimeType, std::span<const uint8_t> bytes) {
  const QImage image = Rendered(BaseType(mimeType).toLower(), Array(bytes));
  return image.isNull() ? IconFor(mimeType) : image;
}

QImage PresentationOfFile(const QString &path, std::string_view mimeType) {
  QFile file(path);
  // The size is checked before readAll, so a larger file is never loaded; one of exactly 256 MiB
  // still is. A file that cannot be opened gets the icon as well.
  if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxLinkedFile) {
    const QImage image = Rendered(BaseType(mimeType).toLower(), file.readAll());
    if (!image.isNull())
      return image;
  }
  return IconFor(mimeType);
}

std::string MimeTypeOfFile(const QString &path) {
  return QMimeDatabase().mimeTypeForFile(path).name().toStdString();
}

std::string ExtensionFor(std::string_view mimeType) {
  const QMimeType type = QMimeDatabase().mimeTypeForName(BaseType(mimeType));
  const QString suffix = type.isValid() ? type.preferredSuffix() : QString();
  // Only a plain suffix names the file: nothing of the type may leave the folder.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._+-]{1,16}$"));
  // "image/svg+xml" gives "svg", and a double suffix such as "tar.gz" passes, but ".." does not.
  // Types unknown to the database have no suffix and become "bin".
  if (suffix.isEmpty() || !plain.match(suffix).hasMatch() || suffix.contains(QLatin1String("..")))
    return "bin";
  return suffix.toStdString();
}

std::vector<uint8_t> EncodePng(const QImage &image) {
  if (image.isNull())
    return {};
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // A failed save gives the same empty result as a null image, so callers cannot tell the two
  // apart.
  if (!image.save(&buffer, "PNG"))
    return {};
  return std::vector<uint8_t>(data.begin(), data.end());
}

QImage DecodePng(std::span<const uint8_t> bytes) {
  if (bytes.empty())
    return {};
  QImage image;
  // Bytes that do not decode leave the image null, the same answer as for empty input.
  image.loadFromData(Array(bytes), "PNG");
  return image;
}

}  // namespace zev::ole
