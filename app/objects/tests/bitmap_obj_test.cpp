// The entry object: derived values, the stored record byte for byte, loading
// pages from picture files, summaries, and the file helpers.
#include "picture_fixture.h"

#include "zev/objects/accucomp.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/file_helpers.h"
#include "zev/objects/wav_obj.h"
#include "zev/store/rez_file.h"

#include <zev/metafile/meta_obj.h>

#include <zev/support/diagnostics.h>
#include <zev/support/scratch.h>
#include <zev/support/ui_seam.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace zev {
namespace {

using test::MakePicture;
using test::TempPath;

// Bits of 8 or less add a colour table of 4 bytes per colour, so 1 bit gives 40 + 4 * 2 = 48
// bytes, 4 bits 104 and 8 bits 1064; 24 bits has no table. The table stays all zero, which is
// enough for the tests that look at sizes and stored bytes.
std::vector<uint8_t> HeaderOf(int bits, int32_t width, int32_t height) {
  const size_t size = bits <= 8 ? 40 + 4 * (size_t{1} << bits) : 40;
  std::vector<uint8_t> h(size, 0);
  // Writes the low n bytes of v, lowest byte first, whatever the byte order of the machine.
  // Nothing checks that at + n stays inside the vector.
  auto put = [&h](size_t at, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i)
      h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 40, 4);
  put(4, static_cast<uint32_t>(width), 4);
  put(8, static_cast<uint32_t>(height), 4);
  put(12, 1, 2);
  put(14, static_cast<uint32_t>(bits), 2);
  // Rows are padded to whole 4-byte units before the height is multiplied in: 10 pixels at 1 bit
  // round up to one unit of 32 bits, so 4 bytes a row and 40 for 10 rows. The product is signed,
  // so width and height must be small enough not to overflow.
  put(20, static_cast<uint32_t>((width * bits + 31) / 32 * 4 * height), 4);
  return h;
}

