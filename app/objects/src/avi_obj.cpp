#include "zev/objects/avi_obj.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <lh5pack/lh5pack.h>
#include <lh5unpack/lh5unpack.h>

#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/scratch.h>
#include <zev/support/ui_seam.h>

#include "media_chunks.h"
#include "zev/objects/file_helpers.h"

namespace zev {

namespace {

constexpr int16_t kYieldInterval = 1024;

void FreeBlock(ZevMem &block) {
  if (block != 0)
    SafeGlobalFree(block);
  block = 0;
}

// Deletes a numbered scratch file when the step ends (also when the packer
// ends the thread from inside and the frames are unwound).
struct RemoveOnExit {
  const char *prefix;
  unsigned number;
  ~RemoveOnExit() { RemoveTempFile(prefix, number); }
};

}  // namespace

TAVIObj::TAVIObj(std::string path) : FileName(std::move(path)) {
  if (FileExists(FileName)) {
    FileSize = DOSFileSize(FileName);
    AVICompSize = FileSize;
  }
}

std::unique_ptr<TAVIObj> TAVIObj::ForLoading() {
  return std::make_unique<TAVIObj>(TempFileName("AVd", 5));
}

TAVIObj::~TAVIObj() {
  CloseAVI();
  FreeBlock(DataHandle);
}

bool TAVIObj::Load(TStream &stream) { return Load(stream, LoadSummaryOnly()); }

bool TAVIObj::Load(TStream &s, bool summaryOnly) {
  damaged_ = false;
  if (s.Remaining() < 10) {
    damaged_ = true;
    return false;
  }
  const uint64_t failuresBefore = s.FailureCount();
  FileSize = s.ReadI32();
  AVICompSize = s.ReadI32();
  if (FileSize < 0 || AVICompSize < 0) {
    FileSize = std::max<int32_t>(FileSize, 0);
    AVICompSize = std::max<int32_t>(AVICompSize, 0);
    (void)s.ReadU16();
    damaged_ = true;
    return false;
  }
  if (summaryOnly) {
    // The place in the stream is kept. A leftover expanded copy of an
    // earlier load goes; only the loading scratch name is ever deleted.
    if (media::ReadChunks(s, AVICompSize, nullptr) != media::ChunkRead::Ok)
      damaged_ = true;
    if (FileName == TempFileName("AVd", 5))
      RemoveTempFile("AVd", 5);
    return !damaged_;
  }
  FreeBlock(DataHandle);
  bool noMemory = false;
  const media::ChunkRead r = media::LoadChunks(s, AVICompSize, DataHandle, noMemory);
  if (noMemory)
    AppMessageBox("LoadHandle = 0", "TAVIObj.Load", ZEV_MB_OK);
  if (r != media::ChunkRead::Ok || s.FailureCount() != failuresBefore)
    damaged_ = true;
  return !damaged_;
}

void TAVIObj::Store(TStream &s) {
  if (DataHandle == 0) {
    AppMessageBox("DataHandle = 0", "TAVIObj::Store", ZEV_MB_OK);
    // The entry has already announced a video: an empty record keeps it
    // readable.
    s.WriteI32(0);
    s.WriteI32(0);
    s.WriteU16(0);
    return;
  }
  s.WriteI32(FileSize);
  bool written = false;
  {
    TMemLock lock(DataHandle);
    // AVICompSize counts the bytes the block really holds; a zero size can
    // stand for FileSize only where that is no byte either.
    const int32_t size = AVICompSize;
    if (lock.data() != nullptr && (size != 0 || FileSize == 0) && media::ChunkCountFits(size) &&
        lock.Holds(static_cast<size_t>(size))) {
      AVICompSize = size;
      s.WriteI32(AVICompSize);
      media::WriteChunks(s, lock.data(), AVICompSize);
      written = true;
    }
  }
  if (!written) {
    AVICompSize = 0;
    s.WriteI32(0);
    s.WriteU16(0);
    AppMessageBox("PStoreBits = nil", "Error writing!", ZEV_MB_OK);
  }
}

TVideoRecord TAVIObj::ToRecord() const {
  TVideoRecord r;
  r.fileSize = FileSize;
  r.stored.size = AVICompSize;
  if (DataHandle != 0) {
    const int32_t size = AVICompSize;
    TMemLock lock(DataHandle);
    if (size >= 0 && (size != 0 || FileSize == 0) && lock.Holds(static_cast<size_t>(size))) {
      r.stored.size = size;
      r.stored.data.assign(lock.data(), lock.data() + size);
      r.stored.present = true;
    }
  }
  return r;
}

std::unique_ptr<TAVIObj> TAVIObj::FromRecord(const TVideoRecord &record) {
  auto v = ForLoading();
  v->FileSize = std::max<int32_t>(record.fileSize, 0);
  v->AVICompSize = std::max<int32_t>(record.stored.size, 0);
  if (record.stored.present) {
    const size_t n = std::min<size_t>(record.stored.data.size(), static_cast<size_t>(v->AVICompSize));
    TMemBlock block(zev_mem_alloc(n + 1));
    TMemLock lock(block.get());
    if (lock.Holds(n)) {
      if (n > 0)
        std::memcpy(lock.data(), record.stored.data.data(), n);
      v->DataHandle = block.release();
      v->AVICompSize = static_cast<int32_t>(n);
    }
  }
  return v;
}

const std::string &TAVIObj::ClipPath() const { return playPath_.empty() ? FileName : playPath_; }

bool TAVIObj::AccuComp(bool compress, int16_t storeFormat, TPackProgress progress) {
  return compress ? pack(storeFormat, progress) : expand(storeFormat);
}

bool TAVIObj::pack(int16_t storeFormat, TPackProgress progress) {
  const std::string packed = TempFileName("AVd", 1);
  if (packed.empty()) {
    RecordDiagnostic("TAVIObj::AccuCompressAVI", "no scratch directory", 0);
    return false;
  }
  RemoveTempFile("AVd", 1);
  RemoveOnExit cleanup{"AVd", 1};
  // A clip loaded from the database lives in its expanded copy.
  const std::string clip = ClipPath();
  if (!FileExists(clip)) {
    RecordDiagnostic("TAVIObj::AccuCompressAVI", "clip file missing", 0);
    return false;
  }
  std::string source = clip;
  if (storeFormat != kFormatRaw) {
    const int16_t r =
        AR_COMPRESS(packed.c_str(), clip.c_str(), "", progress, kYieldInterval, 0);
    if (r != LH5PACK_OK) {
      RecordDiagnostic("TAVIObj::AccuCompressAVI", "AR_COMPRESS failed", r);
      return false;
    }
    source = packed;
  }
  int32_t size = 0;
  const ZevMem block = ReadMemFileHandle(source, size);
  if (block == 0) {
    RecordDiagnostic("TAVIObj::AccuCompressAVI", "(AccuCompressAVI) DataHandle = 0", AVICompSize);
    return false;
  }
  FreeBlock(DataHandle);
  DataHandle = block;
  AVICompSize = size;
  if (FileSize <= 0)
    FileSize = DOSFileSize(clip);
  return true;
}

bool TAVIObj::expand(int16_t storeFormat) {
  if (DataHandle == 0) {
    AppMessageBox("DataHandle = 0", "TAVIObj::AccuCompressAVI", ZEV_MB_OK);
    return false;
  }
  const std::string play = TempFileName("AVs", 2);
  const std::string packed = TempFileName("AVd", 1);
  if (play.empty() || packed.empty()) {
    RecordDiagnostic("TAVIObj::AccuCompressAVI", "no scratch directory", 0);
    return false;
  }
  CloseAVI();
  if (storeFormat == kFormatRaw) {
    if (!WriteMemFileHandle(play, DataHandle, AVICompSize))
      return false;
  } else {
    RemoveOnExit cleanup{"AVd", 1};
    if (!WriteMemFileHandle(packed, DataHandle, AVICompSize))
      return false;
    if (AR_DECOMPRESS(packed.c_str(), FileName.c_str(), play.c_str()) != 1) {
      RecordDiagnostic("TAVIObj::AccuCompressAVI", "AR_DECOMPRESS failed", 0);
      return false;
    }
  }
  playPath_ = play;
  if (!OpenAVI(play)) {
    AppMessageBox("Could NOT Open Video", "TAVIObj::AccuComp", ZEV_MB_OK);
    return false;
  }
  return true;
}

bool TAVIObj::OpenAVI(const std::string &path) {
  const int32_t size = DOSFileSize(path);
  if (size <= 0)
    return false;
  FileSize = size;
  return true;
}

void TAVIObj::CloseAVI() { DeviceOpen = false; }

bool TAVIObj::Export(const std::string &path) {
  const std::string &clip = ClipPath();
  int error = 0;
  if (SameFile(clip, path, error)) {
    AppMessageBox("Source and Destination are the same", "Export AVI error",
                  ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    return false;
  }
  std::array<uint8_t, 4096> buffer{};
  const int16_t r = CopyFile(clip, path, buffer.data(), buffer.size());
  const unsigned style = ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION;
  switch (r) {
  case kCopyOk:
    return true;
  case kCopySourceOpen:
    AppMessageBox("Unable to open file", clip, style);
    break;
  case kCopyTargetCreate:
    AppMessageBox("Unable to create file", path, style);
    break;
  case kCopyRead:
    AppMessageBox("Error reading file", clip, style);
    break;
  case kCopyWrite:
    AppMessageBox("Error writing file", path, style);
    break;
  default:
    Ui().ShowSystemNote(0);
    break;
  }
  return false;
}

}  // namespace zev
