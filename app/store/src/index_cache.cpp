/*
 * Keeps a short list of parsed indexes in memory, guarded by one mutex and ordered by last use.
 * Remember stores an index under what fstat and the header bytes say of the file at that moment;
 * Lookup returns it only while both still agree, and moves the entry to the front.
 */
#include "index_cache.h"

#include <array>
#include <cstring>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zev::IndexCache {

namespace {

// A ninth file pushes out the entry unused for longest.
constexpr size_t kEntries = 8;

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const Identity &) const = default;
};

struct Entry {
  Identity id;
  std::array<uint8_t, 12> header{};
  Hit hit;
};

std::mutex g_mutex;
std::list<Entry> g_entries;  // most recently used first

bool Identify(int fd, Identity &id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

bool ReadHeader(int fd, int64_t base, std::array<uint8_t, 12> &header) {
  return ::pread(fd, header.data(), header.size(), base) == static_cast<ssize_t>(header.size());
}

}  // namespace

std::optional<Hit> Lookup(int fd) {
  Identity id;
  if (!Identify(fd, id))
    return std::nullopt;
  std::lock_guard lock(g_mutex);
  for (auto it = g_entries.begin(); it != g_entries.end(); ++it) {
    if (!(it->id == id))
      continue;
    std::array<uint8_t, 12> header{};
    // A rewrite within one tick of the file clock can leave size and times alike, so the header is
    // compared too. An entry that fails here is dropped.
    if (!ReadHeader(fd, it->hit.base, header) || header != it->header) {
      g_entries.erase(it);
      return std::nullopt;
    }
    g_entries.splice(g_entries.begin(), g_entries, it);
    return g_entries.front().hit;
  }
  return std::nullopt;
}

void Remember(int fd, int64_t base, int32_t indexPos, std::shared_ptr<TRezIndex> index) {
  Entry e;
  if (!Identify(fd, e.id) || !ReadHeader(fd, base, e.header))
    return;
  e.hit = Hit{base, indexPos, std::move(index)};
  std::lock_guard lock(g_mutex);
  // Matches on device and inode alone, so the entry made before the file changed goes too and a
  // file has one entry at most.
  g_entries.remove_if([&](const Entry &x) { return x.id.dev == e.id.dev && x.id.ino == e.id.ino; });
  g_entries.push_front(std::move(e));
  if (g_entries.size() > kEntries)
    g_entries.pop_back();
}

void Clear() {
  std::lock_guard lock(g_mutex);
  g_entries.clear();
}

}  // namespace zev::IndexCache
