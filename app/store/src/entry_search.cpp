// The note search (see entry_search.h).
#include "zev/store/entry_search.h"

#include <algorithm>
#include <cstdint>

#include "zev/store/bitmap_record.h"
#include "zev/store/registry.h"
#include "zev/store/rez_file.h"
#include "zev/store/text.h"

namespace zev {

namespace {

// Bytes from 0x80 up pass unchanged, so accented UTF-8 letters match only in the same case and the
// text keeps its length.
char SearchCaseChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameSearchCase(char a, char b) { return SearchCaseChar(a) == SearchCaseChar(b); }

// The name part of a stored path ("/", "\" and ":" separate).
std::string_view NamePart(std::string_view path) {
  // "C:\pics\cat.bmp" gives "cat.bmp", and a path that ends in a separator gives an empty name.
  const size_t at = path.find_last_of("/\\:");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

std::string SearchCase(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    c = SearchCaseChar(c);
  return out;
}

size_t FindInNote(std::string_view note, std::string_view pattern, bool caseSensitive) {
  if (pattern.empty() || pattern.size() > note.size())
    return std::string_view::npos;
  if (caseSensitive)
    return note.find(pattern);
  // Case is folded during the comparison, so the result is a byte offset into the original note:
  // "car" in "Red Car" gives 4.
  const auto at = std::search(note.begin(), note.end(), pattern.begin(), pattern.end(), SameSearchCase);
  return at == note.end() ? std::string_view::npos : static_cast<size_t>(at - note.begin());
}

std::optional<TSearchField> MatchEntry(std::string_view note, std::string_view key, std::string_view fileName,
                                       std::string_view pattern, bool caseSensitive) {
  // The first hit decides the field reported: note, then key, then file name. caseSensitive
  // affects the note alone; the other two must equal the whole pattern, with the case of a..z
  // ignored.
  if (!note.empty() && FindInNote(note, pattern, caseSensitive) != std::string_view::npos)
    return TSearchField::kNote;
  if (EqualNoCase(key, pattern))
    return TSearchField::kKey;
  if (!fileName.empty() && (EqualNoCase(fileName, pattern) || EqualNoCase(NamePart(fileName), pattern)))
    return TSearchField::kFileName;
  return std::nullopt;
}

std::vector<TSearchMatch> SearchRezFile(TRezFile &file, std::string_view pattern, bool caseSensitive,
                                        int *unreadable) {
  std::vector<TSearchMatch> matches;
  int bad = 0;
  if (pattern.empty()) {
    if (unreadable)
      *unreadable = 0;
    return matches;
  }
  TStream &stream = file.Stream();
  const int64_t size = stream.GetSize();
  std::vector<uint8_t> head;
  std::string fileName, key, note;
  const int count = file.Count();
  for (int i = 0; i < count; ++i) {
    const TIndexItem *item = file.ItemAt(i);
    const int64_t start = item ? file.Base() + item->pos : -1;
    // The record must lie behind the file header and end within the file. The minimum of 2 bytes
    // is what allows head[0] and head[1] to be read below. If the size query failed, size is -1
    // and each item counts as bad.
    if (item == nullptr || item->pos < TRezFile::kHeaderSize || item->size < 2 || start + item->size > size) {
      ++bad;
      continue;
    }
    // One read per record: its type and every text field.
    const size_t length = std::min<size_t>(static_cast<size_t>(item->size), 2 + TBitmapRecord::kTextPartMax);
    head.resize(length);
    // A failed seek or read only raises this count and lets the loop go on, so it is compared
    // before the bytes are believed.
    const uint64_t failures = stream.FailureCount();
    stream.Seek(start);
    stream.Read(head.data(), head.size());
    const bool read = stream.FailureCount() == failures;
    const uint16_t type = static_cast<uint16_t>(head[0] | head[1] << 8);
    // Records of another type are counted in the same total as unreadable ones. The subspan drops
    // the 2-byte type, as ReadTexts expects.
    if (!read || type != kTypeBitmap ||
        !TBitmapRecord::ReadTexts(std::span<const uint8_t>(head).subspan(2), fileName, key, note)) {
      ++bad;
      continue;
    }
    // The index's key is matched and reported, not the one read from the record. Walking the items
    // by number leaves the matches in key order.
    if (const auto field = MatchEntry(note, item->key, fileName, pattern, caseSensitive))
      matches.push_back({i, item->key, *field, note});
  }
  if (unreadable)
    *unreadable = bad;
  return matches;
}

}  // namespace zev
