#include "rez_rebuild.h"

#include "zev/store/bitmap_record.h"
#include "zev/store/registry.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace zev {

namespace {

constexpr int64_t kHeader = 12;
constexpr int64_t kMaxPos = std::numeric_limits<int32_t>::max();
constexpr size_t kSearchBlock = 64 * 1024;

struct Found {
  int64_t pos = 0;
  int64_t size = 0;
  std::string key;
};

// Measures the record at `pos`: sound when it is an entry record that reads
// whole inside the file. `next` is where it ends.
bool SoundRecordAt(TStream &s, int64_t base, int64_t size, int64_t pos, int64_t &next, std::string *key) {
  if (pos < kHeader || pos >= kMaxPos || base + pos + 2 > size)
    return false;
  const uint64_t before = s.FailureCount();
  s.Seek(base + pos);
  if (s.ReadU16() != kTypeBitmap)
    return false;
  const TBitmapRecord r = TBitmapRecord::Read(s, /*summaryOnly=*/true);
  const int64_t end = s.GetPos() - base;
  if (r.damaged || s.FailureCount() != before || end <= pos || end > kMaxPos)
    return false;
  next = end;
  if (key)
    *key = r.imageName;
  return true;
}

// A cheap look at a place where a record might start: its note and header
// lengths fit, and its thumbnail is of a size a thumbnail can have, so that
// a chance type number inside other bytes does not make the search read
// (and hold) a "thumbnail" of most of the file.
bool PlausibleStart(TStream &s, int64_t base, int64_t size, int64_t pos) {
  constexpr int64_t kNoteLength = 123;        // offset of the note length in a record
  constexpr int32_t kThumbnailMax = 16 << 20;  // far above any thumbnail the program makes
  const int64_t at = base + pos;
  if (at + kNoteLength + 2 > size)
    return false;
  s.Seek(at + kNoteLength);
  const int16_t note = s.ReadI16();
  if (note < 0 || at + kNoteLength + 2 + note + 2 > size)
    return false;
  s.Seek(at + kNoteLength + 2 + note);
  const int16_t header = s.ReadI16();
  const int64_t thumb = at + kNoteLength + 2 + note + 2 + header + 8;
  if (header < 0 || thumb + 4 > size)
    return false;
  s.Seek(thumb);
  const int32_t t = s.ReadI32();
  return t >= 0 && t <= kThumbnailMax;
}

// The first sound record with a key at or after `from` (its position, or -1).
// Candidates are the places where the entry type number stands.
int64_t NextSoundRecord(TStream &s, int64_t base, int64_t size, int64_t from, int64_t &next, std::string &key) {
  std::vector<uint8_t> block(kSearchBlock);
  int64_t at = from;
  while (base + at + 2 <= size && at < kMaxPos) {
    const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), size - base - at));
    s.Seek(base + at);
    s.Read(block.data(), n);
    for (size_t i = 0; i + 1 < n; ++i) {
      if (block[i] != (kTypeBitmap & 0xFF) || block[i + 1] != (kTypeBitmap >> 8))
        continue;
      const int64_t pos = at + static_cast<int64_t>(i);
      if (PlausibleStart(s, base, size, pos) && SoundRecordAt(s, base, size, pos, next, &key) && !key.empty())
        return pos;
    }
    at += static_cast<int64_t>(n) - 1;  // the last byte may start a type number
  }
  return -1;
}

// Parses an index stored at `pos`; false when none can be read there.
bool IndexAt(TStream &s, int64_t base, int64_t size, int64_t pos, TRezIndex &index, int64_t *end = nullptr) {
  if (pos < kHeader || base + pos + 7 > size)
    return false;
  const uint64_t before = s.FailureCount();
  s.Seek(base + pos);
  const int count = s.ReadI16();
  if (count < 0 || count > TRezIndex::kMaxItems)
    return false;
  const int64_t most = 7 + static_cast<int64_t>(count) * (9 + static_cast<int64_t>(TRezIndex::kMaxKey));
  const auto n = static_cast<size_t>(std::min<int64_t>(most, size - base - pos));
  std::vector<uint8_t> bytes(n);
  s.Seek(base + pos);
  s.Read(bytes.data(), n);
  if (s.FailureCount() != before || !index.Parse(bytes.data(), bytes.size(), nullptr))
    return false;
  if (end) {
    int64_t length = 7;
    for (const auto &it : index.Items())
      length += 9 + static_cast<int64_t>(it.key.size());
    *end = pos + length;
  }
  return true;
}

std::string Range(int64_t from, int64_t to) {
  return "bytes " + std::to_string(from) + " to " + std::to_string(to - 1);
}

}  // namespace

bool HeaderSizesFit(int64_t base, int64_t size, int32_t resourceSize, int32_t headerIndexPos) {
  const int64_t avail = size - base;
  return resourceSize >= 0 && int64_t{resourceSize} + 8 <= avail && headerIndexPos >= kHeader &&
         int64_t{headerIndexPos} + 7 <= int64_t{resourceSize} + 8;
}

bool SoundRecordAtStart(TStream &s, int64_t base, int64_t size) {
  int64_t next = 0;
  return SoundRecordAt(s, base, size, kHeader, next, nullptr);
}

