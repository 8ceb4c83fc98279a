// The presentation picture of an object: the picture drawn for it in the
// slide window, made from its native data or its linked file (pictures and
// drawings rendered here, else the icon theme's icon for its type, else a
// box labelled with the type), and its PNG form in the stored record.
#ifndef ZEV_OLE_PRESENTATION_H
#define ZEV_OLE_PRESENTATION_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QString>

namespace zev::ole {

// Largest side of a presentation picture made here, in pixels.
inline constexpr int kMaxPresentationSide = 1024;

// A picture of data of type `mimeType`: decoded pictures (image/...), SVG
// through Qt SVG, Windows metafiles through our player; else the type's
// icon, else a labelled box. Never null.
QImage PresentationOf(std::string_view mimeType, std::span<const uint8_t> bytes);
// The same for a file (a link); a file that cannot be read gives the icon.
QImage PresentationOfFile(const QString &path, std::string_view mimeType);
// The icon theme's icon for the type, or a box labelled with the type.
QImage IconFor(std::string_view mimeType);

// The type of a file by its contents and name ("application/octet-stream"
// when unknown).
std::string MimeTypeOfFile(const QString &path);
// The file name extension for data of the type, without the dot ("svg",
// "png", "odt"); "bin" for a type the system does not know.
std::string ExtensionFor(std::string_view mimeType);

// PNG bytes of a picture (empty for a null one), and back (null on failure).
std::vector<uint8_t> EncodePng(const QImage &image);
QImage DecodePng(std::span<const uint8_t> bytes);

}  // namespace zev::ole

#endif  // ZEV_OLE_PRESENTATION_H
