// Reading a stored entry for the catalog's commands (see command_helpers.h).
#include "command_helpers.h"

#include <zev/store/registry.h>
#include <zev/store/rez_session.h>
#include <zev/support/diagnostics.h>

namespace zev {

std::unique_ptr<TBitmapObj> GetStoredEntry(const std::string &key, std::string_view location) {
  // A failed open is only recorded: the read still runs when a current file exists, and the close
  // is tried either way.
  if (!OpenRezFile())
    RecordDiagnostic(location, "Could not OpenRezFile", 0);
  std::unique_ptr<TBitmapObj> object;
  if (TRezFile *file = CurrentRezFile()) {
    TSummaryOnlyScope full(false);
    std::unique_ptr<TStreamable> got = file->Get(key);
    // An object of another type fails the cast and is freed with got, leaving the result null.
    if (auto *entry = dynamic_cast<TBitmapObj *>(got.get())) {
      got.release();
      object.reset(entry);
    }
  }
  if (!CloseRezFile())
    RecordDiagnostic(location, "Could not CloseRezFile", 0);
  return object;
}

}  // namespace zev
