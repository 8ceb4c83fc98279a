/*
 * Gives byte streams one checked interface over three kinds of storage: a file descriptor, a
 * memory buffer and a read-ahead view of another stream. The public calls of TStream build on a
 * few primitives (readSome, writeAll, seekTo, position, size, flushAll) and turn a failed
 * primitive into a call of Error. The integer helpers go through Read and Write and fix the byte
 * order as low byte first. Each stream keeps its own position, so a read-ahead view and its base
 * can stand at different places.
 */
#include "zev/store/stream.h"

#include "zev/store/file_io.h"

#include <zev/support/diagnostics.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zev {

TStream::~TStream() = default;

// The status and its info are set only while ReportStreamError runs and are zero again afterwards,
// so one failure does not block later calls. A caller that wants to know whether something went
// wrong has to compare failures_ or look at lastFailureInfo_, which both outlast the report.
void TStream::Error(int code, int info) {
  status_ = code;
  errorInfo_ = info;
  lastFailureInfo_ = info;
  ++failures_;
  ReportStreamError(code, info);
  status_ = 0;
  errorInfo_ = 0;
}

// Delivers the full count or nothing: a short read zeroes the whole buffer, including bytes that
// did arrive. ReadI32 with two bytes left therefore returns 0, while the position has still moved
// past those two bytes.
void TStream::Read(void *buffer, size_t count) {
  if (count == 0)
    return;
  auto *out = static_cast<uint8_t *>(buffer);
  size_t got = 0;
  while (got < count) {
    const int64_t n = readSome(out + got, count - got);
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  if (got < count) {
    std::memset(buffer, 0, count);
    Error(stReadError, lastErrorInfo());
  }
}

void TStream::Write(const void *buffer, size_t count) {
  if (count == 0)
    return;
  if (!writeAll(buffer, count))
    Error(stWriteError, lastErrorInfo());
}

// Negative targets must stop here, because the file and memory versions of seekTo do not check for
// them.
void TStream::Seek(int64_t target) {
  if (target < 0 || !seekTo(target))
    Error(stError, lastErrorInfo());
}

int64_t TStream::GetPos() {
  const int64_t p = position();
  if (p < 0)
    Error(stError, lastErrorInfo());
  return p;
}

int64_t TStream::GetSize() {
  const int64_t s = size();
  if (s < 0)
    Error(stError, lastErrorInfo());
  return s;
}

bool TStream::Flush() {
  if (flushAll())
    return true;
  Error(stWriteError, lastErrorInfo());
  return false;
}

// Unlike GetSize and GetPos this reports nothing: a failed primitive, or a position beyond the
// end, simply counts as 0 bytes left.
int64_t TStream::Remaining() {
  const int64_t s = size(), p = position();
  return (s < 0 || p < 0 || p > s) ? 0 : s - p;
}

uint8_t TStream::ReadU8() {
  uint8_t b = 0;
  Read(&b, 1);
  return b;
}

uint16_t TStream::ReadU16() {
  uint8_t b[2];
  Read(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

int16_t TStream::ReadI16() { return static_cast<int16_t>(ReadU16()); }

int32_t TStream::ReadI32() {
  uint8_t b[4];
  Read(b, 4);
  // Each byte is widened to unsigned first, since shifting a byte of 0x80 or more by 24 would
  // overflow a signed int.
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) |
                              (static_cast<uint32_t>(b[3]) << 24));
}

void TStream::WriteU8(uint8_t value) { Write(&value, 1); }

void TStream::WriteU16(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  Write(b, 2);
}

void TStream::WriteI16(int16_t value) { WriteU16(static_cast<uint16_t>(value)); }

void TStream::WriteI32(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  Write(b, 4);
}

// ---- TSafeStream ---------------------------------------------------------------

TSafeStream::TSafeStream(const std::string &path, Mode mode) : path_(path) {
  int flags = O_CLOEXEC;
  switch (mode) {
  case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  case Mode::ReadWrite: flags |= O_RDWR; break;
  case Mode::ReadOnly: flags |= O_RDONLY; break;
  }
  fd_ = FileIo().Open(path, flags, 0666);
  // A failed open still leaves a usable object: fd_ stays negative and the primitives then fail
  // with EBADF, while openErrno_ keeps the cause of the open failure.
  if (fd_ < 0) {
    lastErrno_ = openErrno_ = errno;
    Error(stInitError, lastErrno_);
  }
}

// Takes over the descriptor: Close or the destructor closes it, so the caller must not.
TSafeStream::TSafeStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    Error(stInitError, lastErrno_);
  }
}

TSafeStream::~TSafeStream() {
  if (fd_ >= 0)
    FileIo().Close(fd_);
}

bool TSafeStream::Close() {
  if (fd_ < 0)
    return false;
  const int rc = FileIo().Close(fd_);
  // Forgotten before the result is looked at, so that neither a second Close nor the destructor
  // can close a number that may by then belong to another file. EINTR counts as closed for the
  // same reason.
  fd_ = -1;
  if (rc != 0 && errno != EINTR) {
    lastErrno_ = errno;
    Error(stError, lastErrno_);
    return false;
  }
  return true;
}

int64_t TSafeStream::readSome(void *buffer, size_t count) {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return -1;
  }
  // Reads at pos_ and leaves the descriptor's own offset alone, so seekTo needs no system call.
  const ssize_t n = FileIo().Pread(fd_, buffer, count, pos_);
  if (n < 0) {
    lastErrno_ = errno;
    return -1;
  }
  pos_ += n;
  // Clears an older errno, so that a read stopped by the end of the file is not reported with the
  // cause of an earlier failure.
  lastErrno_ = 0;
  return n;
}

