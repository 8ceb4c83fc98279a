/*
 * Carries the packer's bytes to and from POSIX descriptors and gives the finished file its final
 * name. FileInput serves small reads from a read-ahead buffer, while FileOutput writes straight
 * through and tracks position and end itself. Both borrow their descriptor and leave closing it to
 * the owner. Failed reads and writes stay recorded in failed_, which has to be checked before
 * TempFile::commit() puts the file in place.
 */
#include "file_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace lh5pack {

bool Fd::close() {
  int fd = fd_;
  // Cleared before closing, so a second close() or the destructor finds nothing to do and cannot
  // close a reused number.
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

FileInput::FileInput(int fd) : fd_(fd), ahead_(new (std::nothrow) uint8_t[kAhead]) {}

size_t FileInput::readFile(uint8_t *dst, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, dst, n);
    if (got >= 0)
      return static_cast<size_t>(got);
    if (errno != EINTR) {
      failed_ = true;
      return 0;
    }
  }
}

size_t FileInput::read(uint8_t *dst, size_t n) {
  if (n == 0)
    return 0;
  if (begin_ == end_) {
    if (!ahead_ || n >= kAhead) {
      // Large reads gain nothing from the buffer.
      const size_t got = readFile(dst, n);
      position_ += got;
      return got;
    }
    begin_ = 0;
    end_ = readFile(ahead_.get(), kAhead);
    if (end_ == 0)
      return 0;
  }
  // Delivers only what is buffered: with 100 bytes left, a request for 4096 returns 100. Only 0
  // means the end or a failure.
  const size_t take = std::min(n, end_ - begin_);
  std::memcpy(dst, ahead_.get() + begin_, take);
  begin_ += take;
  position_ += take;
  return take;
}

bool FileInput::rewind() {
  position_ = 0;
  // Buffered bytes belong to the old offset and must be dropped. failed_ stays set.
  begin_ = end_ = 0;
  return ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool FileOutput::write(const uint8_t *src, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd_, src + done, n - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<size_t>(put);
  }
  pos_ += done;
  if (pos_ > end_)
    end_ = pos_;
  return done == n;
}

bool FileOutput::seek(uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    failed_ = true;
    return false;
  }
  pos_ = offset;
  return true;
}

bool FileOutput::truncate(uint64_t offset) {
  if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0) {
    failed_ = true;
    return false;
  }
  // ftruncate does not move the file offset, so pos_ stays too; writing on from `offset` needs a
  // seek().
  end_ = offset;
  return true;
}

TempFile::TempFile(const std::string &target) : target_(target) {
  static std::atomic<unsigned> serial{0};
  std::string dir = ".";
  size_t slash = target.rfind('/');
  if (slash != std::string::npos)
    dir = slash == 0 ? "/" : target.substr(0, slash);
  if (dir.back() != '/')
    dir += '/';
  for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
    // Process id and shared serial keep concurrent calls apart; a leftover file of the same name
    // just costs another attempt.
    char name[64];
    std::snprintf(name, sizeof name, ".lh5pack-%ld-%u.tmp", static_cast<long>(::getpid()),
                  serial.fetch_add(1));
    std::string path = dir + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      path_ = path;
      fd_.reset(fd);
    } else if (errno != EEXIST) {
      break;
    }
  }
}

TempFile::~TempFile() {
  fd_.close();
  if (!path_.empty() && !committed_)
    ::unlink(path_.c_str());
}

bool TempFile::commit() {
  // Closing comes first because it can still report a write error; the target is then untouched
  // and the destructor removes the temporary file.
  if (!fd_.close())
    return false;
  if (::rename(path_.c_str(), target_.c_str()) != 0)
    return false;
  committed_ = true;
  return true;
}

}  // namespace lh5pack
