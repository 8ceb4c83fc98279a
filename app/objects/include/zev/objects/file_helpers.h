// File and memory helpers shared by the stored objects: whole files moved
// into and out of movable memory blocks, file sizes, picture pages opened
// from a file, and the checked unlock/free of blocks.
#ifndef ZEV_OBJECTS_FILE_HELPERS_H
#define ZEV_OBJECTS_FILE_HELPERS_H

#include <cstdint>
#include <string>

#include <zev/host.h>

namespace zev {

// The whole file at `path` in a new zero-filled block of its length +
// ZEV_MEM_SLACK bytes; `size` receives the length. 0 (with a diagnostic) when
// the file cannot be opened or read in full, is larger than a block may be,
// or memory runs out; `size` is then left unchanged.
ZevMem ReadMemFileHandle(const std::string &path, int32_t &size);

// Writes the first `size` bytes of `block` to the scratch file `path`, made
// afresh (a file or link of that name is replaced, never followed). False (with a diagnostic) when the file cannot be created, the
// block does not hold `size` bytes, or the write falls short.
bool WriteMemFileHandle(const std::string &path, ZevMem block, int32_t size);

// Length of the file, 0 when it cannot be opened (or is not a regular file);
// a null path gives 0. Files of 2 GiB or more give INT32_MAX.
int32_t DOSFileSize(const char *path);
inline int32_t DOSFileSize(const std::string &path) { return DOSFileSize(path.c_str()); }

// Loads page `page` (0-based) of the picture file at `path` through the
// image library; `fileSize` receives the file's length. A new image handle,
// or a negative image-library code (ZEVIMG_E_OPEN when the file cannot be
// opened).
int16_t AccuCreate(const std::string &path, int32_t &fileSize, int page);
// As AccuCreate, but a JPEG file's full pixels are decoded only when first
// needed (zevimg_load_page_fd_deferred): the file is checked at load by
// decoding it at the smallest reduced size of at least `previewSize`'s
// answer for the picture's size, which also serves small drawings.
// (`previewSize` has the image library's ZevImgPreviewSize form.)
using TPreviewSize = void (*)(void *work, int32_t width, int32_t height, int32_t *minWidth, int32_t *minHeight);
int16_t AccuCreate(const std::string &path, int32_t &fileSize, int page, TPreviewSize previewSize, void *work);

// Writes picture `handle` to the scratch file `path` (made afresh, as above)
// in image-library format `format`, without the sync and rename of a
// lasting save: scratch files are read back at once and deleted. 0, or a
// negative image-library code; a failed write leaves no file.
int SaveScratchPicture(int16_t handle, const std::string &path, int format);

// Pages of the picture file the image library can load, counted by loading
// them one after another (the count is shown in the page counter as it
// grows). 0 when the file cannot be opened or holds no loadable page.
int16_t CountPages(const std::string &path);

// True when the image library knows the file's picture format, or the
// file is a clip (IsClipFile) or has the extension "OLE" (any case).
bool IsSupportedFile(const std::string &path);
// A video clip by its extension (AVI, and the MP4, MKV, WebM and MOV files
// the clip player reads too): stored as a video entry.
bool IsClipFile(const std::string &path);

// Unlocks / frees a block, recording a diagnostic when the host refuses.
void SafeGlobalUnlock(ZevMem block);
void SafeGlobalFree(ZevMem block);

// A block that is freed when the owner goes (payload, file and DIB blocks
// inside the pipeline).
class TMemBlock {
public:
  TMemBlock() = default;
  explicit TMemBlock(ZevMem block) : block_(block) {}
  ~TMemBlock() { reset(); }
  TMemBlock(TMemBlock &&other) noexcept : block_(other.release()) {}
  TMemBlock &operator=(TMemBlock &&other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  TMemBlock(const TMemBlock &) = delete;
  TMemBlock &operator=(const TMemBlock &) = delete;

  ZevMem get() const { return block_; }
  explicit operator bool() const { return block_ != 0; }
  ZevMem release() {
    const ZevMem b = block_;
    block_ = 0;
    return b;
  }
  void reset(ZevMem block = 0) {
    if (block_ != 0)
      SafeGlobalFree(block_);
    block_ = block;
  }

private:
  ZevMem block_ = 0;
};

// Keeps a block locked for its lifetime; data() is null when the lock failed.
class TMemLock {
public:
  explicit TMemLock(ZevMem block) : block_(block), data_(block ? zev_mem_lock(block) : nullptr) {}
  ~TMemLock() {
    if (data_ != nullptr)
      SafeGlobalUnlock(block_);
  }
  TMemLock(const TMemLock &) = delete;
  TMemLock &operator=(const TMemLock &) = delete;
  uint8_t *data() const { return static_cast<uint8_t *>(data_); }
  // The locked block holds at least `count` bytes.
  bool Holds(size_t count) const { return data_ != nullptr && zev_mem_size(block_) >= count; }

private:
  ZevMem block_;
  void *data_;
};

}  // namespace zev

#endif  // ZEV_OBJECTS_FILE_HELPERS_H