TRebuiltIndex RebuildIndex(TStream &s, int64_t base, int64_t size, int32_t headerIndexPos) {
  TRebuiltIndex out;
  std::vector<Found> found;
  std::vector<std::pair<int64_t, int64_t>> gaps;  // skipped byte ranges
  std::vector<int64_t> stops;                      // ends of runs of sound records
  const int64_t limit = std::min(size - base, kMaxPos);
  if (base + kHeader + 2 <= size) {
    s.Seek(base + kHeader);
    out.typeAtStart = s.ReadU16() == kTypeBitmap;
  }
  int64_t pos = kHeader;
  while (pos < limit) {
    int64_t next = 0;
    std::string key;
    if (SoundRecordAt(s, base, size, pos, next, &key)) {
      out.recordAtStart = out.recordAtStart || pos == kHeader;
      found.push_back(Found{pos, next - pos, std::move(key)});
      pos = next;
      continue;
    }
    stops.push_back(pos);
    const int64_t at = NextSoundRecord(s, base, size, pos + 1, next, key);
    if (at < 0)
      break;
    gaps.emplace_back(pos, at);
    found.push_back(Found{at, next - at, std::move(key)});
    pos = next;
  }
  const int64_t chainEnd = pos;
  if (stops.empty() || stops.back() != chainEnd)
    stops.push_back(chainEnd);
  out.chainEnd = static_cast<int32_t>(std::min(chainEnd, kMaxPos));
  out.soundRecords = static_cast<int>(found.size());

  // The base: the readable index furthest into the file (the newest one) of
  // which at least half the items point at sound records of their size.
  std::vector<int64_t> places = stops;
  places.push_back(headerIndexPos);
  std::sort(places.begin(), places.end(), std::greater<>());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  TRezIndex baseIndex;
  int64_t baseEnd = -1;
  for (const int64_t at : places) {
    TRezIndex index;
    int64_t end = 0;
    if (!IndexAt(s, base, size, at, index, &end) || index.Count() == 0)
      continue;
    int good = 0;
    for (const auto &it : index.Items()) {
      int64_t next = 0;
      if (it.pos >= kHeader && it.size >= 2 && int64_t{it.pos} + it.size <= at &&
          SoundRecordAt(s, base, size, it.pos, next, nullptr) && next - it.pos == it.size)
        ++good;
    }
    if (good > 0 && 2 * good >= index.Count()) {
      baseIndex = std::move(index);
      out.baseIndexPos = static_cast<int32_t>(at);
      baseEnd = end;
      break;
    }
  }

  std::unordered_map<std::string, TIndexItem> live;
  if (out.baseIndexPos >= 0) {
    // A key whose item points nowhere sound keeps the newest sound record
    // of that key written before the index, if there is one.
    std::unordered_map<std::string, const Found *> before;
    for (const auto &f : found)
      if (f.pos + f.size <= out.baseIndexPos)
        before[f.key] = &f;
    for (const auto &it : baseIndex.Items()) {
      int64_t next = 0;
      if (it.pos >= kHeader && int64_t{it.pos} < out.baseIndexPos &&
          SoundRecordAt(s, base, size, it.pos, next, nullptr) && next <= out.baseIndexPos) {
        live[it.key] = TIndexItem{it.pos, static_cast<int32_t>(next - it.pos), it.key};
      } else if (const auto f = before.find(it.key); f != before.end()) {
        live[it.key] = TIndexItem{static_cast<int32_t>(f->second->pos), static_cast<int32_t>(f->second->size), it.key};
      } else {
        out.lost.push_back("entry \"" + it.key + "\": its record is damaged");
      }
    }
  }
  // Records written after the base (all of them when there is none); the
  // newest record of each key wins.
  for (auto &f : found) {
    if (f.pos < out.baseIndexPos)
      continue;
    const bool replaces = live.count(f.key) > 0;
    if (replaces && live[f.key].pos > f.pos)
      continue;
    live[f.key] = TIndexItem{static_cast<int32_t>(f.pos), static_cast<int32_t>(f.size), f.key};
  }

  // Bytes that are neither records nor an index: their contents are lost.
  for (const auto &[from, to] : gaps) {
    if (from == out.baseIndexPos)
      continue;
    out.lost.push_back(Range(from, to) + ": no readable record");
  }
  if (base + chainEnd < size && chainEnd != out.baseIndexPos && chainEnd != baseEnd) {
    TRezIndex stale;
    if (!IndexAt(s, base, size, chainEnd, stale))
      out.lost.push_back(Range(chainEnd, size - base) + ": neither a record nor a readable index");
  }

  out.items.reserve(live.size());
  for (auto &[key, item] : live)
    out.items.push_back(std::move(item));
  std::sort(out.items.begin(), out.items.end(),
            [](const TIndexItem &a, const TIndexItem &b) { return TRezIndex::CompareKeys(a.key, b.key) < 0; });
  if (out.items.size() > static_cast<size_t>(TRezIndex::kMaxItems)) {
    for (size_t i = TRezIndex::kMaxItems; i < out.items.size(); ++i)
      out.lost.push_back("entry \"" + out.items[i].key + "\": beyond the 16380 entries an index can hold");
    out.items.resize(TRezIndex::kMaxItems);
  }
  return out;
}

bool LooksLikeDatabase(const TRebuiltIndex &rebuilt, bool sizesFit) {
  return rebuilt.recordAtStart || (sizesFit && (rebuilt.typeAtStart || rebuilt.soundRecords > 0));
}

}  // namespace zev
