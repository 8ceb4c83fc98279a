// What the clipboard holds as an object of another application: its richest
// data type (kept byte for byte as an embedded object's native data, with
// its MIME type and a presentation picture) and a file link (a local file
// of text/uri-list, as a file manager copies it).
#ifndef ZEV_OLE_CLIPBOARD_OBJECT_H
#define ZEV_OLE_CLIPBOARD_OBJECT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

class QMimeData;

namespace zev::ole {

// An object to embed: the native data, its MIME type, its picture.
struct EmbeddedObject {
  std::string mimeType;
  std::vector<uint8_t> bytes;
  QImage presentation;
};

// A link to a file: its absolute path, its MIME type, its picture.
struct LinkedObject {
  std::string path;
  std::string mimeType;
  QImage presentation;
};

// Which of the two the data can give.
struct ClipboardOffer {
  bool canEmbed = false;
  bool canLink = false;
};

// The data's richest type an application registers: a document type of an
// application (application/...) before a drawing (image/svg+xml), a picture
// (image/png, then other image/...), a file list (text/uri-list). Plain
// text, markup and the toolkits' own marker types are no objects. "" when
// there is none (also for null data). Data beyond kMaxObjectBytes is no
// object either: a record holds at most that.
inline constexpr qsizetype kMaxObjectBytes = qsizetype(1) << 30;
std::string RichestType(const QMimeData *data);
ClipboardOffer OfferOf(const QMimeData *data);
// The object to embed, or nothing when the data holds none.
std::optional<EmbeddedObject> EmbeddedFrom(const QMimeData *data);
// The first local file of the data's uri-list that exists, or nothing.
std::optional<LinkedObject> LinkFrom(const QMimeData *data);

// The system clipboard's data; null without a QGuiApplication.
const QMimeData *ClipboardData();

// Clipboard data that gives an object back to other applications (and to a
// paste here): the native data under its type, or the link as a file list,
// with the picture as image/png beside it.
std::unique_ptr<QMimeData> MimeDataFor(const EmbeddedObject &object);
std::unique_ptr<QMimeData> MimeDataFor(const LinkedObject &link);
// Puts `data` on the system clipboard; false without a QGuiApplication.
bool SetClipboardData(std::unique_ptr<QMimeData> data);

}  // namespace zev::ole

#endif  // ZEV_OLE_CLIPBOARD_OBJECT_H
