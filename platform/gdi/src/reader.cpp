// Metafile parsing: headers, then the record list, every size checked against
// the bytes that are really there.
#include <gdi/reader.h>

#include "bitmap_cache.h"
#include "bytes.h"

namespace gdi {

using detail::le16;
using detail::le32;

// The cache is made here, so bitmaps_ is not null even in a metafile that was never parsed.
Metafile::Metafile() : bitmaps_(std::make_shared<detail::BitmapCache>()) {}

// XORs the ten 16-bit words that come before the checksum, splitting the 32-bit fields into low
// and high halves. Signed coordinates keep their bit pattern, so -1 counts as 0xFFFF. The stored
// checksum takes no part, so this may run before that field is set.
uint16_t PlaceableHeader::computeChecksum() const {
  const uint16_t words[10] = {uint16_t(key & 0xFFFF), uint16_t(key >> 16), handle,
                              uint16_t(left), uint16_t(top), uint16_t(right), uint16_t(bottom),
                              unitsPerInch, uint16_t(reserved & 0xFFFF), uint16_t(reserved >> 16)};
  uint16_t sum = 0;
  for (uint16_t w : words)
    sum ^= w;
  return sum;
}

// The index counts parameter words, after the size and function words. A record with two of them
// answers u16(2) with 0 instead of reading into the next record.
uint16_t RecordView::u16(size_t i) const { return i < words_ ? le16(params_ + 2 * i) : 0; }

// An index past the end yields an end record with no parameters, so callers need no range check of
// their own. For a real record the view points into bytes_, with the offset counted from the start
// of the whole data, placeable header included.
RecordView Metafile::record(size_t i) const {
  if (i >= records_.size())
    return RecordView(META_EOF, reinterpret_cast<const uint8_t *>(""), 0);
  const Entry &e = records_[i];
  return RecordView(e.function, reinterpret_cast<const uint8_t *>(bytes_.constData()) + e.offset,
                    e.words);
}

// QRect takes its second corner as inclusive while the header stores exclusive edges, hence the
// minus one: left 0 and right 100 give a width of 100.
QRect Metafile::bounds() const {
  if (!placeable_)
    return {};
  return QRect(QPoint(placeable_->left, placeable_->top),
               QPoint(placeable_->right - 1, placeable_->bottom - 1));
}

QString readErrorText(ReadError error) {
  switch (error) {
  case ReadError::None: return {};
  case ReadError::Empty: return QStringLiteral("The metafile is empty.");
  case ReadError::TruncatedHeader: return QStringLiteral("The metafile is shorter than its header.");
  case ReadError::NotAMetafile: return QStringLiteral("The data is not a Windows metafile.");
  case ReadError::BadRecordSize: return QStringLiteral("A metafile record has an impossible size.");
  case ReadError::RecordBeyondData: return QStringLiteral("A metafile record runs past the end of the data.");
  case ReadError::TruncatedRecord: return QStringLiteral("The metafile ends inside a record.");
  case ReadError::TooManyRecords: return QStringLiteral("The metafile has too many records.");
  case ReadError::TooLarge: return QStringLiteral("The metafile is too large.");
  }
  return QStringLiteral("Unknown metafile error.");
}

struct MetafileParser {
  // A negative position leaves the byte offset out of the message. Positions count from the start
  // of the whole data, not from the metafile header.
  static ReadResult fail(ReadError error, qsizetype at = -1) {
    ReadResult r;
    r.error = error;
    r.errorText = readErrorText(error);
    if (at >= 0)
      r.errorText += QStringLiteral(" (at byte %1)").arg(at);
    return r;
  }

  static ReadResult parse(const QByteArray &bytes, const ReadLimits &limits) {
    const size_t total = size_t(bytes.size());
    if (total == 0)
      return fail(ReadError::Empty);
    // The fixed bound holds whatever limit the caller sets, because record offsets are stored
    // below as 32-bit values.
    if (total > limits.maxBytes || total > 0xFFFFFFF0u)
      return fail(ReadError::TooLarge);
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());

