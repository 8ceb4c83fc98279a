// gdi/reader.h: parses a Windows metafile (plain or placeable) from bytes into
// its headers and a bounded, checked list of records. Parsing copies nothing
// but the QByteArray handle; records are views into the held bytes. No shared
// state: callable from any thread, the cooperative thread included.
#pragma once

#include <gdi/records.h>

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace gdi {

// One record: function number and its parameter words, bounds-checked.
class RecordView {
public:
  RecordView(uint16_t function, const uint8_t *params, size_t words)
      : function_(function), params_(params), words_(words) {}

  uint16_t function() const { return function_; }
  // Number of 16-bit parameter words (record size less the 3-word prefix).
  size_t words() const { return words_; }
  // Parameter word i; 0 past the end (callers check words() first).
  uint16_t u16(size_t i) const;
  int16_t s16(size_t i) const { return int16_t(u16(i)); }
  // Two words from i as a little-endian 32-bit value.
  uint32_t u32(size_t i) const { return uint32_t(u16(i)) | (uint32_t(u16(i + 1)) << 16); }
  // Parameter bytes from word i on (empty past the end).
  const uint8_t *bytesFrom(size_t i) const { return i < words_ ? params_ + 2 * i : params_ + 2 * words_; }
  size_t bytesLeftFrom(size_t i) const { return i < words_ ? 2 * (words_ - i) : 0; }

private:
  uint16_t function_;
  const uint8_t *params_;
  size_t words_;
};

// Non-fatal findings of the reader.
enum ReadWarning : uint32_t {
  WarnNone = 0,
  WarnChecksumMismatch = 1u << 0,   // placeable checksum differs from the header words
  WarnDeclaredSizeTooLarge = 1u << 1,  // header size field unusable (past the data, or less than the
                                       // header itself); records parsed to the end of the data
  WarnTrailingData = 1u << 2,      // bytes after the size the header declares
  WarnMissingEof = 1u << 3,        // record list ends without an end record
  WarnMaxRecordMismatch = 1u << 4, // a record is larger than the header's largest-record value
  WarnUnknownVersion = 1u << 5,    // version is neither 0x0100 nor 0x0300
};

enum class ReadError {
  None,
  Empty,               // no bytes at all
  TruncatedHeader,     // fewer bytes than the headers need
  NotAMetafile,        // the standard header's type or size field is wrong
  BadRecordSize,       // a record shorter than its own 3-word prefix (would loop)
  RecordBeyondData,    // a record's size runs past the end of the data
  TruncatedRecord,     // bytes left over that cannot hold a record prefix
  TooManyRecords,      // more records than the reader accepts
  TooLarge,            // the data is larger than the reader accepts
};

// Limits of one parse.
struct ReadLimits {
  size_t maxBytes = size_t(256) << 20;
  size_t maxRecords = size_t(1) << 21;
};

namespace detail {
class BitmapCache;
}

// A parsed metafile. Holds its bytes (shared, not copied), and the pictures
// its bitmap records decode to once they have been played (shared by copies).
class Metafile {
public:
  Metafile();

  // The placeable header, when the file has one.
  const std::optional<PlaceableHeader> &placeable() const { return placeable_; }
  bool isPlaceable() const { return placeable_.has_value(); }
  const MetaHeader &header() const { return header_; }
  uint32_t warnings() const { return warnings_; }
  bool checksumValid() const { return !(warnings_ & WarnChecksumMismatch); }

  size_t recordCount() const { return records_.size(); }
  RecordView record(size_t i) const;
  // Largest record seen, in 16-bit words.
  uint32_t largestRecord() const { return largestRecord_; }

  // The whole input as given, and the metafile proper (without the
  // placeable header, up to the end of the parsed records or declared size).
  const QByteArray &bytes() const { return bytes_; }
  QByteArray body() const { return bytes_.mid(bodyOffset_, qsizetype(bodyLength_)); }

  // The placeable bounding box as a rectangle (empty for a plain file).
  QRect bounds() const;

  // The decoded pictures of the bitmap records, for the player.
  detail::BitmapCache &bitmapCache() const { return *bitmaps_; }

private:
  friend struct MetafileParser;
  struct Entry {
    uint32_t offset;  // of the parameter bytes inside bytes_
    uint32_t words;
    uint16_t function;
  };
  QByteArray bytes_;
  std::optional<PlaceableHeader> placeable_;
  MetaHeader header_;
  std::vector<Entry> records_;
  uint32_t warnings_ = WarnNone;
  uint32_t largestRecord_ = 0;
  size_t bodyOffset_ = 0;
  size_t bodyLength_ = 0;
  std::shared_ptr<detail::BitmapCache> bitmaps_;
};

struct ReadResult {
  std::optional<Metafile> metafile;
  ReadError error = ReadError::None;
  QString errorText;  // readable, empty on success
  bool ok() const { return metafile.has_value(); }
};

// Parses `bytes`. Never reads outside them and allocates only in proportion to
// the records actually present. A placeable checksum mismatch is a warning.
ReadResult readMetafile(const QByteArray &bytes, const ReadLimits &limits = {});

// Readable text for an error code.
QString readErrorText(ReadError error);

}  // namespace gdi
