/*
 * Chooses what mime data can give as an embedded object or as a file link, and builds the mime
 * data that puts either one back. RichestType ranks the offered types and picks one; OfferOf and
 * EmbeddedFrom both rely on it, so for the same data the offer and the embedding agree. LinkFrom
 * works apart from it, from the file list alone. An object's picture is the one that came with the
 * data where there is one, else one made by PresentationOf. Only the last two functions touch the
 * clipboard itself, and they need a GUI application.
 */
#include "zev/ole/clipboard_object.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "zev/ole/presentation.h"

namespace zev::ole {

namespace {

constexpr auto kUriList = "text/uri-list";

// Types that carry no object of their own: the toolkits' and desktops'
// markers and internal forms, and text that is just text.
bool IsMarker(const QString &type) {
  static const char *const prefixes[] = {"application/x-qt-", "application/x-kde-", "application/x-qabstractitemmodel",
                                         "x-special/", "chromium/", "application/x-moz-"};
  for (const char *p : prefixes)
    if (type.startsWith(QLatin1String(p)))
      return true;
  return false;
}

// Higher is richer; 0 is no object.
int Rank(const QString &format) {
  // Parameters and case do not count: "Image/PNG;x=1" ranks as "image/png".
  const QString type = format.section(u';', 0, 0).trimmed().toLower();
  // Markers must go before the next test, or "application/x-qt-image" would rank 5. Names without
  // a slash, such as "TARGETS", are not mime types.
  if (!type.contains(u'/') || IsMarker(type))
    return 0;
  if (type.startsWith(u"application/"))
    return 5;
  if (type == u"image/svg+xml")
    return 4;
  if (type == u"image/png")
    return 3;
  if (type.startsWith(u"image/"))
    return 2;
  if (type == QLatin1String(kUriList))
    return 1;
  return 0;
}

std::vector<uint8_t> Bytes(const QByteArray &data) {
  return std::vector<uint8_t>(data.begin(), data.end());
}

// The clipboard's own picture, when it offers one: a decodable image type,
// else the toolkit's image.
QImage OfferedImage(const QMimeData &data) {
  for (const QString &format : data.formats()) {
    // SVG is passed over; when it is the object itself and no other picture is offered,
    // PresentationOf renders it.
    if (!format.startsWith(u"image/") || format == u"image/svg+xml")
      continue;
    QImage image;
    if (image.loadFromData(data.data(format)))
      return image;
  }
  if (data.hasImage()) {
    const QImage image = qvariant_cast<QImage>(data.imageData());
    if (!image.isNull())
      return image;
  }
  return {};
}

QImage Bounded(QImage image) {
  // The longer side comes down to the limit and the other follows: twice the limit by the limit
  // becomes the limit by half of it.
  if (image.width() > kMaxPresentationSide || image.height() > kMaxPresentationSide)
    return image.scaled(kMaxPresentationSide, kMaxPresentationSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

}  // namespace

std::string RichestType(const QMimeData *data) {
  if (data == nullptr)
    return {};
  QString best;
  int bestRank = 0;
  // Among equal ranks the type offered first wins. Data is fetched only for a type that would beat
  // the best so far, and an empty or oversized one leaves the rank alone: with an empty
  // application type (5) and a filled PNG (3), the PNG is chosen. The name is returned as offered,
  // parameters included, so that it finds the same data again.
  for (const QString &format : data->formats()) {
    const int rank = Rank(format);
    // Empty data is nothing to embed.
    if (rank <= bestRank)
      continue;
    const qsizetype size = data->data(format).size();
    if (size > 0 && size <= kMaxObjectBytes) {
      best = format;
      bestRank = rank;
    }
  }
  return best.toStdString();
}

ClipboardOffer OfferOf(const QMimeData *data) {
  ClipboardOffer offer;
  offer.canEmbed = !RichestType(data).empty();
  // This is a full LinkFrom, with the file's picture made as well.
  offer.canLink = LinkFrom(data).has_value();
  return offer;
}

std::optional<EmbeddedObject> EmbeddedFrom(const QMimeData *data) {
  const std::string type = RichestType(data);
  // Null data ends here too, as RichestType gives an empty string for it; the dereferences below
  // depend on that.
  if (type.empty())
    return std::nullopt;
  EmbeddedObject o;
  o.mimeType = type;
  o.bytes = Bytes(data->data(QString::fromStdString(type)));
  QImage image = OfferedImage(*data);
  o.presentation = image.isNull() ? PresentationOf(type, o.bytes) : Bounded(std::move(image));
  return o;
}

std::optional<LinkedObject> LinkFrom(const QMimeData *data) {
  if (data == nullptr || !data->hasFormat(QLatin1String(kUriList)))
    return std::nullopt;
  // The first URL that names an existing regular file wins. Remote URLs, missing files and folders
  // are passed over, and later files are ignored.
  for (const QUrl &url : data->urls()) {
    if (!url.isLocalFile())
      continue;
    const QFileInfo file(url.toLocalFile());
    if (!file.isFile())
      continue;
    LinkedObject link;
    link.path = file.absoluteFilePath().toStdString();
    link.mimeType = MimeTypeOfFile(file.absoluteFilePath());
    link.presentation = PresentationOfFile(file.absoluteFilePath(), link.mimeType);
    return link;
  }
  return std::nullopt;
}

namespace {

void AddPicture(QMimeData &data, const QImage &picture) {
  // A PNG already set is kept, so an object that is itself a PNG keeps its exact bytes.
  if (picture.isNull() || data.hasFormat(QStringLiteral("image/png")))
    return;
  const std::vector<uint8_t> png = EncodePng(picture);
  data.setData(QStringLiteral("image/png"),
               QByteArray(reinterpret_cast<const char *>(png.data()), static_cast<qsizetype>(png.size())));
}

}  // namespace

std::unique_ptr<QMimeData> MimeDataFor(const EmbeddedObject &object) {
  auto data = std::make_unique<QMimeData>();
  data->setData(QString::fromStdString(object.mimeType),
                QByteArray(reinterpret_cast<const char *>(object.bytes.data()),
                           static_cast<qsizetype>(object.bytes.size())));
  AddPicture(*data, object.presentation);
  return data;
}

std::unique_ptr<QMimeData> MimeDataFor(const LinkedObject &link) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(link.path))});
  AddPicture(*data, link.presentation);
  return data;
}

bool SetClipboardData(std::unique_ptr<QMimeData> data) {
  // The cast fails both without an application and with a console-only one. The data is then freed
  // with the unique_ptr.
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
    return false;
  // The clipboard takes ownership, hence the release.
  QGuiApplication::clipboard()->setMimeData(data.release());
  return true;
}

// The clipboard owns the result, which may become invalid when its contents change, so use it at
// once and do not delete it.
const QMimeData *ClipboardData() {
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
    return nullptr;
  return QGuiApplication::clipboard()->mimeData();
}

}  // namespace zev::ole
