// TMetaObj: one Windows metafile held for an entry, a preview or a viewer. It
// opens a plain or placeable metafile file, works out the picture's size on
// the screen, draws it fitted into a box, renders it into an image (the
// entry's 64 x 48 thumbnail), writes it back to a file and stores its sizes
// as the 12-byte metafile record inside its entry's database record.
//
// The metafile bytes are not part of that record: the entry stores what
// SaveAs writes as its payload and opens the extracted file with OpenMeta.
//
// Failures are values: every operation that can fail records a diagnostic
// (RecordDiagnostic) and returns false, a null image or null; nothing is
// shown. An object has no shared state and may be used from the cooperative
// thread; drawing touches only the painter it is given.
#ifndef ZEV_METAFILE_META_OBJ_H
#define ZEV_METAFILE_META_OBJ_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

#include <gdi/player.h>
#include <gdi/reader.h>
#include <gdi/records.h>

#include "zev/store/bitmap_record.h"
#include "zev/store/registry.h"
#include "zev/store/stream.h"

class QPainter;
class QPaintDevice;

namespace zev {

class TMetaObj final : public TStreamable {
public:
  // A file is placeable when its first 32-bit value is this key.
  static constexpr uint32_t kPlaceableKey = gdi::PlaceableHeader::kKey;
  static constexpr int kApmHeaderSize = gdi::PlaceableHeader::kSize;  // 22
  static constexpr int kMetaHeaderSize = gdi::MetaHeader::kSize;      // 18
  // The extent given to a plain metafile, which has no size of its own.
  static constexpr int kPlainExtent = 256;
  static constexpr int kThumbWidth = 64, kThumbHeight = 48;
  // Bytes of the database record: data size, first stored size, width, height.
  static constexpr int kRecordSize = 12;
  // Largest metafile accepted (file or metafile proper), in bytes.
  static constexpr int64_t kMaxMetafileBytes = int64_t(256) << 20;

  // A new object: no file, no metafile, sizes 0, not placeable, and the
  // display's vertical pixels per inch as units per inch.
  TMetaObj();
  // Destroying deletes the scratch file an import made for this object (see
  // OpenScratchMeta); a file opened directly is never deleted.
  ~TMetaObj() override;
  TMetaObj(const TMetaObj &) = delete;
  TMetaObj &operator=(const TMetaObj &) = delete;

  // ---- Opening ----

  // Opens the metafile file at `path` (kept in full as MetaFN). A plain
  // metafile gets the extent 256 x 256. A placeable one (22-byte header
  // first) gets its bounding box's right and bottom as width and height when
  // the box starts at (0, 0), else those scaled from its units per inch to
  // the display's pixels per inch; its metafile proper (the size its own
  // header gives, from offset 22) must be in the file whole. True when the
  // metafile was loaded. On failure the object holds no metafile, its sizes
  // are left as they were, and the step that failed is recorded.
  bool OpenMeta(const std::string &path);

  // Opens a metafile written into a scratch file for this object (by an
  // import filter): as OpenMeta, and the object owns the file from now on and
  // deletes it when it is destroyed or given another scratch file.
  bool OpenScratchMeta(const std::string &path);

  // Opens a drawing of another vector format through the filter kit: keeps
  // `path` as MetaFN, drops any metafile held, asks the kit the drawing's
  // kind and format code, has the import library of that code write a
  // metafile into a fresh "VWR" scratch file and opens it as this object's
  // scratch file. Without the kit: records "OpenMetaViaDLL (hWhoRU < 32)";
  // a kind other than a drawing is recorded too; a missing import library
  // (or its missing converter) is told to the user. False in all of these
  // and when the conversion failed (nothing is left behind).
  bool OpenMetaViaDLL(const std::string &path);

  // ---- Drawing ----

  // Draws the picture into `target` on `painter`, clipped to it. A plain
  // metafile is stretched over the whole target (its window mapped onto the
  // target). A placeable one keeps its width and height, or is shrunk in 5 %
  // steps (FitPlaceable) until it is smaller than the target less 2 pixels,
  // and is centred; its bounding box is the starting window, so a file that
  // never sets its window fills its place too. False when there is no
  // metafile (recorded as "MetaHandle <= 0") or playing failed; the caller
  // sounds the error beep.
  bool DrawFitted(QPainter &painter, const QRect &target) const;
  // Plays the picture over all of `target` (a placeable picture's bounding
  // box as the starting window), as RenderToImage does, onto any painter (a
  // vector device such as an SVG generator included). False when there is
  // no metafile or playing failed.
  bool DrawOver(QPainter &painter, const QRect &target) const;

  // An RGB32 image of `size`, white, with the picture played over all of it
  // (a placeable picture's bounding box as the starting window). Null when
  // there is no metafile (recorded as "MetaHandle <= 0") or the size is
  // empty or too large. `played`, when given, tells whether playing went
  // through; a failed play still returns what was drawn. The image is the
  // caller's.
  QImage RenderToImage(QSize size, bool *played = nullptr) const;
  // RenderToImage at the entry's thumbnail size, 64 x 48.
  QImage RenderThumbnail(bool *played = nullptr) const;