// The copy goes through memcpy because fields of a stored record lie at odd offsets such as 125
// and 133, where reading through a cast pointer would be misaligned. The caller must know that 4
// bytes are there.
int32_t I32At(const std::vector<uint8_t> &b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
int16_t I16At(const std::vector<uint8_t> &b, size_t at) {
  int16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

std::vector<uint8_t> StoredBytes(const TBitmapObj &o) {
  TMemStream s;
  o.Store(s);
  return s.Bytes();
}

// A refused record comes back as null, because dynamic_cast passes a null pointer through; the
// tests of cut records rely on that.
std::unique_ptr<TBitmapObj> Reload(const std::vector<uint8_t> &bytes) {
  TMemStream s(bytes);
  auto loaded = TBitmapObj::Load(s);
  return std::unique_ptr<TBitmapObj>(dynamic_cast<TBitmapObj *>(loaded.release()));
}

// The block is ZEV_MEM_SLACK bytes larger than the data, the same shape the loaders are expected
// to return. An empty vector may have a null data pointer, so it skips the memcpy but still locks,
// which keeps the unlock below paired.
ZevMem BlockWith(const std::vector<uint8_t> &bytes) {
  const ZevMem b = zev_mem_alloc(bytes.size() + ZEV_MEM_SLACK);
  if (!bytes.empty())
    std::memcpy(zev_mem_lock(b), bytes.data(), bytes.size());
  else
    zev_mem_lock(b);
  zev_mem_unlock(b);
  return b;
}

// The caller passes the payload length, since zev_mem_size also counts the slack and would bring
// in bytes that are not data.
std::vector<uint8_t> BlockBytes(ZevMem b, size_t n) {
  const auto *p = static_cast<const uint8_t *>(zev_mem_lock(b));
  std::vector<uint8_t> v(p, p + n);
  zev_mem_unlock(b);
  return v;
}

TEST(BitmapObjValues, MethodNames) {
  // The method is a raw byte read from records, so values without a name of their own, such as 6
  // and 255, need an answer too: they read as "none". Method 3 with factor 50 gives "JPEG-50",
  // which shows the factor going into the name.
  const struct {
    uint8_t method;
    int16_t factor;
    const char *name;
  } cases[] = {{0, 3, "Huffman"}, {1, 3, "JPEG-3"}, {2, 3, "LZW"},    {3, 50, "JPEG-50"},
               {4, 3, "none"},    {5, 3, "Custom"}, {6, 3, "none"},   {255, 3, "none"}};
  for (const auto &c : cases) {
    TBitmapObj o;
    o.Method = c.method;
    o.JpegFactor = c.factor;
    // The cast makes a failure print the method as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(o.MethodName(), c.name) << int(c.method);
  }
}

TEST(BitmapObjValues, HeaderSizeAndColours) {
  const struct {
    int bits;
    int headerSize;
    int32_t colours;
  } cases[] = {{1, 48, 2}, {4, 104, 16}, {8, 1064, 256}, {24, 40, 0}};
  for (const auto &c : cases) {
    TBitmapObj o;
    o.pBi = HeaderOf(c.bits, 10, 10);
    EXPECT_EQ(o.HeaderSize(), c.headerSize) << c.bits;
    EXPECT_EQ(o.BitsPerPixel(), c.bits);
    EXPECT_EQ(o.Colours(), c.colours);
    // pBi still holds the full header here, so the zero comes from the flag alone. The video flag
    // is cleared again before the metafile flag is set, to show that either one is enough.
    o.HasVideo = true;
    EXPECT_EQ(o.HeaderSize(), 0);
    o.HasVideo = false;
    o.IsMeta = true;
    EXPECT_EQ(o.HeaderSize(), 0);
  }
  // Without a header the derived values must come out as 0 instead of being read from an empty
  // pBi.
  TBitmapObj none;
  EXPECT_EQ(none.HeaderSize(), 0);
  EXPECT_EQ(none.BitsPerPixel(), 0);
  EXPECT_EQ(none.Width(), 0);
  EXPECT_EQ(none.PackedImageSize(), 0);
}

TEST(BitmapObjValues, SizesByKind) {
  TBitmapObj picture;
  picture.pBi = HeaderOf(24, 600, 100);
  picture.DataSize = 1234;
  EXPECT_EQ(picture.Width(), 600);
  EXPECT_EQ(picture.Height(), 100);
  // 600 pixels of 24 bits are 1800 bytes, already a multiple of 4, so no padding is added. The
  // unpacked sizes come from the header, while StoredSize is DataSize, set to 1234 above so that
  // the two cannot be confused.
  EXPECT_EQ(picture.ImageDataSize(), 1800 * 100);
  EXPECT_EQ(picture.TotalSize(), 180000);
  EXPECT_EQ(picture.StoredSize(), 1234);
  EXPECT_EQ(picture.ProgressMax(), 100);
  // Top-down rows are stored with a negative height; the most negative one
  // (a damaged header) counts as the largest, without overflowing.
  for (const auto &[stored, rows] : {std::pair{-100, 100}, std::pair{INT32_MIN, INT32_MAX}}) {
    TBitmapObj topDown;
    // The height is patched in afterwards because passing INT32_MIN to HeaderOf would overflow its
    // signed size product. The loop below writes the two's complement pattern low byte first: -100
    // becomes 9C FF FF FF at offsets 8 to 11.
    topDown.pBi = HeaderOf(24, 600, 1);
    for (int i = 0; i < 4; ++i)
      topDown.pBi[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(stored) >> (8 * i));
    EXPECT_EQ(topDown.Height(), rows);
  }

  TBitmapObj ole;
  // An OLE entry has no picture header here, so its size and dimensions come from its own Ole
  // fields and its depth is reported as 8. The metafile entry below takes them from MetaObj in the
  // same way.
  ole.Kind = TBitmapRecord::kOle;
  ole.OleDataSize = 5000;
  ole.OleWidth = 33;
  ole.OleHeight = 44;
  EXPECT_EQ(ole.BitsPerPixel(), 8);
  EXPECT_EQ(ole.Width(), 33);
  EXPECT_EQ(ole.Height(), 44);
  EXPECT_EQ(ole.ImageDataSize(), 5000);
  EXPECT_EQ(ole.ProgressMax(), 4);

  TBitmapObj meta;
  meta.Kind = TBitmapRecord::kMetafile;
  meta.IsMeta = true;
  meta.MetaObj = TMetaObj::FromRecord(TMetafileRecord{.dataSize = 4096, .firstStoredSize = 0, .width = 70, .height = 50});
  EXPECT_EQ(meta.Width(), 70);
  EXPECT_EQ(meta.Height(), 50);
  EXPECT_EQ(meta.ImageDataSize(), 4096);
  EXPECT_EQ(meta.ProgressMax(), 4);
  EXPECT_EQ(meta.BitsPerPixel(), 8);
}

TEST(BitmapObjValues, ChangeMarks) {
  TBitmapObj o;
  // A new entry has not been stored yet, so it needs saving before anything in it changes.
  EXPECT_TRUE(o.NeedsSave());
  o.ClearChangeMarks();
  EXPECT_FALSE(o.NeedsSave());
  o.MarkChanged();
  EXPECT_TRUE(o.NeedsSave());
  o.PageCount = 2;
  EXPECT_TRUE(o.IsMultiPage());
  EXPECT_FALSE(o.HasNote());
  o.Note = "x";
  EXPECT_TRUE(o.HasNote());
}

TEST(BitmapObjFit, DisplayAndThumbnail) {
  // 259 x 221 is the largest size that still fits; 260 x 10 and 10 x 222 miss by one pixel on one
  // side. 5000 x 20 is so flat that shrinking the width brings the height close to zero, and it
  // must stop at 1.
  const struct {
    int32_t w, h;
  } cases[] = {{1024, 768}, {259, 221}, {260, 10}, {10, 222}, {5000, 20}, {64, 48}, {1, 1}};
  for (const auto &c : cases) {
    int32_t w = c.w, h = c.h;
    FitDisplaySize(w, h);
    EXPECT_LT(w, 260) << c.w << "x" << c.h;
    EXPECT_LT(h, 222);
    EXPECT_GE(w, 1);
    EXPECT_GE(h, 1);
    if (c.w < 260 && c.h < 222) {
      EXPECT_EQ(w, c.w);  // already fits: unchanged
      EXPECT_EQ(h, c.h);
    }
    // The thumbnail is fitted from the display size, not from the original. Both steps round, so
    // the order matters, and the page loading tests repeat it to predict the icon size. Unlike the
    // display limits, 64 and 48 themselves are allowed.
    FitThumbnailSize(w, h);
    EXPECT_LE(w, 64);
    EXPECT_LE(h, 48);
  }
  // 1024 x 768 steps (rounding each time) 973 x 730, ..., 271 x 203, 257 x 193:
  // the first size narrower than 260; its thumbnail goes on to 61 x 47.
  int32_t w = 1024, h = 768;
  FitDisplaySize(w, h);
  EXPECT_EQ(w, 257);
  EXPECT_EQ(h, 193);
  FitThumbnailSize(w, h);
  EXPECT_EQ(w, 61);
  EXPECT_EQ(h, 47);
}

TEST(BitmapObjRecord, EmptyEntryLayout) {
  TBitmapObj o;
  o.ImageName = "Key";
  o.FileName = "/pictures/a.bmp";
  o.PageCount = 5;
  o.Method = 2;
  o.Kind = 0;
  o.ImageType = 9;
  o.GreyJpeg = 1;
  o.OleDataSize = 77;
  o.OleWidth = 5;
  o.OleHeight = 6;
  const auto b = StoredBytes(o);
  // The fixed part is 123 bytes and ends with the note length. After the empty note come the
  // header length (2), the three OLE fields (4 + 2 + 2), the thumbnail length (4), DataSize (4)
  // and the chunk count (2), 143 in all. Stopping here on a mismatch keeps the fixed offsets below
  // inside the vector.
  ASSERT_EQ(b.size(), 123u + 2 + 4 + 2 + 2 + 4 + 4 + 2);
  EXPECT_EQ(I32At(b, 0), 20);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 4)), "/pictures/a.bmp");
  // The file name field takes 80 bytes from offset 4, and its last byte stays zero so that the
  // name can be read as a terminated string.
  EXPECT_EQ(b[4 + 79], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 84)), "Key");
  EXPECT_EQ(I16At(b, 109), 9);
  EXPECT_EQ(b[111], 0);
  EXPECT_EQ(b[112], 2);
  EXPECT_EQ(I16At(b, 113), 1);
  EXPECT_EQ(I16At(b, 115), 1);  // page count 5 is written as 1
  EXPECT_EQ(I16At(b, 117), 0);
  EXPECT_EQ(I16At(b, 119), 0);
  EXPECT_EQ(I16At(b, 121), 0);  // n
  EXPECT_EQ(I16At(b, 123), 0);  // m
  EXPECT_EQ(I32At(b, 125), 77);
  EXPECT_EQ(I16At(b, 129), 5);
  EXPECT_EQ(I16At(b, 131), 6);
  EXPECT_EQ(I32At(b, 133), 0);  // t
  EXPECT_EQ(I32At(b, 137), 0);  // DataSize
  EXPECT_EQ(I16At(b, 141), 1);  // chunk count 0 div 16384 + 1, one empty chunk
}

