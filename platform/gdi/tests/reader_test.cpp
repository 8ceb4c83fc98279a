// Header parsing and record-list bounds of the metafile reader.
#include "test_support.h"

#include <functional>

namespace gdi::test {
namespace {

// Yields 38 bytes, or 19 words: an 18-byte header, a 7-word rectangle record and a 3-word end
// record. Rows below that cut or replace bytes by offset depend on this layout.
QByteArray plainRectangle() {
  MetafileWriter w;
  w.rectangle(1, 2, 3, 4);
  return w.finish();
}

// The same metafile behind a 22-byte placeable header, so offsets shift: left(12) stops inside
// that header, while left(30) keeps it whole but leaves just 8 of the 18 bytes of the standard
// header.
QByteArray placeableRectangle() {
  MetafileWriter w;
  w.rectangle(1, 2, 3, 4);
  return w.finish(PlaceableBounds{QRect(0, 0, 1000, 500), 1440});
}

struct HeaderCase {
  const char *name;
  std::function<QByteArray()> bytes;
  ReadError error;
  uint32_t warnings;  // exact set expected on success
};

// Damage that still leaves readable records is expected as a warning on a usable metafile, the
// rest as an error, where warnings are not compared. A row expects at most one flag, so its bytes
// must be consistent in other respects. rawHeader leaves maxRecord at 0 by default, which raises
// no mismatch warning even though the rows hold 3-word records.
TEST(Reader, HeaderTable) {
  const std::vector<HeaderCase> cases = {
      {"plain", plainRectangle, ReadError::None, WarnNone},
      {"placeable", placeableRectangle, ReadError::None, WarnNone},
      {"bad checksum",
       [] {
         QByteArray b = placeableRectangle();
         // Byte 20 is the low byte of the checksum, which follows the ten words it covers. XOR
         // with a nonzero value changes it whatever it was, so the row does not depend on the
         // actual checksum.
         b[20] = char(b[20] ^ 0x5A);
         return b;
       },
       ReadError::None, WarnChecksumMismatch},
      {"empty", [] { return QByteArray(); }, ReadError::Empty, 0},
      {"placeable key only", [] { return placeableRectangle().left(12); }, ReadError::TruncatedHeader, 0},
      {"placeable without standard header", [] { return placeableRectangle().left(30); },
       ReadError::TruncatedHeader, 0},
      {"plain header cut", [] { return plainRectangle().left(17); }, ReadError::TruncatedHeader, 0},
      {"wrong type", [] { return rawHeader(12, 0, 7) + plainRectangle().mid(18); }, ReadError::NotAMetafile, 0},
      {"wrong header size", [] { return rawHeader(12, 0, 1, 8) + plainRectangle().mid(18); },
       ReadError::NotAMetafile, 0},
      {"record size beyond file",
       [] {
         // The declared 19 words already exceed the 16 present, but that alone would be just a
         // warning. The refusal comes from the record, which claims 1000 words and holds 7.
         QByteArray b = rawHeader(9 + 10);
         rawRecord(b, 1000, META_RECTANGLE, {1, 2, 3, 4});
         return b;
       },
       ReadError::RecordBeyondData, 0},
      {"zero-size record",
       [] {
         // A record's size counts its own 3-word prefix (two words of size, one of function), so 0
         // is impossible and would keep a walk by size from advancing.
         QByteArray b = rawHeader(9 + 6);
         rawRecord(b, 0, META_SAVEDC);
         rawRecord(b, 3, META_EOF);
         return b;
       },
       ReadError::BadRecordSize, 0},
      {"record shorter than its prefix",
       [] {
         QByteArray b = rawHeader(9 + 6);
         rawRecord(b, 2, META_SAVEDC);
         rawRecord(b, 3, META_EOF);
         return b;
       },
       ReadError::BadRecordSize, 0},
      {"ends inside a record prefix",
       [] {
         // Declared and actual size agree at 14 words, so only the tail is wrong: after SAVEDC 2
         // words remain, fewer than the 3 of a prefix.
         QByteArray b = rawHeader(9 + 3 + 2);
         rawRecord(b, 3, META_SAVEDC);
         put16(b, 7);
         put16(b, 0);
         return b;
       },
       ReadError::TruncatedRecord, 0},
      {"no end record",
       [] {
         QByteArray b = rawHeader(9 + 3);
         rawRecord(b, 3, META_SAVEDC);
         return b;
       },
       ReadError::None, WarnMissingEof},
      {"declared size larger than data",
       [] {
         QByteArray b = rawHeader(5000);
         rawRecord(b, 3, META_SAVEDC);
         rawRecord(b, 3, META_EOF);
         return b;
       },
       ReadError::None, WarnDeclaredSizeTooLarge},
      {"bytes after the declared size",
       [] {
         QByteArray b = plainRectangle();
         b.append("junk", 4);
         return b;
       },
       ReadError::None, WarnTrailingData},
      {"record larger than the header says",
       [] {
         // Declares a largest record of 3 words while the rectangle takes 7. The defaults have to
         // be spelled out to reach maxRecord, the last parameter.
         QByteArray b = rawHeader(9 + 7 + 3, 0, 1, 9, 0x0300, 3);
         rawRecord(b, 7, META_RECTANGLE, {1, 2, 3, 4});
         rawRecord(b, 3, META_EOF);
         return b;
       },
       ReadError::None, WarnMaxRecordMismatch},
      {"unknown version",
       [] {
         QByteArray b = rawHeader(9 + 3, 0, 1, 9, 0x0200);
         rawRecord(b, 3, META_EOF);
         return b;
       },
       ReadError::None, WarnUnknownVersion},
  };
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = readMetafile(c.bytes());
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.ok(), c.error == ReadError::None);
    if (r.ok()) {
      EXPECT_EQ(r.metafile->warnings(), c.warnings);
      EXPECT_TRUE(r.errorText.isEmpty());
    } else {
      EXPECT_FALSE(r.errorText.isEmpty());
    }
  }
}

