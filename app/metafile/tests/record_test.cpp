// The 12-byte metafile record: its layout, the first stored size, reading it
// back, the registered type 153 and the entry record that carries it.
#include <zev/metafile/meta_obj.h>

#include <zev/store/bitmap_record.h>
#include <zev/store/registry.h>
#include <zev/store/stream.h>

#include "test_util.h"

#include <algorithm>

namespace zev {
namespace {

using metatest::bounds;
using metatest::halvesMetafile;

// Stores metafile objects into memory streams and reads them back, alone, through the type
// registry and inside an entry record. The stored fields are data size, first stored size, width
// and height, all little-endian. Storing has a side effect the tests depend on: Store and
// StoreRecord fix the first stored size if it is still zero, while Record only reports what it
// would be. The stream type registry is shared by the whole process, so the test that registers
// types clears it before and after.
class MetaRecordTest : public metatest::MetaFixture {};

// Builds the expected bytes from (value, width in bytes) pairs, lowest byte first. Going through
// uint64_t keeps the shifts well defined for negative values: -5 in two bytes gives FB FF.
std::vector<uint8_t> le(std::initializer_list<std::pair<int64_t, int>> fields) {
  std::vector<uint8_t> out;
  for (auto [value, width] : fields)
    for (int i = 0; i < width; ++i)
      out.push_back(uint8_t(uint64_t(value) >> (8 * i)));
  return out;
}

TEST_F(MetaRecordTest, StoreWritesTheSizesAndKeepsTheFirstStoredSize) {
  const QByteArray first = halvesMetafile(bounds(0, 0, 1000, 500, 1440));
  // The extra 300 bytes make this file's size differ from the first one's, which is longer than
  // the bare metafile by its 22-byte header, so the two size fields cannot be confused.
  const QByteArray second = halvesMetafile() + QByteArray(300, '\0');
  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(write("a.wmf", first)));
  EXPECT_EQ(object.FirstStoredSize(), 0);
  EXPECT_EQ(object.Record().firstStoredSize, first.size());  // reporting marks nothing
  EXPECT_EQ(object.FirstStoredSize(), 0);

  TMemStream one;
  object.Store(one);
  // The box starts at the origin, so 1000 x 500 is stored unscaled.
  EXPECT_EQ(one.Bytes(), le({{first.size(), 4}, {first.size(), 4}, {1000, 2}, {500, 2}}));
  EXPECT_EQ(object.FirstStoredSize(), first.size());

  // Later stores keep the first size while the data size follows the file.
  ASSERT_TRUE(object.OpenMeta(write("b.wmf", second)));
  TMemStream two;
  object.Store(two);
  EXPECT_EQ(two.Bytes(), le({{second.size(), 4}, {first.size(), 4}, {256, 2}, {256, 2}}));
  EXPECT_EQ(object.StoreRecord().firstStoredSize, first.size());
}

TEST_F(MetaRecordTest, NegativeSizesAndLargeValuesRoundTrip) {
  // The rows cover zero, a first stored size that differs from the data size, and the limits of
  // the 32-bit and 16-bit fields. In the second row 99 must survive, because only a zero is
  // replaced.
  const TMetafileRecord values[] = {
      {0, 0, 0, 0},
      {123456, 99, -5, 32767},
      {0x7FFFFFFF, 0x7FFFFFFF, -32768, -1},
  };
  for (const TMetafileRecord &v : values) {
    auto object = TMetaObj::FromRecord(v);
    TMemStream out;
    object->Store(out);
    ASSERT_EQ(out.Bytes().size(), size_t(TMetaObj::kRecordSize));
    TMemStream in(out.Bytes());
    auto back = TMetaObj::Read(in);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->DataSize(), v.dataSize);
    // A zero first stored size is filled in from the data size by the store.
    EXPECT_EQ(back->FirstStoredSize(), v.firstStoredSize != 0 ? v.firstStoredSize : v.dataSize);
    EXPECT_EQ(back->Width(), v.width);
    EXPECT_EQ(back->Height(), v.height);
    // Reading must stop exactly at the record's end, or whatever follows it in a larger stream
    // would be read from the wrong place.
    EXPECT_EQ(in.GetPos(), TMetaObj::kRecordSize);
  }
}