TEST(BitmapObjRecord, NoteHeaderAndPayloadOffsets) {
  TBitmapObj o;
  o.Note = "hello";
  o.pBi = HeaderOf(1, 8, 2);
  std::vector<uint8_t> payload(16384);
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<uint8_t>(i * 7 + 1);
  o.DataHandle = BlockWith(payload);
  // A payload of exactly one chunk is the edge case: 16384 div 16384 + 1 gives a count of 2, and
  // the second chunk is empty. A reader must accept that empty chunk and still end at the right
  // place.
  o.DataSize = 16384;
  const auto b = StoredBytes(o);
  EXPECT_EQ(I16At(b, 121), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 123), 5), "hello");
  EXPECT_EQ(I16At(b, 128), 48);
  EXPECT_EQ(0, std::memcmp(b.data() + 130, o.pBi.data(), 48));
  // The note moves everything after it by 5 bytes: header length at 128, header at 130, so the OLE
  // fields start at 178. The thumbnail length follows at 186, DataSize at 190, the chunk count at
  // 194 and the payload at 196, with no length stored per chunk.
  const size_t after = 130 + 48;
  EXPECT_EQ(I32At(b, after + 8), 0);          // no thumbnail
  EXPECT_EQ(I32At(b, after + 12), 16384);     // DataSize
  EXPECT_EQ(I16At(b, after + 16), 2);         // one full chunk and one of 0 bytes
  ASSERT_EQ(b.size(), after + 18 + 16384);
  EXPECT_EQ(0, std::memcmp(b.data() + after + 18, payload.data(), payload.size()));

  auto back = Reload(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Note, "hello");
  EXPECT_EQ(back->pBi, o.pBi);
  EXPECT_EQ(back->DataSize, 16384);
  ASSERT_NE(back->DataHandle, 0u);
  EXPECT_EQ(zev_mem_size(back->DataHandle), 16384u + ZEV_MEM_SLACK);
  EXPECT_EQ(BlockBytes(back->DataHandle, 16384), payload);
  // An entry read from a record matches what is stored, so it carries no change marks. It is not
  // Ready either, because its payload has been read but not expanded.
  EXPECT_FALSE(back->IsNew);
  EXPECT_FALSE(back->IsChanged);
  EXPECT_FALSE(back->Ready);
}