void TSafeStream::startWriteback(int64_t start, int64_t end) {
  // A hint only: the sync at the end of the bracket is what makes the
  // bytes durable, so a refusal changes nothing.
  (void)::sync_file_range(fd_, start, end - start, SYNC_FILE_RANGE_WRITE);
}

bool TSafeStream::writeAll(const void *buffer, size_t count) {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return false;
  }
  constexpr int64_t kWritebackRun = 1 << 20;
  // A write that does not start where the last one ended begins a new run; sequential writes keep
  // adding to the old one.
  if (pos_ != runEnd_)
    runStart_ = pos_;
  // The destructor does the bookkeeping on every return, so bytes written before a failure count
  // too. Sixteen sequential writes of 64 KiB reach 1 << 20 bytes, which starts one writeback and a
  // new run.
  struct RunEnd {
    TSafeStream &s;
    ~RunEnd() {
      s.runEnd_ = s.pos_;
      if (s.pos_ - s.runStart_ >= kWritebackRun) {
        s.startWriteback(s.runStart_, s.pos_);
        s.runStart_ = s.pos_;
      }
    }
  } runEnd{*this};
  const auto *in = static_cast<const uint8_t *>(buffer);
  while (count > 0) {
    const ssize_t n = FileIo().Pwrite(fd_, in, count, pos_);
    if (n <= 0) {
      // A write of zero bytes sets no errno; it is treated as a full disk, which also keeps the
      // loop from spinning.
      lastErrno_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    in += n;
    count -= static_cast<size_t>(n);
    pos_ += n;
    // A negative size_ means that the size has not been asked for yet, and then there is nothing
    // to keep up to date.
    if (size_ >= 0 && pos_ > size_)
      size_ = pos_;
  }
  return true;
}

bool TSafeStream::seekTo(int64_t target) {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return false;
  }
  pos_ = target;
  return true;
}

int64_t TSafeStream::position() {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return -1;
  }
  return pos_;
}

int64_t TSafeStream::size() {
  // Asked once; afterwards this stream's own writes keep it up to date.
  if (size_ >= 0)
    return size_;
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    lastErrno_ = fd_ < 0 ? EBADF : errno;
    return -1;
  }
  size_ = st.st_size;
  return size_;
}

bool TSafeStream::flushAll() {
  if (fd_ < 0) {
    lastErrno_ = EBADF;
    return false;
  }
  if (FileIo().Fsync(fd_) != 0) {
    lastErrno_ = errno;
    return false;
  }
  return true;
}

// ---- TMemStream ------------------------------------------------------------------

int64_t TMemStream::readSome(void *buffer, size_t count) {
  // Also protects the subtraction below from wrapping when a seek went past the end.
  if (pos_ >= bytes_.size())
    return 0;
  const size_t n = std::min(count, bytes_.size() - pos_);
  std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  return static_cast<int64_t>(n);
}

bool TMemStream::writeAll(const void *buffer, size_t count) {
  // After a seek past the end, the gap up to pos_ is filled with zeros.
  if (pos_ + count > bytes_.size())
    bytes_.resize(pos_ + count);
  std::memcpy(bytes_.data() + pos_, buffer, count);
  pos_ += count;
  return true;
}

bool TMemStream::seekTo(int64_t target) {
  // Allows up to 1 TiB; memory is only taken when something is written there.
  if (target > (int64_t{1} << 40))
    return false;
  pos_ = static_cast<size_t>(target);
  return true;
}

// ---- TReadAheadStream -------------------------------------------------------------

TReadAheadStream::TReadAheadStream(TStream &base, size_t block)
    : base_(base), buffer_(std::max<size_t>(block, 512)) {
  const int64_t at = base_.position();
  pos_ = bufferStart_ = at < 0 ? 0 : at;
}

// Serves from the block when pos_ lies inside it, otherwise refills. May return fewer bytes than
// asked at the edge of the block; the loop in Read fetches the rest.
int64_t TReadAheadStream::readSome(void *buffer, size_t count) {
  if (count == 0)
    return 0;
  if (pos_ >= bufferStart_ && pos_ < bufferStart_ + static_cast<int64_t>(buffered_)) {
    const auto from = static_cast<size_t>(pos_ - bufferStart_);
    const size_t n = std::min(count, buffered_ - from);
    std::memcpy(buffer, buffer_.data() + from, n);
    pos_ += static_cast<int64_t>(n);
    return static_cast<int64_t>(n);
  }
  // Needed before every refill, because other users of the base may have moved it.
  if (!base_.seekTo(pos_))
    return -1;
  // A request at least as large as the block goes straight to the caller's memory; the buffered
  // block stays valid for its own range.
  if (count >= buffer_.size()) {
    const int64_t n = base_.readSome(buffer, count);
    if (n > 0)
      pos_ += n;
    return n;
  }
  const int64_t n = base_.readSome(buffer_.data(), buffer_.size());
  bufferStart_ = pos_;
  buffered_ = n > 0 ? static_cast<size_t>(n) : 0;
  if (n <= 0)
    return n;
  // Recurses only once, as the block now starts at pos_ and holds at least one byte.
  return readSome(buffer, count);
}

bool TReadAheadStream::writeAll(const void *, size_t) { return false; }

// Only moves pos_ and keeps the block, so a short jump inside it costs no read of the base.
bool TReadAheadStream::seekTo(int64_t target) {
  if (target < 0)
    return false;
  pos_ = target;
  return true;
}

}  // namespace zev
