// TMetaObj: opening, writing, the size rules and the database record.
#include <zev/metafile/meta_obj.h>

#include <zev/metafile/display_dpi.h>
#include <zev/metafile/meta_fit.h>
#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>

#include <gdi/writer.h>

#include <QFile>
#include <QPaintDevice>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zev {

namespace {

// Put together byte by byte, so the result depends neither on the host's byte order nor on the
// pointer's alignment.
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return uint32_t(le16(p)) | (uint32_t(le16(p + 2)) << 16); }

// Reads 22 packed bytes at fixed offsets, because a struct copied over them could have padding
// between its fields. The caller must supply all 22.
gdi::PlaceableHeader decodeApm(const uint8_t *p) {
  gdi::PlaceableHeader h;
  h.key = le32(p);
  h.handle = le16(p + 4);
  // The edges are signed: the bytes 9C FF read as 65436 and become -100.
  h.left = int16_t(le16(p + 6));
  h.top = int16_t(le16(p + 8));
  h.right = int16_t(le16(p + 10));
  h.bottom = int16_t(le16(p + 12));
  h.unitsPerInch = le16(p + 14);
  h.reserved = le32(p + 16);
  h.checksum = le16(p + 20);
  return h;
}

// Reads 18 packed bytes; both 32-bit fields, at offsets 6 and 12, are read through le32.
gdi::MetaHeader decodeMetaHeader(const uint8_t *p) {
  gdi::MetaHeader h;
  h.type = le16(p);
  h.headerSize = le16(p + 2);
  h.version = le16(p + 4);
  h.size = le32(p + 6);
  h.numberOfObjects = le16(p + 10);
  h.maxRecord = le32(p + 12);
  h.numberOfMembers = le16(p + 16);
  return h;
}

constexpr gdi::MetaHeader kNoHeader{0, 0, 0, 0, 0, 0, 0};

int32_t clampToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

// A descriptor that closes itself.
class Fd {
public:
  // Takes over the descriptor, including a negative one from a failed open, which the destructor
  // leaves alone.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  // A copy would close the same number twice, and by then it could belong to another file.
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Reads `count` bytes from `offset`; the bytes read (fewer at the end of the file).
int64_t readAt(int fd, int64_t offset, void *data, int64_t count) {
  // A failed seek counts as nothing read, so callers need only compare the count with what they
  // asked for.
  if (::lseek(fd, offset, SEEK_SET) != offset)
    return 0;
  return ReadLargeBlock(fd, data, count);
}

}  // namespace

TMetaObj::TMetaObj() : header_(kNoHeader), unitsPerInch_(DisplayResolution().height()) {}

TMetaObj::~TMetaObj() { releaseScratch(); }

// Deletes the file only when it was handed over through OpenScratchMeta. Clearing the mark and the
// path makes a second call do nothing.
void TMetaObj::releaseScratch() {
  if (scratch_ && !scratchPath_.empty() && FileExists(scratchPath_))
    DeleteFile(scratchPath_);
  scratch_ = false;
  scratchPath_.clear();
}

// Size, data size and placeable headers are left as they were. After a failed open, Record()
// therefore still gives the earlier figures although nothing can be drawn.
void TMetaObj::dropMetafile() {
  metafile_.reset();
  bytes_.clear();
  header_ = kNoHeader;
  extentChanged_ = false;
  placeable_ = false;
}

bool TMetaObj::OpenMeta(const std::string &path) {
  // Set before the open, so the name is that of the last file tried even when it could not be
  // read.
  metaFN_ = path;
  dropMetafile();
  return openFile(path);
}

