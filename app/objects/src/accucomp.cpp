#include "zev/objects/accucomp.h"

#include "attachments.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/file_helpers.h"

#include <lh5pack/lh5pack.h>
#include <lh5unpack/lh5unpack.h>
#include <usercodec/plugin.h>
#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/scratch.h>
#include <zev/support/ui_seam.h>
#include <zevimg/operations.h>
#include <zevimg/zevimg.h>
#include <zevsave/zevsave.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zev {

namespace {


// Per OS thread: a packing worker has its own progress base and receiver.
thread_local int16_t g_progressBase = 0;
thread_local const std::function<void(int32_t)> *g_threadReceiver = nullptr;
thread_local bool g_threadHasReceiver = false;
std::function<void(int32_t)> &ProgressReceiver() {
  static std::function<void(int32_t)> receiver;
  return receiver;
}

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The custom codec plug-in, loaded on first use and kept for the run.
const usercodec::Plugin *CustomCodec() {
  static std::mutex loading;
  static std::unique_ptr<usercodec::Plugin> plugin;
  std::lock_guard lock(loading);
  if (!plugin) {
    std::string error;
    plugin = usercodec::Plugin::open(error);
    if (!plugin)
      RecordDiagnostic("TBitmapObj.AccuComp (MYCOMP)", error, 0);
  }
  return plugin.get();
}

bool RunCustomCodec(TBitmapObj &o, bool compress) {
  const usercodec::Plugin *codec = CustomCodec();
  if (codec == nullptr)
    return false;
  if (!codec->transform(o.DataHandle, o.DataSize, compress)) {
    RecordDiagnostic("TBitmapObj.AccuComp", compress ? "MYCOMP failed" : "MYCOMP failed (decomp)", 0);
    return false;
  }
  return true;
}

void SetStatus(std::string_view text) { Ui().SetCompressionText(CompressionText::Status, text); }

void FreePayload(TBitmapObj &o) {
  if (o.DataHandle != 0)
    SafeGlobalFree(o.DataHandle);
  o.DataHandle = 0;
}

// Bytes of a packed DIB before its pixel rows, from its own header.
size_t PackedDibHeaderBytes(const uint8_t *dib, size_t size) {
  if (size < 40)
    return SIZE_MAX;
  auto field = [dib](size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i)
      v |= static_cast<uint32_t>(dib[at + i]) << (8 * i);
    return v;
  };
  const uint32_t headerSize = field(0, 4);
  const uint32_t bits = field(14, 2);
  uint32_t colours = field(32, 4);
  if (colours == 0 && bits <= 8)
    colours = 1u << bits;
  if (bits > 8)
    colours = 0;
  if (headerSize != 40 || colours > 256)
    return SIZE_MAX;
  return 40 + 4 * static_cast<size_t>(colours);
}

// Writes the OLE object, the metafile or the picture (as a bitmap file) to `path`.
bool WriteSourceFile(TBitmapObj &o, const std::string &path) {
  if (o.Kind == TBitmapRecord::kOle)
    return attach::SaveOle(o, path);
  if (o.Kind == TBitmapRecord::kMetafile)
    return attach::SaveMeta(o, path);
  if (o.AccuHandle < 0) {
    RecordDiagnostic("TBitmapObj.AccuComp", "AccuHandle < 0", o.AccuHandle);
    return false;
  }
  return CheckImageResult(Clamp16(SaveScratchPicture(o.AccuHandle, path, ZEVIMG_DIB)));
}

// The picture through the save bridge in one of its formats.
bool SaveThroughBridge(TBitmapObj &o, int16_t format, const std::string &target) {
  SetStatus("Compressing image...");
  if (o.AccuHandle < 0 || o.pBi.size() < 40) {
    RecordDiagnostic("TBitmapObj.AccuComp", o.AccuHandle < 0 ? "AccuHandle < 0" : "pBi = nil", o.AccuHandle);
    return false;
  }
  if (format == kStoreJpeg && o.BitsPerPixel() == 8)
    o.GreyJpeg = 1;
  TMemBlock dib(zevimg_info(o.AccuHandle, nullptr, nullptr, nullptr));
  TMemLock lock(dib.get());
  const size_t blockSize = zev_mem_size(dib.get());
  const size_t offset = lock.data() ? PackedDibHeaderBytes(lock.data(), blockSize) : SIZE_MAX;
  const int64_t imageSize = o.ImageDataSize();
  if (offset == SIZE_MAX || imageSize <= 0 || !lock.Holds(offset + static_cast<size_t>(imageSize))) {
    RecordDiagnostic("BadHugeReadPtr:", "pAccuMem", 0);
    return false;
  }
  const int16_t r = XIMGLOW_SAVE_BITMAP(target.c_str(), format, o.pBi.data(), lock.data() + offset,
                                        &UpdateProc, o.JpegFactor);
  if (r < 0) {
    CheckImageResult(r);
    return false;
  }
  return true;
}

