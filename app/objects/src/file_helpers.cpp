/*
 * Moves whole files between disk and ZevMem blocks, loads, saves and counts picture pages through
 * zevimg, and sorts paths into pictures, clips and drawings. Each descriptor opened here sits in a
 * TFd, so an early return closes it, while the writing functions call Close themselves so that an
 * error at closing counts as a failed write. A failed open comes back as 0, false or a zevimg
 * error code.
 */
#include "zev/objects/file_helpers.h"

#include <zev/metafile/filter_bridge.h>
#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/scratch.h>
#include <zev/support/text_routines.h>
#include <zev/support/ui_seam.h>
#include <zevimg/zevimg.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zev {

namespace {

// An open descriptor closed on every way out.
class TFd {
public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int get() const { return fd_; }
  // Gives up fd_ before closing, so the destructor cannot close the same number a second time.
  // Calling it again is harmless and returns true.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fd_;
};

// The largest payload a block may hold: its size and the slack must fit the
// 32-bit sizes of the stored record.
constexpr int64_t kMaxFileBytes = INT32_MAX - static_cast<int64_t>(ZEV_MEM_SLACK);

}  // namespace

// On success the caller owns the returned block and must free it. `size` is written only then, so
// after a 0 it still holds its old value. An empty file is no failure: it gives a block and size
// 0.
ZevMem ReadMemFileHandle(const std::string &path, int32_t &size) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    RecordDiagnostic("ReadMemFileHandle (OpenFile)", path, errno);
    return 0;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
    RecordDiagnostic("ReadMemFileHandle", "file too large or not a regular file", 0);
    return 0;
  }
  const int64_t length = st.st_size;
  // The kMaxFileBytes test above keeps this sum within 32 bits. TMemBlock frees the block on each
  // failing return below, until release() hands it over.
  TMemBlock block(zev_mem_alloc(static_cast<size_t>(length) + ZEV_MEM_SLACK));
  if (!block) {
    RecordDiagnostic("ReadMemFileHandle", "hBits = 0", 0);
    return 0;
  }
  {
    TMemLock lock(block.get());
    if (lock.data() == nullptr) {
      RecordDiagnostic("ReadMemFileHandle", "pBits = 0", 0);
      return 0;
    }
    const int64_t got = ReadLargeBlock(fd.get(), lock.data(), length);
    // One byte more is asked for to see whether the file grew meanwhile.
    uint8_t extra = 0;
    if (got != length || ::read(fd.get(), &extra, 1) != 0) {
      RecordDiagnostic("ReadMemFileHandle", "IOBytes <> TheFileSize", static_cast<int32_t>(got));
      return 0;
    }
  }
  size = static_cast<int32_t>(length);
  return block.release();
}

// The block stays the caller's and is not freed here. A negative size has to be refused first,
// because the cast to size_t further down would turn it into a huge number.
bool WriteMemFileHandle(const std::string &path, ZevMem block, int32_t size) {
  if (size < 0) {
    RecordDiagnostic("WriteMemFileHandle", "(pBits = nil) or bad", size);
    return false;
  }
  TFd fd(CreateScratchFile(path));
  if (fd.get() < 0) {
    RecordDiagnostic("WriteMemFileHandle (OpenFile)", path, errno);
    return false;
  }
  TMemLock lock(block);
  if (!lock.Holds(static_cast<size_t>(size))) {
    RecordDiagnostic("WriteMemFileHandle", "(pBits = nil) or bad", 0);
    return false;
  }
  const int64_t written = WriteLargeBlock(fd.get(), lock.data(), size);
  if (written != size || !fd.Close()) {
    RecordDiagnostic("WriteMemFileHandle", "IOBytes <> DataSize", static_cast<int32_t>(written));
    return false;
  }
  return true;
}

