// The enabling of the catalog's commands (see command_state.h).
#include "command_state.h"

namespace zev {

bool CommandEnabled(int id, const CatalogCommandState &state) {
  switch (id) {
    case 404:  // Export: the displayed entry
    case 459:  // Full: the displayed entry in its viewer
      return state.entryDisplayed;
    case 403:  // Import: pictures into any open database
    case 409:  // Print: the displayed picture, or the thumbnail catalog
      return true;
    case 408:  // Delete: entries to select from
      return state.hasEntries;
    case 460:  // Search: a database with entries, one search at a time
      return state.hasEntries && !state.searching;
    case 874:  // OLE: its dialog offers what the clipboard and the entry allow
      return true;
    default:
      return true;
  }
}

}  // namespace zev
