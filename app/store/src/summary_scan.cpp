/*
 * Visits the entries of a database in the order of their position in the file, so that the
 * read-ahead stream mostly moves forward. The callback runs once per entry with its index number,
 * and with a null record when the entry is no bitmap or is damaged.
 */
#include "zev/store/summary_scan.h"

#include "zev/store/bitmap_record.h"
#include "zev/store/registry.h"
#include "zev/store/rez_file.h"

#include <zev/support/diagnostics.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace zev {

void ScanSummaries(TRezFile &file, const std::function<void(int item, TBitmapRecord *record)> &each) {
  const int count = file.Count();
  std::vector<int> order(static_cast<size_t>(std::max(count, 0)));
  std::iota(order.begin(), order.end(), 0);
  const TRezIndex &index = file.Index();
  // Positions 900, 100 and 500 give the visiting order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [&index](int a, int b) { return index.At(static_cast<size_t>(a)).pos < index.At(static_cast<size_t>(b)).pos; });
  TReadAheadStream stream(file.Stream());
  for (const int item : order) {
    stream.Seek(file.Base() + index.At(static_cast<size_t>(item)).pos);
    const uint16_t type = stream.ReadU16();
    if (type != kTypeBitmap) {
      if (type != 0 && StreamTypes().Find(type) == nullptr)
        stream.Error(stGetError, type);  // as loading an object of an unknown type reports it
      each(item, nullptr);
      continue;
    }
    TBitmapRecord record = TBitmapRecord::Read(stream, true);
    if (record.damaged) {
      RecordDiagnostic("TBitmapObj.Load", "damaged record", 0);
      each(item, nullptr);
      continue;
    }
    // The record lives only for this call; a callback that needs it later must copy or move it.
    each(item, &record);
  }
}

}  // namespace zev
