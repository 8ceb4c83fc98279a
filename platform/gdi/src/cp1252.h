// Windows-1252 text of metafile records to and from QString.
#pragma once

#include <QByteArray>
#include <QString>

namespace gdi::detail {

QString fromCp1252(const char *bytes, qsizetype length);
// Characters outside Windows-1252 become '?'.
QByteArray toCp1252(const QString &text);

}  // namespace gdi::detail