// Packing of the picture part (everything but a video).
bool PackPicture(TBitmapObj &o, int16_t format) {
  RemoveTempFile("AVs", 1);
  RemoveTempFile("AVd", 2);
  const std::string packed = TempFileName("AVd", 2);
  const std::string source = TempFileName("AVs", 1);
  if (packed.empty() || source.empty()) {
    RecordDiagnostic("TBitmapObj.AccuComp", "no scratch directory", 0);
    return false;
  }
  FreePayload(o);
  o.GreyJpeg = 0;

  // A JPEG source is kept as its own file wherever expanding decodes the
  // payload in memory; the LH5 route expects a packed bitmap file instead.
  // Only a picture loaded from that file in this session qualifies: an entry
  // expanded from the database is packed from its picture, so a file that
  // has since been replaced on disk never takes the entry's place.
  // The source file's bytes are the payload, read straight into the block.
  bool passedThrough = false;
  if (o.Kind == TBitmapRecord::kBitmap && o.ImageType == ZEVIMG_JPEG && format != kStoreLh5 &&
      o.PictureFromSource && FileExists(o.FileName) && zevimg_identify(o.FileName.c_str()) == ZEVIMG_JPEG) {
    o.DataHandle = ReadMemFileHandle(o.FileName, o.DataSize);
    passedThrough = o.DataHandle != 0;
  }

  if (!passedThrough) {
    if (format == kStoreDib) {
      SetStatus("Storing image...");
      if (!WriteSourceFile(o, packed))
        return false;
    } else if (format == kStoreLh5) {
      SetStatus("Compressing image...");
      Ui().SetCompressionText(CompressionText::Method, "LZW");
      if (!WriteSourceFile(o, source))
        return false;
      // A worker packs its own copy under the program's name of the file,
      // so the packed bytes are the same wherever the packing ran.
      const std::string member = ProgramTempFileName("AVs", 1);
      const int16_t r = member == source
                            ? AR_COMPRESS(packed.c_str(), source.c_str(), "", &UpdateProc, PackYieldInterval(o), 0)
                            : AR_COMPRESS_AS(packed.c_str(), source.c_str(), member.c_str(), &UpdateProc,
                                             PackYieldInterval(o), 0);
      if (r != LH5PACK_OK) {
        RecordDiagnostic("Could NOT AR_compress", o.FileName, r);
        RecordDiagnostic(packed, source, r);
        return false;
      }
      DeleteFile(source);
    } else if (!SaveThroughBridge(o, format, packed)) {
      return false;
    }
    o.DataHandle = ReadMemFileHandle(packed, o.DataSize);
    DeleteFile(packed);
  }
  if (o.DataHandle == 0) {
    RecordDiagnostic("TBitmapObj.AccuComp", "DataHandle = 0", o.AccuHandle);
    return false;
  }
  if (o.Method == kMethodCustom && !RunCustomCodec(o, true)) {
    FreePayload(o);
    return false;
  }
  g_progressBase = o.Kind == TBitmapRecord::kOle ? Clamp16(o.OleDataSize / 1024) : Clamp16(o.Height());
  return true;
}