TEST(BitmapObjRecord, StoredPageCountReadsAsOne) {
  TBitmapObj o;
  auto b = StoredBytes(o);
  // Offset 115 is the low byte of the page count, so the record now says 7. Store writes 1 for any
  // count it was tested with, and Load must answer 1 as well even when a record says otherwise.
  b[115] = 7;
  auto back = Reload(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->PageCount, 1);
}

TEST(BitmapObjRecord, KindFlagsAndCutRecords) {
  TBitmapObj o;
  o.Kind = TBitmapRecord::kOle;
  auto b = StoredBytes(o);
  auto ole = Reload(b);
  ASSERT_TRUE(ole);
  EXPECT_TRUE(ole->IsOle);
  EXPECT_FALSE(ole->IsMeta);
  // Has-sound and has-video other than 1 count as absent.
  b[117] = 2;
  b[119] = 3;
  auto flags = Reload(b);
  ASSERT_TRUE(flags);
  EXPECT_FALSE(flags->HasSound);
  EXPECT_FALSE(flags->HasVideo);
  // A record cut anywhere is refused, never read past its end.
  for (size_t cut : {size_t{0}, size_t{50}, size_t{122}, b.size() - 1}) {
    std::vector<uint8_t> part(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(Reload(part)) << cut;
  }
}

class BitmapObjFile : public ::testing::Test {
protected:
  void SetUp() override { InstallUi(&ui_); }
  // The seam points at ui_, which is destroyed with the fixture, so it must be taken out before
  // that.
  void TearDown() override { InstallUi(nullptr); }
  ScriptedUi ui_;
};

TEST_F(BitmapObjFile, InitFromFile) {
  const std::string path = test::WritePictureFile(8, 20, 10, "init-from.bmp", ZEVIMG_DIB);
  TBitmapObj o(path);
  EXPECT_EQ(o.FileName, path);
  EXPECT_EQ(o.ImageName, "init-from.bmp");
  EXPECT_EQ(o.VersionTag, 21);
  // The constructor takes the file's size but decodes nothing: there is no picture handle until
  // LoadPage runs. A missing file is no error at this point and simply counts as 0 bytes.
  EXPECT_EQ(o.DataSize, DOSFileSize(path));
  EXPECT_GT(o.DataSize, 0);
  EXPECT_FALSE(o.IsLoaded);
  EXPECT_EQ(o.AccuHandle, -1);
  EXPECT_TRUE(o.IsNew);
  TBitmapObj missing(TempPath("nothing-here.bmp"));
  EXPECT_EQ(missing.DataSize, 0);
}

TEST_F(BitmapObjFile, LoadPageFillsHeaderSizesAndThumbnail) {
  const struct {
    int bits;
    int32_t w, h;
  } cases[] = {{1, 33, 17}, {4, 640, 480}, {8, 1024, 768}, {24, 300, 40}};
  for (const auto &c : cases) {
    const std::string path = test::WritePictureFile(c.bits, c.w, c.h, "page.bmp", ZEVIMG_DIB);
    TBitmapObj o(path);
    ASSERT_EQ(o.LoadPage(path, 0, true), 1) << c.bits;
    EXPECT_TRUE(o.IsLoaded);
    EXPECT_TRUE(o.Ready);
    EXPECT_EQ(o.ImageType, ZEVIMG_DIB);
    EXPECT_EQ(o.CurrentPage, 1);
    EXPECT_EQ(o.BitsPerPixel(), c.bits);
    EXPECT_EQ(o.Width(), c.w);
    EXPECT_EQ(o.Height(), c.h);
    EXPECT_EQ(static_cast<int>(o.pBi.size()), o.HeaderSize());
    // The narrow 1-bit case exercises the padding: 33 bits round up to two 32-bit units, so 8
    // bytes a row.
    const int32_t row = (c.w * c.bits + 31) / 32 * 4;
    EXPECT_EQ(o.ImageDataSize(), row * c.h);
    // Loading replaces the file size that the constructor put into DataSize with the size of the
    // unpacked rows.
    EXPECT_EQ(o.DataSize, row * c.h);
    int32_t w = c.w, h = c.h;
    FitDisplaySize(w, h);
    EXPECT_EQ(o.DisplayWidth, w);
    EXPECT_EQ(o.DisplayHeight, h);
    ASSERT_GE(o.AccuIcon, 0);
    int32_t tw = 0, th = 0;
    // zevimg_info returns a memory block besides filling in the sizes; the block is not needed
    // here but has to be freed.
    zev_mem_free(zevimg_info(o.AccuIcon, &tw, &th, nullptr));
    FitThumbnailSize(w, h);
    EXPECT_EQ(tw, w);
    EXPECT_EQ(th, h);
    EXPECT_LE(tw, 64);
    EXPECT_LE(th, 48);
  }
  EXPECT_EQ(ui_.Pages().size(), 0u);
}

// A JPEG picture's rows are decoded only when needed; what LoadPage gives
// (header, sizes, thumbnail size) and the pixels, once asked for, are those
// of a full decode. A damaged file is refused at load as before.
TEST_F(BitmapObjFile, JpegLoadPageMatchesAFullDecode) {
  // The cases cover both limits: 90 x 700 is narrow enough and shrinks for its height, while 300 x
  // 200 is low enough and shrinks for its width.
  const struct {
    int32_t w, h;
  } cases[] = {{1600, 1200}, {90, 700}, {300, 200}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.w);
    const std::string path = test::WritePictureFile(24, c.w, c.h, "page.jpg", ZEVIMG_JPEG);
    TBitmapObj o(path);
    ASSERT_EQ(o.LoadPage(path, 0, false), 1);
    // This second, independent load is the reference to compare with. The entry knows nothing of
    // the handle, so the test deletes it itself at the end of the round.
    const int16_t full = zevimg_load(path.c_str());
    ASSERT_GE(full, 0);
    std::vector<uint8_t> header(static_cast<size_t>(zevimg_header_size(full)));
    ASSERT_GT(zevimg_header(full, header.data(), header.size()), 0);
    EXPECT_EQ(o.pBi, header);
    EXPECT_EQ(o.BitsPerPixel(), test::PictureBits(full));
    EXPECT_EQ(o.DataSize, o.ImageDataSize());
    int32_t w = c.w, h = c.h;
    FitDisplaySize(w, h);
    EXPECT_EQ(o.DisplayWidth, w);
    EXPECT_EQ(o.DisplayHeight, h);
    FitThumbnailSize(w, h);
    int32_t tw = 0, th = 0;
    zev_mem_free(zevimg_info(o.AccuIcon, &tw, &th, nullptr));
    EXPECT_EQ(tw, w);
    EXPECT_EQ(th, h);
    EXPECT_EQ(test::Render(o.AccuHandle), test::Render(full));
    zevimg_delete(full);
  }
  const std::string path = test::WritePictureFile(24, 400, 300, "cut.jpg", ZEVIMG_JPEG);
  // Half the file leaves its beginning intact, so a load that looked at the first bytes alone
  // would accept it.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  ui_.ClearRecords();
  TBitmapObj cut(path);
  EXPECT_EQ(cut.LoadPage(path, 0, true), 0);
  EXPECT_EQ(cut.AccuHandle, -1);
  ASSERT_EQ(ui_.Pages().size(), 1u);
  EXPECT_EQ(ui_.Pages()[0].page, kPageFormatNotAllowed);
}

