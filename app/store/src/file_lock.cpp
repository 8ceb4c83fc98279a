// The cross-process lock of a database file: flock on a descriptor of the
// file's own, shared by every bracket of this process on that file.
#include "zev/store/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace zev {

namespace {

std::atomic<int> g_waitMs{10000};

struct Held {
  int fd = -1;  // -1: the file system has no locks; used unlocked
  bool exclusive = false;
  int count = 0;
  pid_t pid = 0;
};

std::mutex &RegistryMutex() {
  static std::mutex m;
  return m;
}

std::map<TFileLock::Key, Held> &Registry() {
  static std::map<TFileLock::Key, Held> held;
  return held;
}

// Takes `operation` (LOCK_EX or LOCK_SH) on `fd`, waiting up to the wait
// time while another process holds a lock that conflicts. 1: locked;
// 0: the wait ran out; -1: the file system does not lock.
int LockWithin(int fd, int operation) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_waitMs.load());
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0)
      return 1;
    if (errno == EINTR)
      continue;
    if (errno != EWOULDBLOCK)
      return -1;
    if (std::chrono::steady_clock::now() >= until)
      return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void TFileLock::SetWaitMilliseconds(int ms) { g_waitMs = ms < 0 ? 0 : ms; }

std::unique_ptr<TFileLock> TFileLock::Acquire(int fd, bool exclusive) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return nullptr;
  const Key key{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  std::lock_guard<std::mutex> hold(RegistryMutex());
  auto &registry = Registry();
  // A forked child starts with its parent's entries; their descriptors
  // would keep the parent's locks alive, so the child drops them.
  const pid_t self = ::getpid();
  for (auto i = registry.begin(); i != registry.end();) {
    if (i->second.pid == self) {
      ++i;
      continue;
    }
    if (i->second.fd >= 0)
      ::close(i->second.fd);
    i = registry.erase(i);
  }
  auto it = registry.find(key);
  if (it != registry.end()) {
    Held &h = it->second;
    if (exclusive && !h.exclusive && h.fd >= 0) {
      // Turning a shared lock into an exclusive one may let go of the shared
      // one first: when the wait runs out, the shared lock is taken again.
      if (LockWithin(h.fd, LOCK_EX) == 0) {
        LockWithin(h.fd, LOCK_SH);
        return nullptr;
      }
      h.exclusive = true;
    }
    ++h.count;
    return std::unique_ptr<TFileLock>(new TFileLock(key, self));
  }
  Held h;
  h.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (h.fd < 0)
    return nullptr;
  const int locked = LockWithin(h.fd, exclusive ? LOCK_EX : LOCK_SH);
  if (locked == 0) {
    ::close(h.fd);
    return nullptr;
  }
  if (locked < 0) {
    ::close(h.fd);
    h.fd = -1;
  }
  h.exclusive = exclusive;
  h.count = 1;
  h.pid = self;
  registry.emplace(key, h);
  return std::unique_ptr<TFileLock>(new TFileLock(key, self));
}

TFileLock::~TFileLock() {
  if (pid_ != ::getpid())
    return;
  std::lock_guard<std::mutex> hold(RegistryMutex());
  auto &registry = Registry();
  auto it = registry.find(key_);
  if (it == registry.end() || it->second.pid != pid_ || --it->second.count > 0)
    return;
  if (it->second.fd >= 0)
    ::close(it->second.fd);
  registry.erase(it);
}

}  // namespace zev
