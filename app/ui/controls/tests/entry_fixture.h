// A displayable entry made by code: a solid picture of one colour inside
// the image library, with its header, key and display size set.
#pragma once

#include <memory>
#include <vector>

#include <QColor>
#include <QSize>

#include <zev/objects/bitmap_obj.h>
#include <zevimg/zevimg.h>

inline std::unique_ptr<zev::TBitmapObj> SolidEntry(QSize size, QColor colour, const char *key = "key1") {
  auto entry = std::make_unique<zev::TBitmapObj>();
  std::vector<uint8_t> rows(static_cast<size_t>(size.width()) * 3 * size.height());
  for (size_t i = 0; i + 2 < rows.size(); i += 3) {
    rows[i] = static_cast<uint8_t>(colour.blue());
    rows[i + 1] = static_cast<uint8_t>(colour.green());
    rows[i + 2] = static_cast<uint8_t>(colour.red());
  }
  entry->AccuHandle = zevimg_from_pixels(size.width(), size.height(), 24, rows.data(),
                                         static_cast<size_t>(size.width()) * 3, nullptr, 0);
  entry->RefreshHeader();
  entry->ImageName = key;
  entry->FileName = std::string("/pictures/") + key + ".bmp";
  entry->DisplayWidth = static_cast<int16_t>(size.width());
  entry->DisplayHeight = static_cast<int16_t>(size.height());
  entry->Ready = true;
  return entry;
}