bool ExpandPicture(TBitmapObj &o, int16_t format) {
  const std::string display = TempFileName("AVs", 1);
  const std::string packed = TempFileName("AVs", 3);
  const std::string extract = TempFileName("AVx", 4);
  if (display.empty() || packed.empty() || extract.empty()) {
    RecordDiagnostic("TBitmapObj.AccuComp", "no scratch directory (decomp)", 0);
    return false;
  }
  RemoveTempFile("AVx", 4);
  if (o.Method == kMethodCustom && o.DataHandle != 0 && !RunCustomCodec(o, false))
    return false;
  // Once the custom pass is undone the block no longer holds the stored
  // form: a failure from here on drops it rather than leave a block that a
  // second expanding would undo once more.
  struct DropOnFailure {
    TBitmapObj &o;
    bool armed;
    bool done = false;
    ~DropOnFailure() {
      if (armed && !done)
        FreePayload(o);
    }
  } drop{o, o.Method == kMethodCustom};
  if (o.DataHandle == 0) {
    RecordDiagnostic("TBitmapObj.AccuComp", "DataHandle = 0 (decomp)", 0);
    return false;
  }
  if (o.AccuHandle >= 0) {
    if (!CheckImageResult(Clamp16(zevimg_delete(o.AccuHandle))))
      return false;
    o.AccuHandle = -1;
  }
  if (o.DataSize < 0 || zev_mem_size(o.DataHandle) < static_cast<size_t>(o.DataSize)) {
    RecordDiagnostic("BadHugeReadPtr:", "AccuComp (pDIB)", 0);
    return false;
  }
  Ui().SetStatusText("Decompressing image...");

  if (format == kStoreLh5) {
    if (!WriteMemFileHandle(packed, o.DataHandle, o.DataSize)) {
      RecordDiagnostic("TBitmapObj.AccuComp", "(rewrite) IOResult <> 0 (decomp)", 0);
      return false;
    }
    FreePayload(o);
    int crcMatched = 0;
    const uint16_t r = AR_DECOMPRESS_CHECKED(packed.c_str(), display.c_str(), extract.c_str(), &crcMatched);
    int32_t size = 0;
    const ZevMem expanded = r == 1 ? ReadMemFileHandle(extract, size) : 0;
    DeleteFile(packed);
    DeleteFile(extract);
    if (expanded == 0) {
      RecordDiagnostic("TBitmapObj.AccuComp", "DataHandle = 0", r);
      return false;
    }
    o.DataHandle = expanded;
    o.DataSize = size;
    // The unpacker writes a member whose CRC does not match (and says so);
    // the entry remembers it, so that nothing writes the damaged bytes out
    // as if they were sound.
    o.PayloadDamaged = crcMatched == 0;
  }

  if (o.Kind == TBitmapRecord::kOle || o.Kind == TBitmapRecord::kMetafile) {
    if (!WriteMemFileHandle(extract, o.DataHandle, o.DataSize)) {
      RecordDiagnostic("TBitmapObj.AccuComp", "(rewrite) IOResult <> 0 (decomp)", 0);
      return false;
    }
    FreePayload(o);
    if (o.Kind == TBitmapRecord::kOle) {
      if (!attach::OpenOle(o, extract, "OleObj Window")) {
        RecordDiagnostic(extract, "Can not create OleObj object!", 0);
        return false;
      }
      o.IsOle = true;
    } else {
      if (!attach::OpenMetaPayload(o, extract))
        return false;
      o.IsMeta = true;
    }
    drop.done = true;
    return true;
  }

  int16_t handle;
  {
    TMemLock lock(o.DataHandle);
    handle = lock.data() ? zevimg_load_memory(lock.data(), static_cast<size_t>(o.DataSize)) : ZEVIMG_E_ARG;
  }
  if (!CheckImageResult(handle))
    return false;
  FreePayload(o);
  o.AccuHandle = handle;
  o.PictureFromSource = false;
  int32_t width = 0, height = 0, bits = 0;
  zev_mem_free(zevimg_info(handle, &width, &height, &bits));
  if (o.GreyJpeg == 1 && bits == 24 && !CheckImageResult(Clamp16(zevimg_median_cut(handle))))
    return false;
  FitDisplaySize(width, height);
  o.DisplayWidth = Clamp16(width);
  o.DisplayHeight = Clamp16(height);
  drop.done = true;
  return true;
}

}  // namespace

uint8_t EffectiveMethod(uint8_t method, int bits, uint8_t kind) {
  if (method == kMethodJpegFactor &&
      (bits < 8 || kind == TBitmapRecord::kVideo || kind == TBitmapRecord::kOle ||
       kind == TBitmapRecord::kMetafile))
    return kMethodLzw;
  return method;
}

int16_t StoreFormatFor(uint8_t method, int bits, uint8_t kind) {
  method = EffectiveMethod(method, bits, kind);
  if (method == kMethodJpegFactor)
    return kStoreJpeg;
  if (method != kMethodLzw)
    return kStoreDib;
  if (kind == TBitmapRecord::kOle || kind == TBitmapRecord::kMetafile)
    return kStoreLh5;
  switch (bits) {
  case 1:
    return kStoreTiffG4;
  case 8:
    return kStoreGif;
  case 24:
    return kStoreLh5;
  default:
    return kStoreTiffLzw;
  }
}