// Returns 0 for a null path, a missing file, anything but a regular file, and an empty file alike.
// Larger files are capped: 3 GiB is reported as 2147483647.
int32_t DOSFileSize(const char *path) {
  if (path == nullptr)
    return 0;
  TFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

int16_t AccuCreate(const std::string &path, int32_t &fileSize, int page, TPreviewSize previewSize, void *work) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    RecordDiagnostic("AccuCreate (OpenFile)", path, errno);
    return ZEVIMG_E_OPEN;
  }
  struct stat st {};
  // A failed fstat or a size above INT32_MAX gives 0 here, yet the page is still loaded. When the
  // open fails, `fileSize` is not touched.
  fileSize = ::fstat(fd.get(), &st) == 0 && st.st_size <= INT32_MAX ? static_cast<int32_t>(st.st_size) : 0;
  if (previewSize != nullptr)
    return zevimg_load_page_fd_deferred(fd.get(), page, previewSize, work);
  return zevimg_load_page_fd(fd.get(), page);
}

int16_t AccuCreate(const std::string &path, int32_t &fileSize, int page) {
  return AccuCreate(path, fileSize, page, nullptr, nullptr);
}

int SaveScratchPicture(int16_t handle, const std::string &path, int format) {
  TFd fd(CreateScratchFile(path));
  if (fd.get() < 0) {
    RecordDiagnostic("SaveScratchPicture (OpenFile)", path, errno);
    return errno == ENOSPC || errno == EDQUOT ? ZEVIMG_E_DISKFULL : ZEVIMG_E_OPEN;
  }
  const int r = zevimg_save_fd(handle, fd.get(), format);
  // A failed save skips Close, and the TFd destructor closes the descriptor after the unlink.
  // Either way no half-written picture stays behind under this path.
  if (r < 0 || !fd.Close()) {
    ::unlink(path.c_str());
    return r < 0 ? r : ZEVIMG_E_OPEN;
  }
  return 0;
}

int16_t CountPages(const std::string &path) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    RecordDiagnostic("AccuCreate (OpenFile)", path, errno);
    return 0;
  }
  int16_t count = 0;
  int16_t previous = -1;
  // Finds the count by loading pages until one fails: with three pages, 0, 1 and 2 load, 3 fails,
  // and 3 is returned. The bound keeps `count` from overflowing.
  while (count < INT16_MAX) {
    const int16_t handle = zevimg_load_page_fd(fd.get(), count);
    if (handle < 0)
      break;
    ++count;
    Ui().SetPageCounter(std::to_string(count));
    if (previous >= 0)
      zevimg_delete(previous);
    // Each page is deleted only after the next has loaded, so the last one is still held when the
    // loop ends and is deleted below.
    previous = handle;
  }
  if (previous >= 0)
    zevimg_delete(previous);
  return count;
}

bool IsSupportedFile(const std::string &path) {
  // PNG and WebP pictures, which the image library reads too, are pictures
  // like any other.
  const int type = zevimg_identify_file(path.c_str(), 1);
  if (type < ZEVIMG_NOT_A_PICTURE || type == ZEVIMG_PNG || type == ZEVIMG_WEBP)
    return true;
  // A drawing the filter kit can convert is imported as a metafile.
  return IsClipFile(path) || UpperCase(Extension(path)) == "OLE" ||
         (FilterKitLoaded() && MetaFileKind(path) == kKindVectorDrawing);
}

// Searching for "/" as well keeps a dot in a folder name from counting: "clips.mov/readme" stops
// at the slash and is no clip.
bool IsClipFile(const std::string &path) {
  // The whole extension: "WEBM" has four letters.
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.')
    return false;
  const std::string ext = UpperCase(path.substr(dot + 1));
  for (const char *clip : {"AVI", "MP4", "MKV", "WEBM", "MOV"})
    if (ext == clip)
      return true;
  return false;
}

void SafeGlobalUnlock(ZevMem block) {
  const int rest = zev_mem_unlock(block);
  if (rest < 0)
    RecordDiagnostic("SafeGlobalUnlock", "GU_Return <> 0", rest);
}

// A failure is only logged, since the caller gets no result. The same goes for SafeGlobalUnlock,
// where a positive count is not an error.
void SafeGlobalFree(ZevMem block) {
  const ZevMem result = zev_mem_free(block);
  if (result != 0)
    RecordDiagnostic("SafeGlobalFree", "GF_Return <> 0", static_cast<int32_t>(result));
}

}  // namespace zev
