// Packing one file into a packed file on disk, as AR_COMPRESS does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_streams.h"
#include "lh5pack/lh5pack.h"
#include "lh5pack/pack.h"

namespace lh5pack {
namespace {

// Opens the source for reading; -1 when it cannot be opened as a file.
int openSource(const char *name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace

// Everything the call owns lives in this frame, so that it is released on
// every way out, including the unwinding of an ended thread.
int16_t packFile(const char *packedName, const char *sourceName, const Options &options,
                 Reporter &report, bool &ended, const char *memberName) {
  if (!packedName || !*packedName)
    return LH5PACK_CANT_CREATE;
  TempFile temp(packedName);
  if (!temp.valid())
    return LH5PACK_CANT_CREATE;

  FileOutput out(temp.fd());
  Fd source(openSource(sourceName ? sourceName : ""));
  if (source.valid()) {
    FileInput in(source.get());
    PackStatus status = packMember(memberName ? memberName : sourceName, in, out, options, report);
    if (status != PackStatus::Done) {
      ::unlink(packedName);
      if (status == PackStatus::Ended) {
        ended = true;
        return LH5PACK_WRITE_FAILED;
      }
      return LH5PACK_NO_MEMORY;
    }
    const uint8_t endMarker = 0;
    out.write(&endMarker, 1);
    // A source that cannot be read to its end, or that is too large for the
    // header's 32-bit sizes, is not packed.
    const bool incomplete = in.failed() || in.position() > UINT32_MAX;
    source.close();
    if (incomplete) {
      ::unlink(packedName);
      return LH5PACK_WRITE_FAILED;
    }
  }
  if (out.failed() || !temp.commit()) {
    ::unlink(packedName);
    return LH5PACK_WRITE_FAILED;
  }
  return LH5PACK_OK;
}

}  // namespace lh5pack
