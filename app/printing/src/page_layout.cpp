/*
 * Maps a print rectangle given in layout units onto the device pixels of a page, after cutting it
 * off at the right and bottom edges of the layout area.
 */
#include "zev/printing/page_layout.h"

#include <cmath>

namespace zev {

TPrintLayout DefaultPrintLayout() {
  TPrintLayout layout;
  layout.LayoutWidth = kLayoutWindowWidth;
  layout.LayoutHeight = kLayoutWindowHeight;
  layout.PrintX = 5;
  layout.PrintY = 5;
  layout.PrintWidth = kLayoutWindowWidth;
  layout.PrintHeight = kLayoutWindowHeight / 2;
  return layout;
}

QRect LayoutDeviceRect(const TPrintLayout &layout, QSize page) {
  const double areaW = layout.LayoutWidth > 0 ? layout.LayoutWidth : page.width();
  const double areaH = layout.LayoutHeight > 0 ? layout.LayoutHeight : page.height();
  const double sx = areaW > 0 ? page.width() / areaW : 1.0;
  const double sy = areaH > 0 ? page.height() / areaH : 1.0;
  double w = layout.PrintWidth, h = layout.PrintHeight;
  // The cut is made in layout units, before scaling: in a 170-wide area, PrintX 5 with width 170
  // leaves 165, which is 1650 pixels on a 1700-pixel page.
  if (layout.PrintX + w > areaW)
    w = areaW - layout.PrintX;
  if (layout.PrintY + h > areaH)
    h = areaH - layout.PrintY;
  auto px = [](double v) { return static_cast<int>(std::lround(v)); };
  return QRect(px(layout.PrintX * sx), px(layout.PrintY * sy), px(w * sx), px(h * sy));
}

}  // namespace zev