    Metafile mf;
    mf.bytes_ = bytes;
    size_t start = 0;
    if (total >= 4 && le32(data) == PlaceableHeader::kKey) {
      if (total < size_t(PlaceableHeader::kSize))
        return fail(ReadError::TruncatedHeader);
      PlaceableHeader ph;
      ph.key = le32(data);
      ph.handle = le16(data + 4);
      ph.left = int16_t(le16(data + 6));
      ph.top = int16_t(le16(data + 8));
      ph.right = int16_t(le16(data + 10));
      ph.bottom = int16_t(le16(data + 12));
      ph.unitsPerInch = le16(data + 14);
      ph.reserved = le32(data + 16);
      ph.checksum = le16(data + 20);
      // A wrong checksum is only noted; the box is still kept and used.
      if (ph.checksum != ph.computeChecksum())
        mf.warnings_ |= WarnChecksumMismatch;
      mf.placeable_ = ph;
      start = PlaceableHeader::kSize;
    }
    // The check inside the placeable branch guarantees that start is not beyond total, so this
    // subtraction cannot wrap.
    if (total - start < size_t(MetaHeader::kSize))
      return fail(ReadError::TruncatedHeader);
    const uint8_t *h = data + start;
    MetaHeader mh;
    mh.type = le16(h);
    mh.headerSize = le16(h + 2);
    mh.version = le16(h + 4);
    mh.size = le32(h + 6);
    mh.numberOfObjects = le16(h + 10);
    mh.maxRecord = le32(h + 12);
    mh.numberOfMembers = le16(h + 16);
    if ((mh.type != 1 && mh.type != 2) || mh.headerSize != 9)
      return fail(ReadError::NotAMetafile);
    if (mh.version != 0x0100 && mh.version != 0x0300)
      mf.warnings_ |= WarnUnknownVersion;
    mf.header_ = mh;

    // The record list ends at the declared size when the data holds it, else
    // at the end of the data (noted, since older writers left the field stale).
    const size_t available = total - start;
    // The field counts 16-bit words from the metafile header on, without the placeable header. The
    // 64-bit product matters: 0x80000000 words would wrap to 0 in 32 bits.
    const uint64_t declared = uint64_t(mh.size) * 2;
    size_t end = available;
    if (declared >= uint64_t(MetaHeader::kSize) && declared <= available) {
      end = size_t(declared);
      if (end < available)
        mf.warnings_ |= WarnTrailingData;
    } else {
      // A declared size smaller than the header itself, such as 0, lands here too.
      mf.warnings_ |= WarnDeclaredSizeTooLarge;
    }

    size_t pos = MetaHeader::kSize;
    bool sawEof = false;
    while (pos < end) {
      // Six bytes hold the 32-bit size and the function number, which must both be there before
      // they are read.
      if (end - pos < 6)
        return fail(ReadError::TruncatedRecord, qsizetype(start + pos));
      const uint8_t *r = h + pos;
      const uint32_t sizeWords = le32(r);
      const uint16_t function = le16(r + 4);
      // The size includes its own three header words. Refusing less also makes sure that pos moves
      // forward, so the loop ends.
      if (sizeWords < 3)
        return fail(ReadError::BadRecordSize, qsizetype(start + pos));
      if (uint64_t(sizeWords) * 2 > end - pos)
        return fail(ReadError::RecordBeyondData, qsizetype(start + pos));
      if (mf.records_.size() >= limits.maxRecords)
        return fail(ReadError::TooManyRecords);
      if (sizeWords > mf.largestRecord_)
        mf.largestRecord_ = sizeWords;
      // Advancing before the end check makes pos cover the end record too.
      pos += size_t(sizeWords) * 2;
      if (function == META_EOF) {
        sawEof = true;
        break;
      }
      // Only the parameters are indexed: a five-word record 18 bytes into the data is stored as
      // offset 24 with 2 words.
      mf.records_.push_back({uint32_t(start + (r - h) + 6), sizeWords - 3, function});
    }
    if (!sawEof)
      mf.warnings_ |= WarnMissingEof;
    else if (pos < end && !(mf.warnings_ & WarnDeclaredSizeTooLarge))
      mf.warnings_ |= WarnTrailingData;
    // A maximum of zero is not compared, and one larger than needed is accepted.
    if (mh.maxRecord != 0 && mf.largestRecord_ > mh.maxRecord)
      mf.warnings_ |= WarnMaxRecordMismatch;
    mf.bodyOffset_ = start;
    // The length runs from the metafile header, since pos started after it, to the end of the last
    // record read.
    mf.bodyLength_ = pos;

    ReadResult result;
    result.metafile = std::move(mf);
    return result;
  }
};

ReadResult readMetafile(const QByteArray &bytes, const ReadLimits &limits) {
  return MetafileParser::parse(bytes, limits);
}

}  // namespace gdi
