// The windows behind the Qt UI seam: the catalog window shows the status
// line, counters and page scroll bar; the compression status window shows
// the queue's texts, gauges and list. QtUi forwards the seam's calls to the
// targets that are registered (none registered: the call only records).
#ifndef ZEV_CATALOG_UI_TARGETS_H
#define ZEV_CATALOG_UI_TARGETS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zev/support/ui_seam.h>

namespace zev {

class CatalogUiTarget {
public:
  virtual ~CatalogUiTarget() = default;
  virtual void SetStatusText(std::string_view text) = 0;
  virtual void SetPageCounter(std::string_view text) = 0;
  virtual void SetImageCounter(std::string_view text) = 0;
  virtual void SetPageScrollRange(int minimum, int maximum, bool redraw) = 0;
  virtual void SetPageScrollPos(int position, bool redraw) = 0;
  virtual int PageScrollPos() const = 0;
  virtual int PageScrollMax() const = 0;
};

class CompressionUiTarget {
public:
  virtual ~CompressionUiTarget() = default;
  virtual void SetCompressionText(CompressionText which, std::string_view text) = 0;
  virtual void SetCompressionPie(int32_t maximum, int32_t value) = 0;
  virtual void SetCompressionBar(int32_t maximum, int32_t value) = 0;
  virtual void SetCompressionQueue(const std::vector<std::string> &keys) = 0;
  virtual void ShowCompressionWindow(bool visible) = 0;
};

}  // namespace zev

#endif  // ZEV_CATALOG_UI_TARGETS_H
