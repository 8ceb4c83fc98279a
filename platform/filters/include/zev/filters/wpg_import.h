// WordPerfect graphics into a Windows metafile: libwpg parses the file and
// draws it through librevenge's drawing interface, which this module turns
// into metafile records (shapes, paths flattened to polygons, pictures,
// texts). Built only when libwpg is installed.
#pragma once
#include <QByteArray>
#include <string>

namespace zev::filters {

// The placeable metafile of the WPG file at `path`, or empty when libwpg
// cannot read it.
QByteArray WpgToMetafile(const std::string &path);
// The same for the file's bytes.
QByteArray WpgBytesToMetafile(const QByteArray &bytes);

}  // namespace zev::filters
