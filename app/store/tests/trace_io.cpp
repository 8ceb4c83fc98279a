/*
 * Passes file calls on to TFileIo, logs what they changed in one directory, and can rebuild that
 * directory as a sudden stop might have left it. The constructor takes a snapshot, successful
 * calls append events, and BuildImage replays the first of them over the snapshot. Files are
 * tracked by made-up inode numbers, so that writes through an open descriptor stay with their file
 * after a rename. Contents become durable at a file sync and names at a directory sync, each
 * independent of the other.
 */
#include "trace_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>

namespace storetest {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<std::string> FileNames(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Directory iteration has no set order, so sorting makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// The path is made canonical because Watched compares it as plain text; a directory that does not
// exist throws here.
TTraceIo::TTraceIo(std::string dir) : dir_(fs::canonical(dir).string()) {
  for (const auto &e : fs::directory_iterator(dir_)) {
    if (!e.is_regular_file() || e.is_symlink())
      continue;
    const int inode = nextInode_++;
    names_[e.path().filename().string()] = inode;
    start_[inode] = Slurp(e.path());
  }
  // names_ changes with later calls, while replay has to begin from the names as they were.
  startNames_ = names_;
}

// Counts from the calls made so far, with 0 meaning the next one: after 5 calls, n = 2 sets
// failAt_ to 7 and the third call from now fails. With sticky, the calls after it fail too.
void TTraceIo::FailAt(long n, int error, bool sticky) {
  failAt_ = calls_ + n;
  error_ = error;
  sticky_ = sticky;
}

bool TTraceIo::Inject() {
  // Calls are counted even while no failure is set. Only watched writes, syncs and truncations get
  // here, so opens, renames and unlinks do not shift the count.
  const long call = calls_++;
  if (failAt_ < 0 || call < failAt_ || (!sticky_ && call != failAt_))
    return false;
  errno = error_;
  return true;
}

bool TTraceIo::Watched(const std::string &path, std::string &name) const {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec)
    return false;
  // Only the parent is resolved, so the file itself need not exist, and files in subdirectories do
  // not count as watched.
  const fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
  if (ec || parent.string() != dir_)
    return false;
  name = p.filename().string();
  return true;
}

int TTraceIo::Open(const std::string &path, int flags, mode_t mode) {
  std::string name;
  const bool watched = Watched(path, name);
  const bool existed = watched && names_.count(name) != 0;
  const int fd = TFileIo::Open(path, flags, mode);
  if (fd < 0 || !watched)
    return fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return fd;
  if (!existed) {
    const int inode = nextInode_++;
    names_[name] = inode;
    events_.push_back(Event{Event::Create, inode, 0, {}, name, {}});
  } else if (flags & O_TRUNC) {
    // Truncating on open is logged as a cut to length 0; a newly created file is empty anyway.
    events_.push_back(Event{Event::Truncate, names_[name], 0, {}, {}, {}});
  }
  fds_[fd] = names_[name];
  return fd;
}

int TTraceIo::Close(int fd) {
  // Forgotten before the close, since the system may hand the same number to another file.
  fds_.erase(fd);
  return TFileIo::Close(fd);
}

ssize_t TTraceIo::Pwrite(int fd, const void *buffer, size_t count, off_t offset) {
  const auto it = fds_.find(fd);
  if (it == fds_.end())
    return TFileIo::Pwrite(fd, buffer, count, offset);
  // An injected failure comes before the real call, so the file stays untouched and nothing is
  // logged.
  if (Inject())
    return -1;
  const ssize_t n = TFileIo::Pwrite(fd, buffer, count, offset);
  if (n > 0) {
    const auto *b = static_cast<const uint8_t *>(buffer);
    // A short write logs just the n bytes that were written.
    events_.push_back(Event{Event::Write, it->second, offset, std::vector<uint8_t>(b, b + n), {}, {}});
  }
  return n;
}

int TTraceIo::Fsync(int fd) {
  const auto it = fds_.find(fd);
  if (it == fds_.end())
    return TFileIo::Fsync(fd);
  if (Inject())
    return -1;
  const int rc = TFileIo::Fsync(fd);
  // A failed sync logs nothing, so replay still treats the earlier writes as unsynced.
  if (rc == 0)
    events_.push_back(Event{Event::Sync, it->second, 0, {}, {}, {}});
  return rc;
}

int TTraceIo::Ftruncate(int fd, off_t length) {
  const auto it = fds_.find(fd);
  if (it == fds_.end())
    return TFileIo::Ftruncate(fd, length);
  if (Inject())
    return -1;
  const int rc = TFileIo::Ftruncate(fd, length);
  if (rc == 0)
    events_.push_back(Event{Event::Truncate, it->second, length, {}, {}, {}});
  return rc;
}

int TTraceIo::Rename(const std::string &from, const std::string &to) {
  std::string a, b;
  const int rc = TFileIo::Rename(from, to);
  if (rc == 0 && Watched(from, a) && Watched(to, b) && names_.count(a)) {
    // A file already named b loses its name here, though its contents stay under its own inode.
    names_[b] = names_[a];
    names_.erase(a);
    events_.push_back(Event{Event::Rename, -1, 0, {}, a, b});
  }
  return rc;
}

int TTraceIo::Unlink(const std::string &path) {
  std::string name;
  const int rc = TFileIo::Unlink(path);
  if (rc == 0 && Watched(path, name) && names_.erase(name))
    events_.push_back(Event{Event::Unlink, -1, 0, {}, name, {}});
  return rc;
}

int TTraceIo::SyncDirectory(const std::string &dir) {
  std::error_code ec;
  const bool watched = fs::weakly_canonical(dir, ec).string() == dir_ && !ec;
  if (watched && Inject())
    return -1;
  const int rc = TFileIo::SyncDirectory(dir);
  if (rc == 0 && watched)
    events_.push_back(Event{Event::DirSync, -1, 0, {}, {}, {}});
  return rc;
}

// Replays the first count events, then lets cut decide the fate of unsynced work. For example, a
// new file written, synced and renamed over an old one, with no directory sync, still shows the
// old contents under DropAll.
void TTraceIo::BuildImage(size_t count, Cut cut, uint32_t seed, const std::string &out) const {
  std::map<int, std::vector<uint8_t>> durable = start_;
  std::map<int, std::vector<const Event *>> pending;
  std::map<std::string, int> names = startNames_;
  std::vector<const Event *> pendingNames;
  auto apply = [](std::vector<uint8_t> &data, const Event &e, size_t keep) {
    if (e.kind == Event::Truncate) {
      data.resize(static_cast<size_t>(e.offset));
      return;
    }
    const size_t at = static_cast<size_t>(e.offset);
    // A write beyond the end fills the gap with zeros: 2 bytes at offset 5 of a 3-byte file make
    // it 7 long, with bytes 3 and 4 zero.
    if (data.size() < at + keep)
      data.resize(at + keep);
    std::copy(e.bytes.begin(), e.bytes.begin() + static_cast<long>(keep), data.begin() + static_cast<long>(at));
  };
  auto rename = [](std::map<std::string, int> &dir, const Event &e) {
    switch (e.kind) {
    case Event::Create: dir[e.name] = e.inode; break;
    case Event::Unlink: dir.erase(e.name); break;
    case Event::Rename:
      // The source can be missing when a random cut dropped the event that created it; the rename
      // then does nothing.
      if (auto it = dir.find(e.name); it != dir.end()) {
        const int inode = it->second;
        dir.erase(it);
        dir[e.to] = inode;
      }
      break;
    default: break;
    }
  };
  for (size_t i = 0; i < count && i < events_.size(); ++i) {
    const Event &e = events_[i];
    switch (e.kind) {
    case Event::Write:
    case Event::Truncate: pending[e.inode].push_back(&e); break;
    case Event::Sync:
      for (const Event *w : pending[e.inode])
        apply(durable[e.inode], *w, w->bytes.size());
      pending[e.inode].clear();
      break;
    case Event::Create:
      // The contents exist from now on, but the name waits for a directory sync.
      durable.emplace(e.inode, std::vector<uint8_t>{});
      pendingNames.push_back(&e);
      break;
    case Event::Rename:
    case Event::Unlink: pendingNames.push_back(&e); break;
    case Event::DirSync:
      for (const Event *n : pendingNames)
        rename(names, *n);
      pendingNames.clear();
      break;
    }
  }
  // The cut: what of the unsynced work reached the disk.
  std::mt19937 rng(seed);
  for (auto &[inode, list] : pending) {
    if (cut == Cut::DropAll)
      continue;
    std::vector<const Event *> kept = list;
    if (cut == Cut::Random) {
      kept.clear();
      for (const Event *w : list)
        if (rng() % 2)
          kept.push_back(w);
      // Half the time the surviving writes are also reordered, as unsynced writes have no promised
      // order.
      if (rng() % 2)
        std::shuffle(kept.begin(), kept.end(), rng);
    }
    for (const Event *w : kept) {
      size_t keep = w->bytes.size();
      if (cut == Cut::Random && w->kind == Event::Write && keep > 1 && rng() % 4 == 0)
        keep = rng() % keep;  // a torn write
      apply(durable[inode], *w, keep);
    }
  }
  // Name changes may be dropped but keep their order, unlike writes.
  if (cut != Cut::DropAll)
    for (const Event *n : pendingNames)
      if (cut == Cut::ApplyAll || rng() % 2)
        rename(names, *n);

  std::error_code ec;
  // Whatever out held before is deleted.
  fs::remove_all(out, ec);
  fs::create_directories(out);
  // Contents whose inode has no name left are not written out.
  for (const auto &[name, inode] : names) {
    std::ofstream f(fs::path(out) / name, std::ios::binary | std::ios::trunc);
    const auto &data = durable[inode];
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  }
}

}  // namespace storetest