namespace {
// The header's two colours are black and white (in either order): what a
// fax file can hold.
bool BlackAndWhite(const std::vector<uint8_t> &header) {
  if (header.size() < 48)
    return false;
  auto is = [&header](size_t at, uint8_t v) {
    return header[at] == v && header[at + 1] == v && header[at + 2] == v;
  };
  return (is(40, 0) && is(44, 255)) || (is(40, 255) && is(44, 0));
}
}  // namespace

int16_t ChooseStoreFormat(TBitmapObj &o) {
  const int bits = o.BitsPerPixel();
  o.Method = EffectiveMethod(o.Method, bits, o.Kind);
  const int16_t format = StoreFormatFor(o.Method, bits, o.Kind);
  // Two colours other than black and white would be lost in a fax file;
  // TIFF (LZW) keeps them (and is expanded the same way, in memory).
  if (format == kStoreTiffG4 && !BlackAndWhite(o.pBi))
    return kStoreTiffLzw;
  return format;
}

bool AccuComp(TBitmapObj &o, bool compress) {
  // The header written with the payload follows the picture as it is now
  // (an expanded grey JPEG or an edited picture has a palette of its own).
  if (compress && !o.HasVideo && o.Kind == TBitmapRecord::kBitmap && o.AccuHandle >= 0 &&
      !o.RefreshHeader())
    return false;
  const int16_t format = ChooseStoreFormat(o);
  if (!compress)
    o.PayloadDamaged = false;
  if (compress) {
    g_progressBase = 0;
    if (!o.HasVideo && !PackPicture(o, format))
      return false;
    if (o.HasVideo) {
      SetStatus("Compressing video...");
      if (!attach::PackVideo(o, format, true)) {
        RecordDiagnostic("TBitmapObj.AccuComp", "Could not compress AVIObj", 0);
        return false;
      }
      g_progressBase = Clamp16(attach::VideoFileSize(o) / 1024);
    }
    if (o.HasSound) {
      SetStatus("Compressing audio...");
      if (!attach::PackSound(o, true))
        RecordDiagnostic("Compression Error!", "Could not compress WAVObj", 0);
    }
    return true;
  }

  if (!o.HasVideo && !ExpandPicture(o, format))
    return false;
  if (o.HasVideo) {
    Ui().SetStatusText("Decompressing video...");
    if (!attach::PackVideo(o, format, false)) {
      RecordDiagnostic("TBitmapObj.AccuComp", "Could not decompress AVIObj", 0);
      return false;
    }
  }
  if (o.HasSound) {
    Ui().SetStatusText("Extracting audio...");
    if (!attach::PackSound(o, false)) {
      RecordDiagnostic("TBitmapObj.AccuComp", "Could not decompress WavObj", 0);
      return false;
    }
  }
  o.DisplayStale = true;
  o.Ready = true;
  return true;
}

bool TBitmapObj::AccuComp(bool compress) { return zev::AccuComp(*this, compress); }

int16_t PackYieldInterval(const TBitmapObj &o) {
  int64_t interval = 1024;
  if (o.Kind != TBitmapRecord::kOle && o.Kind != TBitmapRecord::kMetafile)
    interval = (static_cast<int64_t>(o.Width()) * o.BitsPerPixel() + 31) / 32 * 4;
  return static_cast<int16_t>(std::clamp<int64_t>(interval, 1, INT16_MAX));
}

int16_t ProgressBase() { return g_progressBase; }

void UpdateProc(uint16_t progress) {
  if (g_threadHasReceiver) {
    if (g_threadReceiver && *g_threadReceiver)
      (*g_threadReceiver)(static_cast<int32_t>(progress) + g_progressBase);
    return;
  }
  const auto &receiver = ProgressReceiver();
  if (receiver)
    receiver(static_cast<int32_t>(progress) + g_progressBase);
}

void SetProgressReceiver(std::function<void(int32_t)> receiver) {
  ProgressReceiver() = std::move(receiver);
}

ScopedProgressReceiver::ScopedProgressReceiver(std::function<void(int32_t)> receiver)
    : receiver_(std::move(receiver)), previous_(g_threadReceiver), previousHad_(g_threadHasReceiver) {
  g_threadReceiver = &receiver_;
  g_threadHasReceiver = true;
}

ScopedProgressReceiver::~ScopedProgressReceiver() {
  g_threadReceiver = previous_;
  g_threadHasReceiver = previousHad_;
}

}  // namespace zev
