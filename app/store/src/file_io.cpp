/*
 * Forwards file operations to the POSIX calls through one replaceable object, which callers reach
 * with FileIo(). Open, Pread, Pwrite and Ftruncate repeat a call that a signal interrupted; other
 * errors come back as the plain return value with errno set.
 */
#include "zev/store/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zev {

namespace {
TFileIo g_posix;
TFileIo *g_io = &g_posix;
}  // namespace

TFileIo::~TFileIo() = default;

int TFileIo::Open(const std::string &path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int TFileIo::Close(int fd) { return ::close(fd); }

ssize_t TFileIo::Pread(int fd, void *buffer, size_t count, off_t offset) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, count, offset);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Only EINTR is retried: a short count is returned as it is, so the caller must compare it with
// `count`.
ssize_t TFileIo::Pwrite(int fd, const void *buffer, size_t count, off_t offset) {
  ssize_t n;
  do {
    n = ::pwrite(fd, buffer, count, offset);
  } while (n < 0 && errno == EINTR);
  return n;
}

int TFileIo::Fsync(int fd) { return ::fsync(fd); }
int TFileIo::Fdatasync(int fd) { return ::fdatasync(fd); }

int TFileIo::Ftruncate(int fd, off_t length) {
  int rc;
  do {
    rc = ::ftruncate(fd, length);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

int TFileIo::Rename(const std::string &from, const std::string &to) { return ::rename(from.c_str(), to.c_str()); }

int TFileIo::Unlink(const std::string &path) { return ::unlink(path.c_str()); }

int TFileIo::SyncDirectory(const std::string &dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  const int rc = ::fsync(fd);
  // close may change errno, so the value fsync left is put back for the caller.
  const int e = errno;
  ::close(fd);
  errno = e;
  return rc;
}

TFileIo &FileIo() { return *g_io; }

// Null brings the POSIX object back. The pointer is not owned and must outlive its use here.
void InstallFileIo(TFileIo *io) { g_io = io ? io : &g_posix; }

}  // namespace zev