  // Bounds on the work of one play (drawing and rendering).
  void SetPlayLimits(const gdi::PlayLimits &limits) { limits_ = limits; }

  // ---- Writing ----

  // Writes the metafile to `path`: a plain one as it was read, a placeable
  // one as its 22-byte header held by the object followed by the metafile
  // proper. The file is replaced only once it has been written whole, so a
  // failure leaves an existing file as it was and no partial file. True when
  // the whole file was written. The path may be MetaFN itself.
  bool SaveAs(const std::string &path) const;

  // Placeable only: sets the bounding box's right and bottom so that the
  // picture shows at `pixels` on the display (pixels x units per inch /
  // display pixels per inch, rounded, saturated to 16 bits). The next SaveAs
  // writes the changed header with its checksum made to match. The width and
  // height of the object are not changed.
  void SetExtent(QSize pixels);

  // Placeable only: `rect` converted from the picture's units per inch to
  // `deviceDpi` (value x device dpi / units per inch, rounded; unchanged when
  // units per inch is below 1). A plain picture gives `rect` unchanged.
  QSize ScaleForDevice(QSize deviceDpi, QSize rect) const;
  // The same with the device's logical resolution.
  QSize ScaleForDevice(const QPaintDevice &device, QSize rect) const;

  // ---- Database record (type 153 where stored on its own) ----

  // Writes the 12-byte record: data size, first stored size, width, height
  // (little-endian). The first stored size is taken from the data size the
  // first time the object is stored (while it is 0) and kept afterwards.
  void Store(TStream &stream) const override;
  // Reads the 12-byte record into a new object with the defaults; the
  // metafile itself and the placeable flag come back only with OpenMeta.
  // Null when the stream could not deliver the 12 bytes.
  static std::unique_ptr<TMetaObj> Read(TStream &stream);
  // Read as the registry's load routine.
  static std::unique_ptr<TStreamable> Load(TStream &stream);
  // Puts this class and Load into the loaders given to RegisterStoreTypes.
  static void AddStreamLoader(TStoreTypeLoaders &loaders);

  // The same record as values, for callers that write the entry through
  // TBitmapRecord: StoreRecord marks the first store as Store does; Record
  // only reports what would be stored now.
  TMetafileRecord StoreRecord();
  TMetafileRecord Record() const;
  static std::unique_ptr<TMetaObj> FromRecord(const TMetafileRecord &record);

  // ---- Getters ----

  // Whether a metafile is loaded (the program's MetaHandle is nonzero), and
  // the parsed metafile (null when none).
  bool HasMetafile() const { return metafile_.has_value(); }
  const gdi::Metafile *Metafile() const { return metafile_ ? &*metafile_ : nullptr; }
  // The path given to the last open ("" for a new or loaded object).
  const std::string &MetaFN() const { return metaFN_; }
  // Size of the metafile file in bytes when it was opened.
  int32_t DataSize() const { return dataSize_; }
  int32_t DataSizeKiB() const { return dataSize_ / 1024; }
  int32_t FirstStoredSize() const { return firstStoredSize_; }
  // The picture's size in screen pixels.
  int16_t Width() const { return width_; }
  int16_t Height() const { return height_; }
  bool IsPlaceable() const { return placeable_; }
  // The object owns its file as a scratch file.
  bool IsScratch() const { return scratch_; }
  // The placeable header as held (read at open, changed by SetExtent);
  // meaningful for a placeable picture only.
  const gdi::PlaceableHeader &APMHeader() const { return apm_; }
  // The metafile's own 18-byte header (type, header size, version, size in
  // 16-bit words, objects, largest record, parameters); all zero without a
  // metafile.
  const gdi::MetaHeader &MetaHeader() const { return header_; }
  int UnitsPerInch() const { return unitsPerInch_; }
  // The display's pixels per inch taken when a placeable file was opened.
  QSize ScreenDpi() const { return screenDpi_; }

private:
  bool openFile(const std::string &path);
  void dropMetafile();
  gdi::PlayOptions playOptions(const QRect &viewport, const QSize &extent) const;
  void releaseScratch();

  std::string metaFN_;
  std::optional<gdi::Metafile> metafile_;
  QByteArray bytes_;  // a plain file as read, or a placeable file's metafile proper
  gdi::PlaceableHeader apm_;
  gdi::PlaceableHeader loadedApm_;  // as read: the starting window of a play
  bool extentChanged_ = false;
  gdi::MetaHeader header_;
  int32_t dataSize_ = 0;
  mutable int32_t firstStoredSize_ = 0;  // set by the first Store
  QSize screenDpi_{0, 0};
  int unitsPerInch_ = 0;
  int16_t width_ = 0, height_ = 0;
  bool placeable_ = false;
  bool scratch_ = false;
  std::string scratchPath_;
  gdi::PlayLimits limits_;
};

}  // namespace zev

#endif  // ZEV_METAFILE_META_OBJ_H