TEST_F(BitmapObjFile, UnreadableFilesShowTheFormatPage) {
  const std::string junk = TempPath("junk.bmp");
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // loaded. The name ends in .bmp, but the content decides.
  std::ofstream(junk) << "this is no picture at all";
  const std::string missing = TempPath("missing.bmp");
  for (const std::string &path : {junk, missing}) {
    ui_.ClearRecords();
    TBitmapObj o(path);
    EXPECT_EQ(o.LoadPage(path, 0, true), 0);
    EXPECT_FALSE(o.Ready);
    ASSERT_EQ(ui_.Pages().size(), 1u) << path;
    EXPECT_EQ(ui_.Pages()[0].page, kPageFormatNotAllowed);
    EXPECT_LT(o.GetBitmapViaDLL(path, 0), 0);
  }
  ui_.ClearRecords();
  TBitmapObj quiet(junk);
  // With false as the last argument the load fails in the same way but shows no page.
  EXPECT_EQ(quiet.LoadPage(junk, 0, false), 0);
  EXPECT_EQ(ui_.Pages().size(), 0u);
}

TEST_F(BitmapObjFile, PagesOfTiffFiles) {
  const std::string tiff = test::WritePictureFile(1, 40, 30, "fax.tif", ZEVIMG_TIFF_G4);
  EXPECT_EQ(CountPages(tiff), 1);
  EXPECT_EQ(CountPages(TempPath("no-such.tif")), 0);
  TBitmapObj o(tiff);
  ASSERT_EQ(o.LoadPage(tiff, 0, true), 1);
  EXPECT_EQ(o.PageCount, 1);
  EXPECT_EQ(o.ImageType, ZEVIMG_TIFF_G4);
  // A page beyond the file fails and keeps nothing half-loaded.
  EXPECT_LT(o.GetBitmapViaDLL(tiff, 3), 0);
  // The entry held the first page until the failed call. That page is gone too, so the old picture
  // cannot pass for the page that was asked for.
  EXPECT_EQ(o.AccuHandle, -1);
  EXPECT_TRUE(o.pBi.empty());
}

