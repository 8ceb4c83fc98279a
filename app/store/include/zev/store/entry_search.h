// The note search over a database: the entries whose note holds a text, or
// whose key or source file name is that text. One pass over the records in
// key order that reads only their text fields, inside the caller's
// open/close bracket.
#ifndef ZEV_STORE_ENTRY_SEARCH_H
#define ZEV_STORE_ENTRY_SEARCH_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zev {

class TRezFile;

enum class TSearchField { kNote, kKey, kFileName };

struct TSearchMatch {
  int position = 0;  // the entry's position in key order
  std::string key;
  TSearchField field = TSearchField::kNote;
  std::string note;
};

// The text with the letters a to z in upper case and every other byte as it
// is: the case rule of a search that ignores case.
std::string SearchCase(std::string_view text);

// Byte offset of the first occurrence of `pattern` in `note` (exact case, or
// both in SearchCase), npos when there is none or the pattern is empty.
size_t FindInNote(std::string_view note, std::string_view pattern, bool caseSensitive);

// Where an entry matches: its note when it holds the pattern; failing that,
// its key, and then its source file name (the whole path or its name part),
// when equal to the pattern ignoring case.
std::optional<TSearchField> MatchEntry(std::string_view note, std::string_view key, std::string_view fileName,
                                       std::string_view pattern, bool caseSensitive);

// Every matching entry of `file`, in key order. Records whose texts cannot
// be read are skipped and counted in `unreadable`.
std::vector<TSearchMatch> SearchRezFile(TRezFile &file, std::string_view pattern, bool caseSensitive,
                                        int *unreadable = nullptr);

}  // namespace zev

#endif  // ZEV_STORE_ENTRY_SEARCH_H
