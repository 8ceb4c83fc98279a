// The packer's file plumbing: an owned descriptor, the source as an input
// stream, the packed file as an output stream that remembers its errors, and
// the temporary file that becomes the packed file only when it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "lh5pack/pack.h"

namespace lh5pack {

class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when closing reported an error.
  bool close();
  // Takes ownership of `fd`, closing the one held before.
  void reset(int fd) {
    close();
    fd_ = fd;
  }

private:
  int fd_;
};

// The source read ahead in large pieces: the packer asks for a few
// kilobytes at a time, and one system call per piece of that size costs
// more than copying it out of a buffer that stays in the cache.
class FileInput final : public InputStream {
public:
  explicit FileInput(int fd);
  size_t read(uint8_t *dst, size_t n) override;
  bool rewind() override;
  // A read failed (the data seen so far is not the whole file).
  bool failed() const { return failed_; }
  // Bytes delivered since the start or the last rewind.
  uint64_t position() const { return position_; }

private:
  static constexpr size_t kAhead = 256 * 1024;
  // One read of the file (interrupted reads retried); 0 at the end and on
  // a failure, which is remembered.
  size_t readFile(uint8_t *dst, size_t n);

  int fd_;
  bool failed_ = false;
  uint64_t position_ = 0;
  // Bytes read but not delivered yet are [begin_, end_) of the buffer.
  // Without a buffer (no memory for it) every read goes to the file.
  std::unique_ptr<uint8_t[]> ahead_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

class FileOutput final : public OutputStream {
public:
  explicit FileOutput(int fd) : fd_(fd) {}
  bool write(const uint8_t *src, size_t n) override;
  bool seek(uint64_t offset) override;
  uint64_t end() const override { return end_; }
  bool truncate(uint64_t offset) override;
  bool failed() const { return failed_; }

private:
  int fd_;
  uint64_t pos_ = 0;
  uint64_t end_ = 0;
  bool failed_ = false;
};

// A new file in the directory of `target` under a private name. Removed on
// destruction unless commit() renamed it to `target`.
class TempFile {
public:
  explicit TempFile(const std::string &target);
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  ~TempFile();
  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // Closes the file; false when closing failed.
  bool close() { return fd_.close(); }
  // Closes the file and renames it to the target; false on failure.
  bool commit();

private:
  std::string target_;
  std::string path_;
  Fd fd_;
  bool committed_ = false;
};

}  // namespace lh5pack
