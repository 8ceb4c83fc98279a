// AR_COMPRESS: packs a file into a new one-member packed file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_streams.h"
#include "lh5pack/lh5pack.h"
#include "lh5pack/pack.h"
#include "taskthreads/taskthreads.h"
#include "zev/host.h"

namespace lh5pack {
namespace {

class BoxReporter final : public Reporter {
public:
  void message(std::string_view text) override {
    zev_message_box(std::string(text).c_str(), kCaption, ZEV_MB_OK);
  }
};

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

// Everything the call owns lives in this frame, so that it is released on
// every way out, including the unwinding of an ended thread.
int16_t compressFile(const char *packedName, const char *sourceName, const Options &options,
                     bool &ended) {
  if (!packedName || !*packedName)
    return LH5PACK_CANT_CREATE;
  TempFile temp(packedName);
  if (!temp.valid())
    return LH5PACK_CANT_CREATE;

  FileOutput out(temp.fd());
  Fd source(openSource(sourceName ? sourceName : ""));
  if (source.valid()) {
    FileInput in(source.get());
    BoxReporter report;
    PackStatus status = packMember(sourceName, in, out, options, report);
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
    if (in.failed())
      out.truncate(0);  // a source that cannot be read to its end is not packed
    source.close();
    if (in.failed()) {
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

}  // namespace
}  // namespace lh5pack

extern "C" LH5PACK_API int16_t AR_COMPRESS(const char *PackedName, const char *SourceName,
                                           const char *Reserved, Lh5UpdateProc UpdateProc,
                                           int16_t YieldInterval, uint16_t NoYield) {
  (void)Reserved;
  lh5pack::Options options;
  options.noYield = NoYield != 0;
  options.yieldInterval = YieldInterval >= 1 ? static_cast<uint32_t>(YieldInterval) : 1u;
  options.yield = &YIELDTHREAD;
  options.update = UpdateProc;
  bool ended = false;
  int16_t result = lh5pack::compressFile(PackedName, SourceName, options, ended);
  if (ended)
    EXITTHREAD();  // the files and memory of the call are released by now
  return result;
}
