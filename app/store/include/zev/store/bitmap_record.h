// TBitmapRecord: the stored form of an entry (the body of a type-150 record)
// as plain values, with the routines that write and read it. It is what the
// store loads in summary mode, what the index check and the index rebuild
// measure records with, and what the entry object of app/objects stores its
// fields through.
//
// Reading is bounded: nothing is allocated from a size the rest of the stream
// cannot hold, and a record that does not fit its stream comes back marked
// damaged with the fields read so far.
#ifndef ZEV_STORE_BITMAP_RECORD_H
#define ZEV_STORE_BITMAP_RECORD_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zev/store/registry.h"
#include "zev/store/stream.h"

namespace zev {

// Sizes of the record's fixed fields.
inline constexpr size_t kFileNameField = 80;   // 79 bytes of text and a zero
inline constexpr size_t kImageNameField = 25;  // the key: 24 bytes and a zero
inline constexpr size_t kNoteMax = 4096;
inline constexpr int32_t kChunkSize = 16384;
// Bytes of a record body before its note.
inline constexpr int64_t kFixedPartSize = 123;

// A sound, video clip or payload written as a size and chunks.
struct TChunkedData {
  int32_t size = 0;           // bytes stored (CompSize, AVICompSize, DataSize)
  std::vector<uint8_t> data;  // the bytes; empty when skipped in summary mode
  bool present = false;       // the bytes were read (or are there to write)
  // For writing only: bytes the owner keeps elsewhere (a locked payload
  // block), written when `data` is empty, so that a large payload is not
  // copied just to be written. They must stay valid until Store returns.
  std::span<const uint8_t> lent;

  // The bytes to write: `data`, or `lent` when `data` is empty.
  std::span<const uint8_t> Bytes() const { return data.empty() ? lent : std::span<const uint8_t>(data); }
};

struct TSoundRecord {
  int32_t riffSize = 0;
  TChunkedData stored;  // CompSize and the stored bytes
};

struct TVideoRecord {
  int32_t fileSize = 0;
  TChunkedData stored;  // AVICompSize and the stored bytes
};

struct TMetafileRecord {
  int32_t dataSize = 0;
  int32_t firstStoredSize = 0;
  int16_t width = 0;
  int16_t height = 0;
};

class TBitmapRecord final : public TStreamable {
public:
  enum Kind : uint8_t { kBitmap = 0, kVideo = 2, kOle = 4, kMetafile = 5 };

  int32_t versionTag = 20;
  std::string fileName;   // stored cut to 79 bytes on a character boundary
  std::string imageName;  // the key, stored cut to 24 bytes
  int16_t imageType = 1;
  uint8_t kind = kBitmap;
  uint8_t method = 4;
  int16_t greyJpeg = 0;
  std::string note;             // at most 4096 bytes are stored
  std::vector<uint8_t> header;  // bitmap information header and colour table
  int32_t oleDataSize = 0;
  int16_t oleWidth = 0;
  int16_t oleHeight = 0;
  std::vector<uint8_t> thumbnail;  // a complete TIFF (LZW) file, empty for none
  std::optional<TSoundRecord> sound;
  std::optional<TVideoRecord> video;        // with kind kVideo
  std::optional<TMetafileRecord> metafile;  // with kind kMetafile
  TChunkedData payload;                     // DataSize and the payload bytes

  // Set by Read: the record did not fit the stream or held impossible sizes.
  bool damaged = false;

  void Store(TStream &stream) const override;
  // Reads a record body at the stream's position. With `summaryOnly` the
  // chunked bytes are skipped, keeping the place in the record. The stream
  // is left just past the record (or where reading stopped when damaged).
  static TBitmapRecord Read(TStream &stream, bool summaryOnly);
  // The type-150 load routine: Read with LoadSummaryOnly().
  static std::unique_ptr<TStreamable> Load(TStream &stream);
  // Bytes of a record body that hold every text field (fixed part, note
  // length and the longest note).
  static constexpr size_t kTextPartMax = kFixedPartSize + 2 + kNoteMax;
  // The file name, key and note from the first bytes of a record body (at
  // least up to the end of its note), as Read gives them. False, with the
  // fields left empty, when `body` is too short for them.
  static bool ReadTexts(std::span<const uint8_t> body, std::string &fileName, std::string &key, std::string &note);

  // Values derived from the header (0 without one).
  int16_t BitsPerPixel() const;
  int32_t HeaderWidth() const;
  int32_t HeaderHeight() const;
  int32_t HeaderImageSize() const;
};

}  // namespace zev

#endif  // ZEV_STORE_BITMAP_RECORD_H
