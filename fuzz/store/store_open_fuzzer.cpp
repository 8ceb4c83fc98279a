// Fuzz target: a database read from arbitrary bytes. Opens it (rebuilding a
// damaged index), gets every key in full and in summary mode, builds their
// summaries, checks that the one-pass summary scan visits every item once
// and reads what getting it in summary mode reads, then stores and deletes
// an entry and checks that the written file opens again with a sound index.
#include <zev/store/bitmap_record.h>
#include <zev/store/info_obj.h>
#include <zev/store/rez_file.h>
#include <zev/store/summary_scan.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Damaged inputs record many diagnostics: keep no trail file at all
  // (without a state directory the trail is off).
  ::unsetenv("ZEVPIX_STATE_DIR");
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", "", 1);
  zev::EnsureStoreTypes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace zev;
  TRezOpenReport report;
  auto checked = TRezFile::Init(std::make_unique<TMemStream>(data, size), TRezRecovery::ReportOnly, &report);
  auto file = TRezFile::Init(std::make_unique<TMemStream>(data, size), TRezRecovery::Rebuild, &report);
  if (!file)
    return 0;
  if (checked && checked->Count() != file->Count())
    std::abort();
  std::vector<int> visits(static_cast<size_t>(file->Count()), 0);
  std::vector<std::unique_ptr<TBitmapRecord>> scanned(visits.size());
  ScanSummaries(*file, [&](int item, TBitmapRecord *record) {
    if (item < 0 || item >= file->Count())
      std::abort();
    ++visits[static_cast<size_t>(item)];
    if (record != nullptr)
      scanned[static_cast<size_t>(item)] = std::make_unique<TBitmapRecord>(std::move(*record));
  });
  for (int i = 0; i < file->Count(); ++i) {
    const std::string key = file->KeyAt(i);
    if (visits[static_cast<size_t>(i)] != 1)
      std::abort();
    for (bool summary : {true, false}) {
      TSummaryOnlyScope scope(summary);
      auto object = file->Get(key);
      auto *record = dynamic_cast<TBitmapRecord *>(object.get());
      if (summary && record != nullptr && !record->damaged) {
        const TBitmapRecord *seen = scanned[static_cast<size_t>(i)].get();
        if (seen == nullptr || seen->imageName != record->imageName || seen->note != record->note ||
            seen->thumbnail != record->thumbnail || seen->payload.size != record->payload.size)
          std::abort();  // the scan reads what getting the entry reads
      }
      if (record != nullptr) {
        auto info = TInfoObj::FromRecord(*record, false);
        (void)info->SizeText();
        (void)info->CompText();
        (void)info->RatioText();
      }
    }
  }
  TBitmapRecord extra;
  extra.imageName = "fuzz";
  extra.note = "n";
  if (file->Count() > 0)
    file->Delete(file->KeyAt(0));
  const bool stored = file->Put(extra, "fuzz");
  if (!file->Flush())
    std::abort();
  const auto written = static_cast<TMemStream &>(file->Stream()).Bytes();
  TRezOpenReport again;
  auto reopened = TRezFile::Init(std::make_unique<TMemStream>(written), TRezRecovery::ReportOnly, &again);
  if (!reopened || reopened->Count() != file->Count())
    std::abort();  // what was written must open with a sound index
  if (stored && !reopened->Get("fuzz"))
    std::abort();
  return 0;
}