TEST_F(BitmapObjFile, ThumbnailSurvivesStoreAndSummaryLoad) {
  const std::string path = test::WritePictureFile(24, 400, 300, "thumb.bmp", ZEVIMG_DIB);
  TBitmapObj o(path);
  ASSERT_EQ(o.LoadPage(path, 0, false), 1);
  ASSERT_TRUE(o.AccuComp(true));
  const auto bytes = StoredBytes(o);
  // Offset of the thumbnail length: the fixed 123 bytes with an empty note, 2 for the header
  // length, 40 for a 24-bit header without a colour table and 8 for the OLE fields, so 173. The
  // thumbnail's own bytes start 4 further on.
  const size_t t = 123 + 2 + 40 + 8;
  EXPECT_GT(I32At(bytes, t), 0);
  EXPECT_EQ(zevimg_identify_memory(bytes.data() + t + 4, static_cast<size_t>(I32At(bytes, t)), 0),
            ZEVIMG_TIFF_LZW);

  // From here to the end of the test, loading skips the payload: DataHandle stays 0, while
  // DataSize, the header and the thumbnail are still filled in. It comes after StoredBytes, so the
  // record itself is complete.
  TSummaryOnlyScope summary;
  auto back = Reload(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->DataHandle, 0u);
  EXPECT_EQ(back->DataSize, o.DataSize);
  EXPECT_EQ(back->Width(), 400);
  EXPECT_EQ(back->Height(), 300);
  ASSERT_GE(back->AccuIcon, 0);
  EXPECT_EQ(test::Render(back->AccuIcon), test::Render(o.AccuIcon));

  const int16_t copy = back->CopyThumbnail();
  ASSERT_GE(copy, 0);
  // The copy is a handle of its own, which the caller must delete; deleting it leaves the entry's
  // icon alone.
  EXPECT_NE(copy, back->AccuIcon);
  EXPECT_EQ(test::Render(copy), test::Render(o.AccuIcon));
  zevimg_delete(copy);
  TBitmapObj bare;
  EXPECT_EQ(bare.CopyThumbnail(), -1);
}

