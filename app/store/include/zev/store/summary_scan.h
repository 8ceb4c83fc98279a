// Reading the summary of every entry of an open database in one pass: the
// records are visited in the order they lie in the file, through a
// read-ahead buffer, so that listing a large catalog costs about one read
// of its record heads.
#ifndef ZEV_STORE_SUMMARY_SCAN_H
#define ZEV_STORE_SUMMARY_SCAN_H

#include <functional>

namespace zev {

class TBitmapRecord;
class TRezFile;

// Calls `each(item, record)` once for every index item of `file`, in file
// order: `item` is the item's number in key order, `record` its entry
// record read in summary mode (payloads skipped), or null when the record
// is not an entry or cannot be read. `each` may take the record's fields.
void ScanSummaries(TRezFile &file, const std::function<void(int item, TBitmapRecord *record)> &each);

}  // namespace zev

#endif  // ZEV_STORE_SUMMARY_SCAN_H