// Tells plain from placeable by the first four bytes. Members are assigned only once the whole
// file has been read and parsed, so a failure leaves the object as dropMetafile() left it.
bool TMetaObj::openFile(const std::string &path) {
  // Non-blocking, so that a path naming a pipe or device cannot hang the
  // open; only regular files are read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  // fstat looks at the file already open, so the type and size belong to the very file being read,
  // even if the path is replaced meanwhile.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    RecordDiagnostic("OpenMeta (OpenFile failed)", path, 0);
    return false;
  }
  const int64_t fileSize = st.st_size;

  uint8_t apmBytes[kApmHeaderSize];
  // A plain metafile shorter than a placeable header is refused here as well, since the kind is
  // not known until these bytes are read.
  if (readAt(fd.get(), 0, apmBytes, kApmHeaderSize) != kApmHeaderSize) {
    RecordDiagnostic("OpenMeta (_lRead APMHeader)", "IOBytes <> SizeOf(APMHeader)", 0);
    return false;
  }
  const QSize dpi = DisplayResolution();

  if (le32(apmBytes) != kPlaceableKey) {
    // A plain metafile: the whole file is the metafile.
    QByteArray bytes;
    // Stays empty for a file that is too large, read short or not parsed; all three end in the one
    // diagnostic below.
    std::optional<gdi::Metafile> parsed;
    // Checked before the resize, so an oversized file costs no memory.
    if (fileSize <= kMaxMetafileBytes) {
      bytes.resize(qsizetype(fileSize));
      if (readAt(fd.get(), 0, bytes.data(), fileSize) == fileSize) {
        gdi::ReadLimits limits;
        limits.maxBytes = size_t(kMaxMetafileBytes);
        gdi::ReadResult read = gdi::readMetafile(bytes, limits);
        if (read.ok())
          parsed = std::move(read.metafile);
      }
    }
    if (!parsed) {
      RecordDiagnostic("OpenMeta GetMetaFile(MetaFN)", path, 0);
      return false;
    }
    dataSize_ = clampToInt32(fileSize);
    width_ = kPlainExtent;
    height_ = kPlainExtent;
    placeable_ = false;
    apm_ = loadedApm_ = gdi::PlaceableHeader{};
    header_ = parsed->header();
    // The bytes are kept next to the parsed metafile because SaveAs writes them out unchanged.
    bytes_ = std::move(bytes);
    metafile_ = std::move(parsed);
    return true;
  }

  // A placeable metafile.
  const gdi::PlaceableHeader apm = decodeApm(apmBytes);
  // Read ahead of the body for its length alone; the body is then read from the same offset and
  // contains this header again.
  uint8_t headerBytes[kMetaHeaderSize];
  if (readAt(fd.get(), kApmHeaderSize, headerBytes, kMetaHeaderSize) != kMetaHeaderSize) {
    RecordDiagnostic("OpenMeta (_lRead MetaHeader)", "IOBytes <> SizeOf(MetaHeader)", 0);
    return false;
  }
  const gdi::MetaHeader header = decodeMetaHeader(headerBytes);
  // The header counts 16-bit words, so 500 means 1000 bytes. 64 bits are needed because twice a
  // large 32-bit count would wrap.
  const int64_t expected = int64_t(header.size) * 2;
  const auto shortRead = [&] {
    RecordDiagnostic("OpenMeta (_lRead pMetaData)", "IOBytes <> (MetaHeader.mtSize*2)", 0);
    RecordDiagnostic("OpenMeta (_lRead pMetaData)", "(MetaHeader.mtSize*2)", clampToInt32(expected));
    return false;
  };
  // The size is checked against the file before any memory is taken for it.
  if (expected > fileSize - kApmHeaderSize)
    return shortRead();
  if (expected > kMaxMetafileBytes) {
    RecordDiagnostic("OpenMeta (GlobalAlloc)", "hMetaData = 0", 0);
    return false;
  }
  QByteArray body(qsizetype(expected), '\0');
  // Only the length the header states is read; bytes after it do not reach `bytes_` and so are not
  // saved.
  if (readAt(fd.get(), kApmHeaderSize, body.data(), expected) != expected)
    return shortRead();
  gdi::ReadLimits limits;
  limits.maxBytes = size_t(kMaxMetafileBytes);
  gdi::ReadResult read = gdi::readMetafile(body, limits);
  // The metafile proper must be a plain metafile itself.
  if (!read.ok() || read.metafile->isPlaceable()) {
    RecordDiagnostic("OpenMeta: SetMetaFileBits(hMetaData)", "MetaHandle = 0", 0);
    return false;
  }

  dataSize_ = clampToInt32(fileSize);
  // Kept so that SetExtent converts with the resolution this size was worked out for, even if the
  // display's changes later.
  screenDpi_ = dpi;
  unitsPerInch_ = apm.unitsPerInch;
  const QSize size = PlaceableScreenSize(apm.left, apm.top, apm.right, apm.bottom, apm.unitsPerInch, dpi);
  width_ = int16_t(size.width());
  height_ = int16_t(size.height());
  placeable_ = true;
  // Two copies on purpose: SetExtent edits `apm_`, which SaveAs writes, while `loadedApm_` stays
  // as read for drawing.
  apm_ = loadedApm_ = apm;
  header_ = header;
  bytes_ = std::move(body);
  metafile_ = std::move(read.metafile);
  return true;
}

// The object takes over the file and deletes it when another scratch path replaces it or the
// object ends. Opening the same path again must not delete it first, as it is about to be read.
bool TMetaObj::OpenScratchMeta(const std::string &path) {
  if (scratch_ && scratchPath_ != path)
    releaseScratch();
  // Marked before the open, so a scratch file that cannot be read is still cleaned up later.
  scratch_ = true;
  scratchPath_ = path;
  return OpenMeta(path);
}

