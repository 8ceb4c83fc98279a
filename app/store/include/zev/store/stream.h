// Streams under the database file: TStream is the byte stream the object
// records are read from and written to; TSafeStream is its unbuffered file
// form over one descriptor, TMemStream an in-memory form (records built in
// memory, databases read from bytes), TReadAheadStream a read-only buffered
// view of another stream (many small field reads served by one file read).
//
// Failures never stop an operation: every error goes through the stream's
// error hook, which records it and resets the status to 0, so the stream stays
// usable. A failed or short read fills the whole destination with zero bytes;
// a failed size or position query gives -1; a failed seek leaves the position
// where it was. FailureCount() tells callers whether anything failed during a
// step, so they can report the step as failed instead of as done.
#ifndef ZEV_STORE_STREAM_H
#define ZEV_STORE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zev {

// Stream status codes (the error hook's `code`).
enum TStreamStatus : int {
  stOk = 0,
  stError = -1,
  stInitError = -2,
  stReadError = -3,
  stWriteError = -4,
  stGetError = -5,
  stPutError = -6,
};

class TStream {
public:
  TStream() = default;
  TStream(const TStream &) = delete;
  TStream &operator=(const TStream &) = delete;
  virtual ~TStream();

  // Reads exactly `count` bytes; on failure or a short read the whole
  // destination is zero-filled and a read error is reported.
  void Read(void *buffer, size_t count);
  void Write(const void *buffer, size_t count);
  // Moves to `position` (from the start); a failed seek keeps the position.
  void Seek(int64_t position);
  // Current position, or -1.
  int64_t GetPos();
  // Size in bytes, or -1.
  int64_t GetSize();
  // Makes everything written so far durable (fsync for files). False on failure.
  bool Flush();

  // Little-endian fields.
  uint8_t ReadU8();
  int16_t ReadI16();
  uint16_t ReadU16();
  int32_t ReadI32();
  void WriteU8(uint8_t value);
  void WriteI16(int16_t value);
  void WriteU16(uint16_t value);
  void WriteI32(int32_t value);

  // The error hook: status := code, error info := info, the error is
  // recorded, then both are reset to 0.
  virtual void Error(int code, int info);

  int Status() const { return status_; }
  int ErrorInfo() const { return errorInfo_; }
  // Errors reported since the stream was made (never reset).
  uint64_t FailureCount() const { return failures_; }
  // The error info of the latest error (errno for files), kept after the
  // reset so that a caller can say why a step failed.
  int LastFailureInfo() const { return lastFailureInfo_; }
  // Bytes between the position and the end (0 when either is unknown).
  int64_t Remaining();

protected:
  friend class TReadAheadStream;
  // Implementations: return false on failure (the caller reports it with
  // `errorInfo()` as info). readSome returns the bytes delivered, -1 on error.
  virtual int64_t readSome(void *buffer, size_t count) = 0;
  virtual bool writeAll(const void *buffer, size_t count) = 0;
  virtual bool seekTo(int64_t position) = 0;
  virtual int64_t position() = 0;
  virtual int64_t size() = 0;
  virtual bool flushAll() = 0;
  // Info for the last failure (errno for files, 0 otherwise).
  virtual int lastErrorInfo() const { return 0; }

private:
  int status_ = 0;
  int errorInfo_ = 0;
  int lastFailureInfo_ = 0;
  uint64_t failures_ = 0;
};

// Unbuffered stream on a file. The full path is used to open the file. The
// file's size is read once and then follows this stream's own writes: while
// it is open the stream is the only writer of the file (one bracket at a time).
class TSafeStream final : public TStream {
public:
  enum class Mode {
    Create,     // created or truncated, opened for read and write
    ReadWrite,  // existing file opened for read and write
    ReadOnly,   // existing file opened for reading (check tools)
  };
  TSafeStream(const std::string &path, Mode mode);
  // Takes ownership of an open descriptor (-1 gives a failed stream).
  explicit TSafeStream(int fd, std::string path = {});
  ~TSafeStream() override;

  // The descriptor, -1 when the file could not be opened.
  int Handle() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // errno of a failed open (0 when the file was opened).
  int OpenError() const { return openErrno_; }
  const std::string &Path() const { return path_; }
  // Closes the file now (a failed close is reported). Later calls fail.
  bool Close();
  // Reads the size from the file again at the next query (after the file
  // was changed around this stream, as a rollback does).
  void ForgetSize() {
    size_ = -1;
    runStart_ = runEnd_ = -1;
  }

protected:
  int64_t readSome(void *buffer, size_t count) override;
  bool writeAll(const void *buffer, size_t count) override;
  bool seekTo(int64_t position) override;
  int64_t position() override;
  int64_t size() override;
  bool flushAll() override;
  int lastErrorInfo() const override { return lastErrno_; }

private:
  // Starts the disk writes of a long run of written bytes without waiting
  // for them, so that the next sync finds most of a large record on its way.
  void startWriteback(int64_t start, int64_t end);

  int fd_ = -1;
  int64_t pos_ = 0;
  int64_t size_ = -1;  // known size (this stream is the file's writer), -1 unknown
  int64_t runStart_ = -1;  // the run of consecutive writes not yet handed to the disk
  int64_t runEnd_ = -1;
  int lastErrno_ = 0;
  int openErrno_ = 0;
  std::string path_;
};

// Stream over bytes in memory; writing past the end grows it.
class TMemStream final : public TStream {
public:
  TMemStream() = default;
  explicit TMemStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  TMemStream(const uint8_t *data, size_t size) : bytes_(data, data + size) {}

  const std::vector<uint8_t> &Bytes() const { return bytes_; }
  std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }

protected:
  int64_t readSome(void *buffer, size_t count) override;
  bool writeAll(const void *buffer, size_t count) override;
  bool seekTo(int64_t position) override;
  int64_t position() override { return static_cast<int64_t>(pos_); }
  int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
  bool flushAll() override { return true; }

private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

// Reads another stream through a buffer: a read outside the buffered bytes
// fetches the next `block` bytes from there in one read of the underlying
// stream (a read of a block or more goes straight through). Seeking only
// moves this stream's position. Writing is refused. The underlying stream
// must outlive it and must not change while it is read.
class TReadAheadStream final : public TStream {
public:
  static constexpr size_t kDefaultBlock = 4096;
  explicit TReadAheadStream(TStream &base, size_t block = kDefaultBlock);

protected:
  int64_t readSome(void *buffer, size_t count) override;
  bool writeAll(const void *buffer, size_t count) override;
  bool seekTo(int64_t position) override;
  int64_t position() override { return pos_; }
  int64_t size() override { return base_.size(); }
  bool flushAll() override { return true; }
  int lastErrorInfo() const override { return base_.lastErrorInfo(); }

private:
  TStream &base_;
  std::vector<uint8_t> buffer_;
  int64_t pos_ = 0;
  int64_t bufferStart_ = 0;  // file position of buffer_[0]
  size_t buffered_ = 0;      // valid bytes in buffer_
};

}  // namespace zev

#endif  // ZEV_STORE_STREAM_H
