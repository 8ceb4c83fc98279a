// The page layout of a print: the rectangle the user chose in the layout
// window of the Print Layout dialog, in that window's pixels, and how it is
// carried onto a page of another size.
#ifndef ZEV_PRINTING_PAGE_LAYOUT_H
#define ZEV_PRINTING_PAGE_LAYOUT_H

#include <cstdint>

#include <QRect>
#include <QSize>

namespace zev {

// The chosen rectangle PrintX, PrintY, PrintWidth x PrintHeight inside a
// layout area of LayoutWidth x LayoutHeight (all in layout-window pixels).
struct TPrintLayout {
  int16_t LayoutWidth = 0, LayoutHeight = 0;
  int16_t PrintX = 0, PrintY = 0, PrintWidth = 0, PrintHeight = 0;
};

// The layout window's size in the Print Layout dialog.
inline constexpr int kLayoutWindowWidth = 170, kLayoutWindowHeight = 220;

// The layout the dialog starts with: the half-page preset of its layout
// window (5 pixels in from the top left corner, the window's width and half
// its height).
TPrintLayout DefaultPrintLayout();

// The layout's rectangle on a page of `page` device pixels: the rectangle is
// first cut to the layout area (a side that runs past the area ends at its
// edge), then scaled by page / area in each direction and rounded to the
// nearest pixel, halves away from zero. An area side of 0 or less counts as
// the page's own size.
QRect LayoutDeviceRect(const TPrintLayout &layout, QSize page);

}  // namespace zev

#endif  // ZEV_PRINTING_PAGE_LAYOUT_H
