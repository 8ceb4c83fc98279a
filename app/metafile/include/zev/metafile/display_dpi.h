// The display's pixels per inch as the metafile object takes them when it is
// made and when it opens a placeable file: the primary screen's logical
// resolution once a QGuiApplication exists, else 96 x 96. The program or a
// test may fix another value.
#ifndef ZEV_METAFILE_DISPLAY_DPI_H
#define ZEV_METAFILE_DISPLAY_DPI_H

#include <QSize>

namespace zev {

// Horizontal and vertical pixels per inch of the display (each at least 1).
QSize DisplayResolution();

// Fixes the value DisplayResolution gives; an empty or invalid size goes back
// to asking the screen. Meant to be set before metafile objects are used.
void SetDisplayResolution(QSize dpi);

}  // namespace zev

#endif  // ZEV_METAFILE_DISPLAY_DPI_H