TEST_F(BitmapObjFile, SummaryFromObject) {
  const std::string path = test::WritePictureFile(24, 120, 90, "summary.bmp", ZEVIMG_DIB);
  TBitmapObj o(path);
  ASSERT_EQ(o.LoadPage(path, 0, false), 1);
  o.Note = "a note";
  o.Method = kMethodLzw;
  // Packing comes before the summary, because it changes DataSize to the packed size that
  // StoredSize reports. The unpacked size is still worked out from the header: 120 * 3 * 90 =
  // 32400 bytes.
  ASSERT_TRUE(o.AccuComp(true));
  auto info = MakeInfo(o, true);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Key(), "summary.bmp");
  EXPECT_EQ(info->FileName(), path);
  EXPECT_EQ(info->MethodWord(), "LZW");
  EXPECT_EQ(info->UncompressedSize(), o.ImageDataSize());
  EXPECT_EQ(info->StoredSize(), o.DataSize);
  EXPECT_EQ(info->Colours(), 0);
  EXPECT_EQ(info->Width(), 120);
  EXPECT_EQ(info->Height(), 90);
  EXPECT_TRUE(info->HasNote());
  EXPECT_TRUE(info->Working());
  EXPECT_FALSE(info->IsVideo());
  ASSERT_GE(info->Thumbnail(), 0);
  // The summary has its own thumbnail handle and does not share the entry's.
  EXPECT_NE(info->Thumbnail(), o.AccuIcon);
  EXPECT_EQ(test::PictureBits(info->Thumbnail()), 8);  // true colour is dithered to a palette
  TBitmapObj bare;
  EXPECT_EQ(MakeInfo(bare, false)->Thumbnail(), -1);  // no resource pictures without a GUI
}

// Links planted under the stable scratch names that storing and expanding
// write (thumbnail, packer input and output, payload, expanded copy) are
// replaced, never written through: the file they point at stays as it was.
TEST_F(BitmapObjFile, PlantedLinksAtScratchNamesAreNotFollowed) {
  const std::string victim = TempPath("victim.txt");
  { std::ofstream(victim) << "keep"; }
  const std::pair<const char *, unsigned> names[] = {{"ICO", 1}, {"AVs", 1}, {"AVd", 2}, {"AVs", 3}, {"AVx", 4}};
  // The int casts give the list one element type, which its deduction needs. Links are planted
  // anew for each method, since a round can leave an ordinary file in place of a link.
  for (int method : {int{kMethodLzw}, 3, 4}) {
    SCOPED_TRACE(method);
    for (const auto &[prefix, number] : names) {
      const std::string at = TempFileName(prefix, number);
      // create_symlink fails when the name exists, so leftovers go first. Removing a link takes
      // away the link itself and leaves the victim file.
      std::filesystem::remove(at);
      std::filesystem::create_symlink(victim, at);
    }
    const std::string path = test::WritePictureFile(24, 40, 30, "planted.bmp", ZEVIMG_DIB);
    TBitmapObj o(path);
    ASSERT_EQ(o.LoadPage(path, 0, false), 1);
    o.Method = static_cast<uint8_t>(method);
    ASSERT_TRUE(o.AccuComp(true));
    const auto bytes = StoredBytes(o);
    auto back = Reload(bytes);
    ASSERT_TRUE(back);
    // Expanding is part of the check because it writes scratch files of its own.
    ASSERT_TRUE(back->AccuComp(false));
    EXPECT_EQ(back->Width(), 40);
    EXPECT_EQ(std::filesystem::file_size(victim), 4u);
  }
}