bool TMetaObj::SaveAs(const std::string &path) const {
  if (!metafile_) {
    RecordDiagnostic("SaveAs GetMetaFileBits(MetaHandle)", "hMetaData = 0", 0);
    return false;
  }
  // QSaveFile collects the output in a temporary file and replaces the target at commit(), so a
  // failed write normally leaves the old file whole. The in-place fallback does not have that
  // protection.
  QSaveFile file(QFile::decodeName(path.c_str()));
  // A folder that takes no new files but holds a writable target still gets
  // the file, written in place.
  file.setDirectWriteFallback(true);
  if (path.empty() || !file.open(QIODevice::WriteOnly)) {
    RecordDiagnostic("SaveAs (OpenFile)", path, 0);
    return false;
  }
  if (placeable_) {
    // The header as held; its checksum is made to match only when SetExtent
    // changed the box, so an unchanged file is written back byte for byte.
    const QByteArray apm = gdi::encodePlaceableHeader(apm_, extentChanged_);
    if (file.write(apm) != apm.size()) {
      RecordDiagnostic("SaveAs (_lWrite APMHeader)", "IOBytes <> SizeOf(APMHeader)", 0);
      file.cancelWriting();
      return false;
    }
  }
  // The order of the tests matters: commit() runs only after the whole body has been written.
  if (file.write(bytes_) != bytes_.size() || !file.commit()) {
    RecordDiagnostic("SaveAs (_lWrite pMetaData)", "IOBytes <> (MetaSize)", 0);
    file.cancelWriting();
    return false;
  }
  return true;
}

// Moves only the right and bottom edges of the box to be saved; `width_`, `height_` and the
// drawing stay the same. At 1440 units per inch and 96 dpi, 192 x 96 pixels become 2880 x 1440. A
// plain metafile has no box, so nothing happens.
void TMetaObj::SetExtent(QSize pixels) {
  if (!placeable_)
    return;
  const QSize box = ExtentForPixels(pixels, unitsPerInch_, screenDpi_);
  apm_.right = int16_t(box.width());
  apm_.bottom = int16_t(box.height());
  extentChanged_ = true;
}

QSize TMetaObj::ScaleForDevice(QSize deviceDpi, QSize rect) const {
  if (!placeable_)
    return rect;
  return ScaleToDevice(rect, unitsPerInch_, deviceDpi);
}

QSize TMetaObj::ScaleForDevice(const QPaintDevice &device, QSize rect) const {
  return ScaleForDevice(QSize(device.logicalDpiX(), device.logicalDpiY()), rect);
}

// The first store fixes `firstStoredSize_` for good, even in this const method; later stores write
// it again next to the current size. The order and widths of the four fields must match Read().
void TMetaObj::Store(TStream &stream) const {
  if (firstStoredSize_ == 0)
    firstStoredSize_ = dataSize_;
  stream.WriteI32(dataSize_);
  stream.WriteI32(firstStoredSize_);
  stream.WriteI16(width_);
  stream.WriteI16(height_);
}

std::unique_ptr<TMetaObj> TMetaObj::Read(TStream &stream) {
  // Compared as a count and not as a flag, so that failures from before this record do not reject
  // it, while one in any of the four reads does.
  const uint64_t failures = stream.FailureCount();
  TMetafileRecord record;
  record.dataSize = stream.ReadI32();
  record.firstStoredSize = stream.ReadI32();
  record.width = stream.ReadI16();
  record.height = stream.ReadI16();
  if (stream.FailureCount() != failures)
    return nullptr;
  return FromRecord(record);
}

std::unique_ptr<TStreamable> TMetaObj::Load(TStream &stream) { return Read(stream); }

void TMetaObj::AddStreamLoader(TStoreTypeLoaders &loaders) {
  loaders.metafileClass = typeid(TMetaObj);
  loaders.metafile = &TMetaObj::Load;
}

// Fixes the first stored size as Store() does. Record() works out the same value but leaves the
// object unchanged.
TMetafileRecord TMetaObj::StoreRecord() {
  if (firstStoredSize_ == 0)
    firstStoredSize_ = dataSize_;
  return Record();
}

TMetafileRecord TMetaObj::Record() const {
  TMetafileRecord record;
  record.dataSize = dataSize_;
  record.firstStoredSize = firstStoredSize_ != 0 ? firstStoredSize_ : dataSize_;
  record.width = width_;
  record.height = height_;
  return record;
}

// Restores the figures only. The object holds no metafile, so drawing and saving fail until one is
// opened.
std::unique_ptr<TMetaObj> TMetaObj::FromRecord(const TMetafileRecord &record) {
  auto object = std::make_unique<TMetaObj>();
  object->dataSize_ = record.dataSize;
  object->firstStoredSize_ = record.firstStoredSize;
  object->width_ = record.width;
  object->height_ = record.height;
  return object;
}

}  // namespace zev
