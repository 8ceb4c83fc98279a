// AR_DECOMPRESS: expands the first member of a packed file into a file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "lh5unpack/extract.h"
#include "lh5unpack/lh5unpack.h"
#include "zev/host.h"

namespace lh5unpack {
namespace {

// An owned file descriptor.
class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when the system reports that pending data was lost.
  bool close() {
    // The member is cleared before the system call, so the destructor cannot close the same number
    // again, even when this close reports an error.
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fd_;
};

class FdSource final : public ByteSource {
public:
  explicit FdSource(int fd) : fd_(fd) {}
  size_t read(uint8_t *dst, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, dst, n);
      if (got >= 0)
        return static_cast<size_t>(got);
      // An interrupted read is tried again; another error returns 0, which the callers see as the
      // end of the data.
      if (errno != EINTR)
        return 0;
    }
  }

private:
  int fd_;
};

class FdSink final : public ByteSink {
public:
  explicit FdSink(int fd) : fd_(fd) {}
  size_t write(const uint8_t *src, size_t n) override {
    size_t done = 0;
    // The system may take fewer bytes than offered, so the rest is offered again until all n are
    // taken or a write fails.
    while (done < n) {
      ssize_t put = ::write(fd_, src + done, n - done);
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0)
        break;
      done += static_cast<size_t>(put);
    }
    return done;
  }

private:
  int fd_;
};

class BoxReporter final : public Reporter {
public:
  void message(std::string_view text, std::string_view caption) override {
    zev_message_box(std::string(text).c_str(), std::string(caption).c_str(), ZEV_MB_OK);
  }
};

// AR_DECOMPRESS, telling also whether the CRC matched.
uint16_t Decompress(const char *PackedName, const char *ExtractName, int *crcMatched) {
  // Cleared first, so that the early returns below leave it at 0.
  if (crcMatched)
    *crcMatched = 0;
  const char *extractName = ExtractName ? ExtractName : "";
  Fd packed(PackedName ? ::open(PackedName, O_RDONLY | O_CLOEXEC) : -1);
  if (!packed.valid())
    return 0;

  BoxReporter report;
  FdSource in(packed.get());
  MemberHeader header;
  HeaderStatus status = readMemberHeader(in, header, report);

  // The old file has to go first, because O_EXCL below refuses an existing name; a name that does
  // not exist is fine. The packed file is already open, so it stays readable even if both names
  // refer to it.
  if (::unlink(extractName) != 0 && errno != ENOENT) {
    report.message(extractName, "Can't open XtractFN:");
    return 0;
  }
  Fd out(::open(extractName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.valid()) {
    report.message(extractName, "Can't open XtractFN:");
    return 0;
  }
  // The header outcome is acted on only after the output was created, so a packed file without a
  // member still leaves an empty output file. NoMember returns 0 without a message.
  if (status != HeaderStatus::Member) {
    if (status == HeaderStatus::Truncated)
      report.message("Can't read", kCaption);
    return 0;
  }
  FdSink sink(out.get());
  ExtractResult r = extractMember(in, header, sink, report);
  // Closed by hand because a delayed write error may show up only here. For a status other than
  // Written, extractMember has already shown a message, so no second one appears.
  if (!out.close()) {
    if (r.status == ExtractStatus::Written)
      report.message("Unable to write", kCaption);
    return 0;
  }
  // A CRC mismatch still returns 1; only this flag tells the caller about it.
  if (crcMatched)
    *crcMatched = r.status == ExtractStatus::Written && r.crcMatched ? 1 : 0;
  return r.status == ExtractStatus::Written ? 1 : 0;
}

}  // namespace
}  // namespace lh5unpack

extern "C" LH5UNPACK_API uint16_t AR_DECOMPRESS(const char *PackedName, const char *DisplayName,
                                                const char *ExtractName) {
  (void)DisplayName;  // every message that names the member follows its header
  return lh5unpack::Decompress(PackedName, ExtractName, nullptr);
}

extern "C" LH5UNPACK_API uint16_t AR_DECOMPRESS_CHECKED(const char *PackedName, const char *DisplayName,
                                                        const char *ExtractName, int *CrcMatched) {
  (void)DisplayName;
  return lh5unpack::Decompress(PackedName, ExtractName, CrcMatched);
}
