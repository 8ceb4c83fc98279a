// When the catalog's command buttons can be pressed: the one place that
// decides, from what the catalog holds at the moment.
#ifndef ZEV_CATALOG_COMMAND_STATE_H
#define ZEV_CATALOG_COMMAND_STATE_H

namespace zev {

struct CatalogCommandState {
  bool entryDisplayed = false;  // an entry is shown in the slide window
  bool hasEntries = false;      // the list holds at least one entry
  bool searching = false;       // a note search is running
};

// Whether command button `id` of the catalog is enabled in `state`.
bool CommandEnabled(int id, const CatalogCommandState &state);

}  // namespace zev

#endif  // ZEV_CATALOG_COMMAND_STATE_H