TEST(FileHelpers, MemoryFilesRoundTrip) {
  // 65537 is one byte more than 64 KB, which catches a size cut to 16 bits; 0 checks that an empty
  // file still gives a real block, as a handle of 0 means failure.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65537}}) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<uint8_t>(i * 13);
    const ZevMem block = BlockWith(bytes);
    const std::string path = TempPath("memfile.bin");
    ASSERT_TRUE(WriteMemFileHandle(path, block, static_cast<int32_t>(size)));
    EXPECT_EQ(DOSFileSize(path), static_cast<int32_t>(size));
    // Starting at -1 shows that the size is really written, even when it is 0.
    int32_t got = -1;
    const ZevMem back = ReadMemFileHandle(path, got);
    ASSERT_NE(back, 0u);
    EXPECT_EQ(got, static_cast<int32_t>(size));
    EXPECT_EQ(zev_mem_size(back), size + ZEV_MEM_SLACK);
    EXPECT_EQ(BlockBytes(back, size), bytes);
    // A block shorter than the size asked for is refused.
    EXPECT_FALSE(WriteMemFileHandle(path, block, static_cast<int32_t>(size + ZEV_MEM_SLACK + 1)));
    zev_mem_free(block);
    zev_mem_free(back);
  }
  // A failed read returns 0 and leaves the caller's size as it was; a directory is refused like an
  // absent file.
  int32_t untouched = 99;
  EXPECT_EQ(ReadMemFileHandle(TempPath("absent.bin"), untouched), 0u);
  EXPECT_EQ(untouched, 99);
  EXPECT_EQ(ReadMemFileHandle(test::ObjectsEnvironment::Root().string(), untouched), 0u);
  EXPECT_FALSE(WriteMemFileHandle(TempPath("no/such/dir/x"), zev_mem_alloc(1), 1));
  EXPECT_EQ(DOSFileSize(nullptr), 0);
  EXPECT_EQ(DOSFileSize(TempPath("absent.bin")), 0);
}

TEST(FileHelpers, SupportedFiles) {
  const std::string bmp = test::WritePictureFile(8, 4, 4, "s.bmp", ZEVIMG_DIB);
  const std::string text = TempPath("s.txt");
  std::ofstream(text) << "plain text";
  // Both files hold a single "x", so they can be accepted by their extension alone, in capitals as
  // well. The plain text file has no such extension and is refused.
  const std::string avi = TempPath("clip.avi"), ole = TempPath("doc.OLE");
  std::ofstream(avi) << "x";
  std::ofstream(ole) << "x";
  EXPECT_TRUE(IsSupportedFile(bmp));
  EXPECT_FALSE(IsSupportedFile(text));
  EXPECT_TRUE(IsSupportedFile(avi));
  EXPECT_TRUE(IsSupportedFile(ole));
}

}  // namespace
}  // namespace zev

namespace zev {
namespace {

// Storing an entry takes its sound through the same steps as the sound's own
// Store: the recorded mark goes (so the entry no longer needs saving) and a
// method-4 block returns to the wave side.
TEST(BitmapObjSound, StoringTheEntryMarksItsSoundStored) {
  TBitmapObj entry;
  entry.ImageName = "with sound";
  entry.HasSound = true;
  entry.WavObj = std::make_unique<TWavObj>();
  const std::vector<uint8_t> wave(5000, 0x5A);
  ASSERT_TRUE(entry.WavObj->SetWaveBytes(wave));
  entry.WavObj->Recorded = 1;
  // Packing with method 4 moves the sound to RiffCompHandle. The assertion after it makes sure of
  // this, as otherwise the zero handle expected after Store would prove nothing.
  ASSERT_TRUE(entry.WavObj->AccuCompWav(true, 4));
  ASSERT_NE(entry.WavObj->RiffCompHandle, 0u);

  TMemStream stream;
  entry.Store(stream);
  EXPECT_FALSE(entry.WavObj->IsRecorded());
  EXPECT_EQ(entry.WavObj->RiffCompHandle, 0u);
  EXPECT_NE(entry.WavObj->RiffHandle, 0u);
}

} // namespace
} // namespace zev
