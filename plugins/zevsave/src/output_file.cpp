/*
 * Puts a picture on disk in two stages, so that the target changes in a single step. create()
 * checks the target and opens a hidden, randomly named file beside it; the caller writes through
 * the descriptor, then commit() closes that file and renames it over the target. The destructor
 * runs discard(), which finds nothing to do after a commit because the stored temporary path is
 * already empty.
 */
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zevsave {
namespace {

std::string directoryOf(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

OutputFile::~OutputFile() { discard(); }

int OutputFile::create(const std::string &target) {
  discard();
  if (target.empty())
    return ENOENT;

  // An existing target must be a regular file this process may write, as
  // opening it for writing would require.
  struct stat st {};
  bool exists = false;
  if (::stat(target.c_str(), &st) == 0) {
    exists = true;
    if (S_ISDIR(st.st_mode))
      return EISDIR;
    if (!S_ISREG(st.st_mode))
      return EINVAL;
    if (::access(target.c_str(), W_OK) != 0)
      return errno;
  } else if (errno != ENOENT) {
    return errno;
  }

  const std::string dir = directoryOf(target);
  // Staying in the target's directory keeps the rename within one file system; "pics/a.gif" gives
  // "pics/.a.gif.zevsave-" plus eight hex digits.
  const std::string base = dir + "/." + nameOf(target) + ".zevsave-";
  std::random_device seed;
  std::mt19937 gen(seed());
  int err = EEXIST;
  for (int attempt = 0; attempt < 64 && err == EEXIST; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(gen()));
    std::string candidate = base + suffix;
    // O_EXCL makes a name already taken fail with EEXIST, the one error that leads to another try.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (exists)
        ::fchmod(fd, st.st_mode & 07777); // the replaced file keeps its mode
      fd_ = fd;
      temp_ = std::move(candidate);
      target_ = target;
      return 0;
    }
    err = errno;
  }
  return err;
}

int OutputFile::commit() {
  if (fd_ < 0)
    return EBADF;
  int fd = fd_;
  // Cleared before the close, so that a later discard() cannot close the same number again.
  fd_ = -1;
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    return err;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    return err;
  }
  temp_.clear();
  return 0;
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

} // namespace zevsave