TEST(Reader, PlaceableFieldsAndBody) {
  const QByteArray bytes = placeableRectangle();
  const Metafile mf = parse(bytes);
  // parse() returns an empty Metafile after a failed read, so the test has to stop here before
  // placeable() is dereferenced.
  ASSERT_TRUE(mf.isPlaceable());
  const PlaceableHeader &ph = *mf.placeable();
  EXPECT_EQ(ph.key, PlaceableHeader::kKey);
  EXPECT_EQ(ph.left, 0);
  EXPECT_EQ(ph.right, 1000);
  EXPECT_EQ(ph.bottom, 500);
  EXPECT_EQ(ph.unitsPerInch, 1440);
  EXPECT_TRUE(mf.checksumValid());
  // The stored right and bottom are left + width and top + height (1000 and 500), not
  // QRect::right() and QRect::bottom(), which would be 999 and 499.
  EXPECT_EQ(mf.bounds(), QRect(0, 0, 1000, 500));
  // The metafile proper starts after the 22 bytes and is the declared size.
  EXPECT_EQ(mf.body(), bytes.mid(22));
  EXPECT_EQ(uint32_t(mf.body().size()), mf.header().size * 2);
  EXPECT_EQ(mf.recordCount(), 1u);
}

TEST(Reader, RecordViewStaysInsideItsRecord) {
  const Metafile mf = parse(plainRectangle());
  ASSERT_EQ(mf.recordCount(), 1u);
  const RecordView r = mf.record(0);
  EXPECT_EQ(r.function(), META_RECTANGLE);
  ASSERT_EQ(r.words(), 4u);
  EXPECT_EQ(r.s16(0), 4);  // bottom, right, top, left as stored
  EXPECT_EQ(r.s16(3), 1);
  // Four parameter words have indices 0 to 3. Reading beyond them gives 0, not the words of the
  // end record that follows in the file, and a record index out of range yields an end record.
  EXPECT_EQ(r.u16(4), 0);  // past the end
  EXPECT_EQ(r.bytesLeftFrom(9), 0u);
  EXPECT_EQ(mf.record(7).function(), META_EOF);
}

TEST(Reader, RecordCountIsCapped) {
  MetafileWriter w;
  for (int i = 0; i < 20; ++i)
    w.saveDC();
  ReadLimits limits;
  // Going over the limit refuses the whole file; the list is not cut to its first 10 records.
  limits.maxRecords = 10;
  const ReadResult r = readMetafile(w.finish(), limits);
  EXPECT_EQ(r.error, ReadError::TooManyRecords);
  // maxRecords is still 10, so the file now breaks both limits and the byte limit is the one
  // reported.
  limits.maxBytes = 16;
  EXPECT_EQ(readMetafile(w.finish(), limits).error, ReadError::TooLarge);
}

TEST(Reader, EveryPrefixOfAValidFileIsHandled) {
  // Cutting a file anywhere gives either a refusal or a shorter record list,
  // never a record that reaches past the cut.
  MetafileWriter w;
  w.createPen(PS_SOLID, 1, rgb(1, 2, 3));
  w.polygon({{0, 0}, {10, 0}, {10, 10}});
  w.textOut(1, 1, QStringLiteral("hello"));
  const QByteArray full = w.finish(PlaceableBounds{QRect(0, 0, 10, 10), 96});
  for (qsizetype n = 0; n <= full.size(); ++n) {
    const QByteArray cut = full.left(n);
    const ReadResult r = readMetafile(cut);
    // A refusal may carry any error here. A cut right after a complete record can succeed, because
    // a missing end record is just a warning.
    if (!r.ok())
      continue;
    for (size_t i = 0; i < r.metafile->recordCount(); ++i) {
      const RecordView rv = r.metafile->record(i);
      // The end is taken from the metafile's own buffer, not from `cut`, since comparing pointers
      // only means something within one buffer. words() counts 16-bit units, hence the factor 2
      // below.
      const auto *end = reinterpret_cast<const uint8_t *>(r.metafile->bytes().constData()) + cut.size();
      EXPECT_LE(rv.bytesFrom(0) + 2 * rv.words(), end);
    }
  }
}

}  // namespace
}  // namespace gdi::test