TEST_F(MetaRecordTest, ReadGivesANewObjectWithTheDefaults) {
  SetDisplayResolution(QSize(110, 130));
  TMemStream in(le({{5000, 4}, {4000, 4}, {64, 2}, {48, 2}}));
  auto object = TMetaObj::Read(in);
  ASSERT_NE(object, nullptr);
  // 5000 / 1024 is 4 after truncation, while the first stored size of 4000 would give 3, so the
  // value must come from the data size.
  EXPECT_EQ(object->DataSizeKiB(), 4);
  EXPECT_FALSE(object->HasMetafile());
  EXPECT_FALSE(object->IsPlaceable());
  EXPECT_FALSE(object->IsScratch());
  EXPECT_EQ(object->MetaFN(), "");
  // The record holds no units per inch; a loaded object takes them from the display's vertical
  // resolution, like a new one.
  EXPECT_EQ(object->UnitsPerInch(), 130);
  // Only sizes were loaded and no picture, so there is nothing to save.
  EXPECT_FALSE(object->SaveAs(path("nothing.wmf")));
}

TEST_F(MetaRecordTest, ShortRecordGivesNull) {
  // Tries each length from 0 to 11 bytes, so the stream ends once inside or just before each
  // field.
  for (size_t n = 0; n < size_t(TMetaObj::kRecordSize); ++n) {
    TMemStream in(std::vector<uint8_t>(n, 0x11));
    EXPECT_EQ(TMetaObj::Read(in), nullptr) << n << " bytes";
  }
}

TEST_F(MetaRecordTest, RegisteredAsType153) {
  // Types registered earlier in the same process would otherwise still be present.
  StreamTypes().ClearForTests();
  TStoreTypeLoaders loaders;
  TMetaObj::AddStreamLoader(loaders);
  ASSERT_TRUE(RegisterStoreTypes(loaders));

  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(write("a.wmf", halvesMetafile(bounds(10, 10, 1440, 720, 1440)))));
  EXPECT_EQ(StreamTypes().NumberOf(object), kTypeMetafile);
  TMemStream out;
  ASSERT_TRUE(PutObject(out, &object));
  // A two-byte type number precedes the record, low byte first: 153, then 0.
  ASSERT_EQ(out.Bytes().size(), 2u + TMetaObj::kRecordSize);
  EXPECT_EQ(out.Bytes()[0], 153);
  EXPECT_EQ(out.Bytes()[1], 0);

  TMemStream in(out.Bytes());
  std::unique_ptr<TStreamable> loaded = GetObject(in);
  // A null result from GetObject stays null through the cast, so the next line catches both a
  // failed load and a wrong type.
  auto *meta = dynamic_cast<TMetaObj *>(loaded.get());
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->Width(), 96);
  EXPECT_EQ(meta->Height(), 48);
  EXPECT_EQ(meta->DataSize(), object.DataSize());
  StreamTypes().ClearForTests();
}

TEST_F(MetaRecordTest, EntryRecordCarriesTheSameFields) {
  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(write("a.wmf", halvesMetafile(bounds(0, 0, 640, 480, 1440)))));
  TBitmapRecord entry;
  entry.kind = TBitmapRecord::kMetafile;
  entry.imageType = 18;
  // StoreRecord also fixes the object's first stored size, so the separate Store further down
  // writes the same 12 bytes.
  entry.metafile = object.StoreRecord();
  entry.payload.size = 0;
  entry.payload.present = true;
  TMemStream out;
  entry.Store(out);

  // The metafile record sits right before the payload's size and chunk count.
  const std::vector<uint8_t> &bytes = out.Bytes();
  TMemStream alone;
  object.Store(alone);
  const auto at = std::search(bytes.begin(), bytes.end(), alone.Bytes().begin(), alone.Bytes().end());
  EXPECT_NE(at, bytes.end());

  TMemStream in(bytes);
  const TBitmapRecord back = TBitmapRecord::Read(in, false);
  ASSERT_FALSE(back.damaged);
  ASSERT_TRUE(back.metafile.has_value());
  auto loaded = TMetaObj::FromRecord(*back.metafile);
  EXPECT_EQ(loaded->DataSize(), object.DataSize());
  EXPECT_EQ(loaded->FirstStoredSize(), object.DataSize());
  EXPECT_EQ(loaded->Width(), 640);
  EXPECT_EQ(loaded->Height(), 480);
}

}  // namespace
}  // namespace zev
