// Packing and expanding entries: the storage-format table, every method and
// depth through a real database file, the JPEG source kept as its file, the
// custom codec pass, and packing inside the cooperative thread.
#include "picture_fixture.h"

#include "zev/objects/accucomp.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/file_helpers.h"
#include "zev/objects/avi_obj.h"
#include "zev/objects/ole_obj.h"
#include "zev/objects/wav_obj.h"
#include "zev/store/rez_file.h"

#include <gdi/writer.h>
#include <taskthreads/taskthreads.h>
#include <zev/metafile/meta_obj.h>
#include <zev/support/diagnostics.h>
#include <zev/support/scratch.h>
#include <zev/support/ui_seam.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "zev/mci/test_clip.h"

namespace zev {
namespace {

// An unopened file yields an empty vector instead of an error, so a missing file shows up only
// when the result is compared with bytes known not to be empty.
std::vector<uint8_t> FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Copies DataSize bytes and not the whole block, because payload blocks are allocated with
// ZEV_MEM_SLACK extra bytes that are no part of the stored form. The copy is made while the block
// is locked, since the pointer belongs to that lock. Call it after a successful AccuComp(true),
// when DataHandle holds a payload.
std::vector<uint8_t> PayloadBytes(const TBitmapObj &o) {
  const auto *p = static_cast<const uint8_t *>(zev_mem_lock(o.DataHandle));
  std::vector<uint8_t> v(p, p + o.DataSize);
  zev_mem_unlock(o.DataHandle);
  return v;
}

// Writes and reads through one stream, so the position must go back to 0 before Load. The result
// is a separate object that knows just what the record carries, which is what makes it a fair test
// of expanding. It is null when the loaded object is not a TBitmapObj, hence the ASSERT after each
// call.
std::unique_ptr<TBitmapObj> StoreAndLoad(const TBitmapObj &o) {
  TMemStream s;
  o.Store(s);
  s.Seek(0);
  return std::unique_ptr<TBitmapObj>(dynamic_cast<TBitmapObj *>(TBitmapObj::Load(s).release()));
}

// Null when the object under the key is not a TBitmapObj. What is read depends on the mode in
// force: inside a TSummaryOnlyScope the entry comes without its payload, outside it with one.
std::unique_ptr<TBitmapObj> GetEntry(TRezFile &db, std::string_view key) {
  auto object = db.Get(key);
  return std::unique_ptr<TBitmapObj>(dynamic_cast<TBitmapObj *>(object.release()));
}

// The scripted UI stands in for the real one during each test and records the pages and message
// boxes raised by the code under test. It is a member of the fixture, so TearDown has to uninstall
// it before the fixture is destroyed; otherwise the global hook would point at a dead object.
class AccuCompTest : public ::testing::Test {
protected:
  void SetUp() override { InstallUi(&ui_); }
  void TearDown() override { InstallUi(nullptr); }

  // Imports a picture file into a new object (loaded page 0).
  std::unique_ptr<TBitmapObj> Import(const std::string &path) {
    auto o = std::make_unique<TBitmapObj>(path);
    // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function with a
    // result does not allow. A failed import is therefore reported here, but the test goes on with
    // the object.
    EXPECT_EQ(o->LoadPage(path, 0, false), 1) << path;
    return o;
  }

  ScriptedUi ui_;
};

// Each row gives method, depth and kind, then the method the entry ends up with and its format.
// {3, 4, 0, 2, kStoreTiffLzw}: method 3 on a 4-bit picture falls back to 2 and is stored as TIFF.
// StoreFormatFor is handed the method before that fallback, so it must reach the same decision by
// itself. Methods other than 2 and 3 give kStoreDib whatever the depth or kind.
TEST_F(AccuCompTest, StoreFormatTable) {
  const struct {
    uint8_t method;
    int bits;
    uint8_t kind;
    uint8_t method_after;
    int16_t format;
  } cases[] = {
      {3, 24, 0, 3, kStoreJpeg},    {3, 8, 0, 3, kStoreJpeg},   {3, 4, 0, 2, kStoreTiffLzw},
      {3, 1, 0, 2, kStoreTiffG4},   {3, 0, 2, 2, kStoreTiffLzw}, {3, 8, 4, 2, kStoreLh5},
      {3, 8, 5, 2, kStoreLh5},      {2, 1, 0, 2, kStoreTiffG4}, {2, 4, 0, 2, kStoreTiffLzw},
      {2, 8, 0, 2, kStoreGif},      {2, 24, 0, 2, kStoreLh5},   {2, 0, 0, 2, kStoreTiffLzw},
      {2, 8, 4, 2, kStoreLh5},      {2, 8, 5, 2, kStoreLh5},    {0, 24, 0, 0, kStoreDib},
      {1, 24, 0, 1, kStoreDib},     {4, 8, 0, 4, kStoreDib},    {5, 1, 0, 5, kStoreDib},
      {6, 24, 0, 6, kStoreDib},     {4, 8, 4, 4, kStoreDib},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(EffectiveMethod(c.method, c.bits, c.kind), c.method_after)
        << int(c.method) << " " << c.bits << " " << int(c.kind);
    EXPECT_EQ(StoreFormatFor(c.method, c.bits, c.kind), c.format)
        << int(c.method) << " " << c.bits << " " << int(c.kind);
  }
}

// For bitmaps the interval is one row in bytes, rounded up to a multiple of 4 and capped at 32767,
// the largest int16_t. 600 pixels at 24 bits give 1800; 33 pixels at 1 bit need 5 bytes and give
// 8; 20000 pixels at 24 bits would be 60000 and are capped. The OLE and metafile rows expect a
// fixed 1024, the OLE one even though it has a header with a width.
TEST_F(AccuCompTest, YieldIntervals) {
  const struct {
    int bits;
    int32_t width;
    uint8_t kind;
    int16_t interval;
  } cases[] = {{24, 600, TBitmapRecord::kBitmap, 1800}, {1, 33, TBitmapRecord::kBitmap, 8},
               {8, 5, TBitmapRecord::kBitmap, 8},       {24, 20000, TBitmapRecord::kBitmap, 32767},
               {8, 600, TBitmapRecord::kOle, 1024},     {0, 0, TBitmapRecord::kMetafile, 1024}};
  for (const auto &c : cases) {
    TBitmapObj o;
    o.Kind = c.kind;
    o.IsMeta = c.kind == TBitmapRecord::kMetafile;
    if (c.bits > 0) {
      // A minimal 40-byte BITMAPINFOHEADER, little-endian: its own size at offset 0, the width at
      // 4 and the bit count at 14. Two width bytes are enough for the table, as the widest case is
      // 20000 = 0x4E20, written as 0x20 and 0x4E.
      o.pBi.assign(40, 0);
      o.pBi[0] = 40;
      o.pBi[4] = static_cast<uint8_t>(c.width);
      o.pBi[5] = static_cast<uint8_t>(c.width >> 8);
      o.pBi[14] = static_cast<uint8_t>(c.bits);
    }
    o.OleWidth = static_cast<int16_t>(c.width);
    EXPECT_EQ(PackYieldInterval(o), c.interval) << c.bits << " " << c.width;
  }
}

// Every method and depth: import, pack, store in a database, reopen, get,
// expand, compare with the source picture.
TEST_F(AccuCompTest, EveryMethodAndDepthThroughTheDatabase) {
  const std::string dbPath = test::TempPath("methods.bif");
  struct Case {
    int bits;
    uint8_t method;
    std::string key;
    std::vector<uint32_t> pixels;
    int32_t storedSize = 0;
  };
  std::vector<Case> cases;
  for (int bits : {1, 4, 8, 24})
    for (uint8_t method : {0, 1, 2, 3, 4, 5, 6})
      cases.push_back({bits, method, "m" + std::to_string(method) + "b" + std::to_string(bits), {}});

  {
    // The database object lives only in this block, so it is gone before the file is opened again
    // below. The later checks then read what reached the file and not what the first object still
    // held in memory.
    auto db = TRezFile::Open(dbPath, TSafeStream::Mode::Create, TRezRecovery::Rebuild);
    ASSERT_TRUE(db);
    for (auto &c : cases) {
      SCOPED_TRACE(c.key);
      const std::string path = test::WritePictureFile(c.bits, 97, 61, c.key + ".bmp", ZEVIMG_DIB);
      auto o = Import(path);
      o->ImageName = c.key;
      o->Method = c.method;
      o->JpegFactor = 10;
      // The reference is rendered before packing, from the picture as imported. Any later
      // difference then comes from packing, storing or expanding.
      c.pixels = test::Render(o->AccuHandle);
      ASSERT_TRUE(o->AccuComp(true));
      ASSERT_NE(o->DataHandle, 0u);
      ASSERT_GT(o->DataSize, 0);
      // The JPEG rule changes the entry's method for low depths.
      EXPECT_EQ(o->Method, c.method == 3 && c.bits < 8 ? 2 : c.method);
      EXPECT_EQ(o->GreyJpeg, c.method == 3 && c.bits == 8 ? 1 : 0);
      // A bitmap's progress is measured in rows, and the picture is 61 high. Videos use another
      // unit, see VideoAndSoundRoundTrip.
      EXPECT_EQ(ProgressBase(), 61);
      c.storedSize = o->DataSize;
      ASSERT_TRUE(db->Put(*o, c.key));
    }
    ASSERT_TRUE(db->Flush());
  }

  auto db = TRezFile::Open(dbPath, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
  ASSERT_TRUE(db);
  {
    // Listing the catalog: sizes and thumbnails without payloads.
    TSummaryOnlyScope summary;
    for (const auto &c : cases) {
      SCOPED_TRACE(c.key);
      auto o = GetEntry(*db, c.key);
      ASSERT_TRUE(o);
      // In summary mode DataHandle stays 0, yet StoredSize still has to report the packed size
      // noted when the entry was written. Code that lists entries must take the size from there
      // and must not expect a payload to be present.
      EXPECT_EQ(o->DataHandle, 0u);
      EXPECT_EQ(o->StoredSize(), c.storedSize);
      EXPECT_EQ(o->Width(), 97);
      EXPECT_EQ(o->Height(), 61);
      EXPECT_GE(o->AccuIcon, 0);
      auto info = MakeInfo(*o, false);
      EXPECT_EQ(info->StoredSize(), c.storedSize);
      EXPECT_GE(info->Thumbnail(), 0);
    }
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    auto o = GetEntry(*db, c.key);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->DataSize, c.storedSize);
    EXPECT_EQ(o->BitsPerPixel(), c.bits);
    // Expanding trades one form for the other: the payload block is released and AccuHandle
    // becomes valid. That is why DataHandle must be 0 afterwards, and why the repacking further
    // down has to work from the picture.
    ASSERT_TRUE(o->AccuComp(false));
    EXPECT_TRUE(o->Ready);
    EXPECT_EQ(o->DataHandle, 0u);
    ASSERT_GE(o->AccuHandle, 0);
    EXPECT_EQ(o->DisplayWidth, 97);
    EXPECT_EQ(o->DisplayHeight, 61);
    const auto back = test::Render(o->AccuHandle);
    // This tests the entry's own method, not the one asked for. Method 3 at 1 or 4 bits was
    // changed to 2 while packing, so those entries are lossless and must match exactly; only the
    // 8-bit and 24-bit JPEG entries get a tolerance.
    if (o->Method == 3) {
      EXPECT_LT(test::MeanDifference(back, c.pixels), c.bits == 8 ? 40.0 : 12.0);
      EXPECT_EQ(test::PictureBits(o->AccuHandle), c.bits);  // a stored 8-bit JPEG comes back with a palette
    } else {
      EXPECT_EQ(back, c.pixels);
    }
    // An expanded entry packs again (a note edited later re-stores it).
    ASSERT_TRUE(o->AccuComp(true));
    auto again = StoreAndLoad(*o);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->AccuComp(false));
    const auto second = test::Render(again->AccuHandle);
    // The second generation is still compared with the first source picture, so the losses of two
    // JPEG passes together must stay within the limit used for one.
    if (o->Method == 3)
      EXPECT_LT(test::MeanDifference(second, c.pixels), c.bits == 8 ? 40.0 : 12.0);
    else
      EXPECT_EQ(second, c.pixels);
  }
  EXPECT_TRUE(ui_.Pages().empty());
}

TEST_F(AccuCompTest, PayloadFormats) {
  const struct {
    int bits;
    uint8_t method;
    int format;  // image-library format of the payload, -1 for the LH5 route
    test::Mono mono = test::Mono::WhiteBlack;
  } cases[] = {{1, 2, ZEVIMG_TIFF_G4}, {1, 2, ZEVIMG_TIFF_G4, test::Mono::BlackWhite},
               // A fax file holds black and white only: two other colours go to TIFF (LZW).
               {1, 2, ZEVIMG_TIFF_LZW, test::Mono::Coloured}, {4, 2, ZEVIMG_TIFF_LZW}, {8, 2, ZEVIMG_GIF}, {24, 2, -1},
               {24, 3, ZEVIMG_JPEG},   {8, 3, ZEVIMG_JPEG},     {4, 3, ZEVIMG_TIFF_LZW},
               {8, 4, ZEVIMG_DIB},     {24, 0, ZEVIMG_DIB},     {1, 6, ZEVIMG_DIB}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, method " + std::to_string(c.method));
    auto o = Import(test::WritePictureFile(c.bits, 40, 30, "fmt.bmp", ZEVIMG_DIB, c.mono));
    o->Method = c.method;
    const auto pixels = test::Render(o->AccuHandle);
    ASSERT_TRUE(o->AccuComp(true));
    const auto payload = PayloadBytes(*o);
    // The entry is rebuilt by hand with nothing but its header, method, size and payload.
    // Expanding method 2 must therefore find the right decoder from these alone. The coloured
    // 1-bit case depends on it: its payload is TIFF LZW although the depth by itself would suggest
    // G4.
    if (c.method == kMethodLzw) {
      TBitmapObj back;
      back.pBi = o->pBi;
      back.Method = o->Method;
      back.DataSize = o->DataSize;
      // The slack belongs to the allocation only. DataSize keeps the payload's true length, so the
      // two must not be mixed up when a block is built by hand.
      back.DataHandle = zev_mem_alloc(payload.size() + ZEV_MEM_SLACK);
      std::memcpy(zev_mem_lock(back.DataHandle), payload.data(), payload.size());
      zev_mem_unlock(back.DataHandle);
      ASSERT_TRUE(back.AccuComp(false));
      EXPECT_EQ(test::Render(back.AccuHandle), pixels);
    }
    if (c.format < 0) {
      ASSERT_GT(payload.size(), 7u);
      // An LHA header starts with a size byte and a checksum byte, then the five-character method
      // name such as "-lh5-". Hence the offset of 2, and the check above that more than 7 bytes
      // exist before five are read from there.
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(payload.data() + 2), 5).substr(0, 3), "-lh");
    } else {
      EXPECT_EQ(zevimg_identify_memory(payload.data(), payload.size(), 0), c.format);
    }
  }
  // The scratch files of packing are gone afterwards.
  EXPECT_FALSE(std::ifstream(TempFileName("AVs", 1)).good());
  EXPECT_FALSE(std::ifstream(TempFileName("AVd", 2)).good());
}

TEST_F(AccuCompTest, JpegSourceIsStoredAsItsFile) {
  const std::string jpeg = test::WritePictureFile(24, 120, 80, "photo.jpg", ZEVIMG_JPEG);
  const auto fileBytes = FileBytes(jpeg);
  // Method 2 is left out because it does not keep the file; the next test covers it. For the
  // others the source bytes are reused, so even method 3 adds no second JPEG loss and the pictures
  // can be compared for equality.
  for (uint8_t method : {0, 1, 3, 4, 5}) {
    SCOPED_TRACE(int(method));
    auto o = Import(jpeg);
    EXPECT_EQ(o->ImageType, ZEVIMG_JPEG);
    const auto pixels = test::Render(o->AccuHandle);
    o->Method = method;
    ASSERT_TRUE(o->AccuComp(true));
    // The custom pass changes the bytes after the file has been taken, so the payload cannot equal
    // the file. For that method the round trip below is the check.
    if (method != kMethodCustom) {
      EXPECT_EQ(PayloadBytes(*o), fileBytes);
    }
    TMemStream s;
    o->Store(s);
    s.Seek(0);
    auto back = std::unique_ptr<TBitmapObj>(dynamic_cast<TBitmapObj *>(TBitmapObj::Load(s).release()));
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->AccuComp(false));
    EXPECT_EQ(test::Render(back->AccuHandle), pixels);  // the same file decoded again
  }
}

// A JPEG source packed by the LH5 route (method 2 at 24 bits) is packed
// from its bitmap, so that expanding finds the packed file it expects.
TEST_F(AccuCompTest, JpegSourceWithLosslessMethodExpands) {
  const std::string jpeg = test::WritePictureFile(24, 64, 64, "lossless.jpg", ZEVIMG_JPEG);
  auto o = Import(jpeg);
  const auto pixels = test::Render(o->AccuHandle);
  o->Method = kMethodLzw;
  ASSERT_TRUE(o->AccuComp(true));
  // If the JPEG file itself had been taken as payload, the two would be equal and expanding would
  // look for an LH5 file that is not there. Packing the decoded bitmap without loss also explains
  // why the final comparison can be exact.
  EXPECT_NE(PayloadBytes(*o), FileBytes(jpeg));
  TMemStream s;
  o->Store(s);
  s.Seek(0);
  auto back = std::unique_ptr<TBitmapObj>(dynamic_cast<TBitmapObj *>(TBitmapObj::Load(s).release()));
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->AccuComp(false));
  EXPECT_EQ(test::Render(back->AccuHandle), pixels);
}

// An entry expanded from the database and stored again is packed from its
// picture, even when a file of its source name exists again.
TEST_F(AccuCompTest, ReplacedJpegSourceDoesNotTakeTheEntrysPlace) {
  const std::string jpeg = test::WritePictureFile(24, 60, 40, "replaced.jpg", ZEVIMG_JPEG);
  auto o = Import(jpeg);
  o->Method = kMethodNone;
  ASSERT_TRUE(o->AccuComp(true));
  auto loaded = StoreAndLoad(*o);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->AccuComp(false));
  // The reference is the 60 by 40 picture expanded from the record. If repacking picked up the
  // file now standing under the old name, the result would be the 10 by 10 picture and the last
  // comparison would fail.
  const auto pixels = test::Render(loaded->AccuHandle);
  test::WritePictureFile(24, 10, 10, "replaced.jpg", ZEVIMG_JPEG);  // another picture, same name
  ASSERT_TRUE(loaded->AccuComp(true));
  auto again = StoreAndLoad(*loaded);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->AccuComp(false));
  EXPECT_EQ(test::Render(again->AccuHandle), pixels);
}

TEST_F(AccuCompTest, JpegSourceGoneUsesTheRoute) {
  const std::string jpeg = test::WritePictureFile(24, 50, 40, "gone.jpg", ZEVIMG_JPEG);
  auto o = Import(jpeg);
  // The file goes after the import, when the picture is already in memory. Packing must notice
  // that the source cannot be reused and fall back to the format its method would give any other
  // bitmap, here a DIB.
  std::remove(jpeg.c_str());
  o->Method = kMethodNone;
  ASSERT_TRUE(o->AccuComp(true));
  const auto payload = PayloadBytes(*o);
  EXPECT_EQ(zevimg_identify_memory(payload.data(), payload.size(), 0), ZEVIMG_DIB);
}

TEST_F(AccuCompTest, ExpandFailures) {
  // No payload (loaded in summary mode).
  TBitmapObj empty;
  EXPECT_FALSE(empty.AccuComp(false));
  EXPECT_EQ(LastDiagnostic(), "DataHandle = 0 (decomp)");
  // A payload that is no picture: refused, the format page shown.
  TBitmapObj junk;
  junk.DataSize = 100;
  junk.DataHandle = zev_mem_alloc(100 + ZEV_MEM_SLACK);
  EXPECT_FALSE(junk.AccuComp(false));
  EXPECT_FALSE(junk.Ready);
  EXPECT_EQ(ui_.Pages().size(), 1u);
  EXPECT_NE(junk.DataHandle, 0u);  // still the stored form: may be tried again
  // With the custom pass undone first, a failure drops the block so that
  // the pass is never undone twice.
  TBitmapObj custom;
  custom.Method = kMethodCustom;
  custom.DataSize = 100;
  custom.DataHandle = zev_mem_alloc(100 + ZEV_MEM_SLACK);
  EXPECT_FALSE(custom.AccuComp(false));
  EXPECT_EQ(custom.DataHandle, 0u);
  // A damaged LH5 payload: the unpacker tells the user (its check sum no
  // longer matches) whether or not a picture can still be made of it.
  auto o = Import(test::WritePictureFile(24, 30, 30, "lh5.bmp", ZEVIMG_DIB));
  o->Method = kMethodLzw;
  ASSERT_TRUE(o->AccuComp(true));
  auto *bytes = static_cast<uint8_t *>(zev_mem_lock(o->DataHandle));
  // Only the second half is damaged, so the header at the front stays readable and unpacking gets
  // as far as its checksum. XOR with a nonzero value changes every byte it touches, whatever was
  // there.
  for (int32_t i = o->DataSize / 2; i < o->DataSize; ++i)
    bytes[i] ^= 0x5A;
  zev_mem_unlock(o->DataHandle);
  // Earlier failures in this test also raise UI records. Clearing them makes Boxes()[0] the first
  // box of this expansion.
  ui_.ClearRecords();
  o->AccuComp(false);
  ASSERT_FALSE(ui_.Boxes().empty());
  EXPECT_EQ(ui_.Boxes()[0].caption, "CRC error:");
  // Packing without a loaded picture fails.
  TBitmapObj nothing;
  EXPECT_FALSE(nothing.AccuComp(true));
}

TEST_F(AccuCompTest, OleEntryRoundTrip) {
  auto o = std::make_unique<TBitmapObj>();
  o->Kind = TBitmapRecord::kOle;
  o->IsOle = true;
  o->OleObj = TOleObj::Create(std::string(TOleObj::kImportTitle), "");
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i % 17);
  o->OleObj->AddEmbedded("image/png", data, 30, 20);
  // One object is packed three times in a row. The embedded document stays in OleObj after
  // packing, so each round can produce a fresh payload from it. Method is set anew each round
  // because packing may rewrite it: the JPEG method does not apply to OLE data and becomes
  // kMethodLzw.
  for (uint8_t method : {kMethodLzw, kMethodNone, kMethodJpegFactor}) {
    SCOPED_TRACE(int(method));
    o->Method = method;
    ASSERT_TRUE(o->AccuComp(true));
    EXPECT_EQ(o->Method, method == kMethodJpegFactor ? uint8_t{kMethodLzw} : method);
    TMemStream s;
    o->Store(s);
    s.Seek(0);
    auto back = std::unique_ptr<TBitmapObj>(dynamic_cast<TBitmapObj *>(TBitmapObj::Load(s).release()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IsOle);
    ASSERT_TRUE(back->AccuComp(false));
    ASSERT_TRUE(back->OleObj);
    ASSERT_EQ(back->OleObj->Document().objects.size(), 1u);
    EXPECT_EQ(back->OleObj->Document().objects[0].data.bytes, data);
    EXPECT_EQ(back->OleDataSize, o->OleObj->QuerySize());
  }
}

// Passed to the thread by address, so it must outlive the thread. The two flags tell different
// endings apart: finished without result means that packing failed, while not finished means that
// the thread was ended before AccuComp returned.
struct ThreadJob {
  TBitmapObj *object = nullptr;
  bool result = false;
  bool finished = false;
};

// The job's fields are filled in before EXITTHREAD, which ends the thread and hands control back
// to the EXECTHREAD caller with a value other than TASKTHREADS_EXEC_YIELDED.
void PackInThread(ThreadRecord *, uint16_t, uint16_t, uintptr_t param) {
  auto *job = reinterpret_cast<ThreadJob *>(param);
  job->result = job->object->AccuComp(true);
  job->finished = true;
  EXITTHREAD();
}

TEST_F(AccuCompTest, PackingInsideTheCooperativeThread) {
  const struct {
    int bits;
    uint8_t method;
  } cases[] = {{24, kMethodLzw}, {24, kMethodJpegFactor}, {8, kMethodLzw}, {1, kMethodLzw}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + "/" + std::to_string(c.method));
    auto o = Import(test::WritePictureFile(c.bits, 400, 300, "thread.bmp", ZEVIMG_DIB));
    o->Method = c.method;
    const auto pixels = test::Render(o->AccuHandle);
    std::vector<int32_t> progress;
    // The receiver refers to a vector local to this round, so it is removed again once the thread
    // is done; a later progress call would otherwise write into a destroyed vector.
    SetProgressReceiver([&progress](int32_t v) { progress.push_back(v); });
    ThreadJob job{o.get()};
    ThreadRecord *thread = CREATETHREAD(&PackInThread, 65504, 0, 0, reinterpret_cast<uintptr_t>(&job));
    ASSERT_NE(thread, nullptr);
    int steps = 0;
    // Nothing runs in the thread unless it is driven from here. Each EXECTHREAD resumes the packer
    // until its next yield, so steps counts the yields, and a count of 0 would mean that packing
    // blocked its caller from start to end.
    while (EXECTHREAD(thread) == TASKTHREADS_EXEC_YIELDED)
      ++steps;
    DISPOSETHREAD(&thread);
    SetProgressReceiver(nullptr);
    ASSERT_TRUE(job.finished);
    ASSERT_TRUE(job.result);
    EXPECT_GT(steps, 0) << "the packers yield while they work";
    EXPECT_FALSE(progress.empty());
    TMemStream s;
    o->Store(s);
    s.Seek(0);
    auto back = std::unique_ptr<TBitmapObj>(dynamic_cast<TBitmapObj *>(TBitmapObj::Load(s).release()));
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->AccuComp(false));
    if (c.method == kMethodLzw)
      EXPECT_EQ(test::Render(back->AccuHandle), pixels);
    else
      EXPECT_LT(test::MeanDifference(test::Render(back->AccuHandle), pixels), 12.0);
  }
}

// The compression job may end the thread while a packer is suspended at a
// yield: every block and scratch file of the packing goes with it, and the
// next packing of the same entry works.
TEST_F(AccuCompTest, ThreadEndedWhilePacking) {
  for (uint8_t method : {kMethodLzw, kMethodJpegFactor}) {
    SCOPED_TRACE(int(method));
    auto o = Import(test::WritePictureFile(24, 300, 200, "ended.bmp", ZEVIMG_DIB));
    o->Method = method;
    // Counted after the import, so the picture's own blocks are part of the baseline and only
    // blocks taken by the packing can make a difference.
    const size_t blocksBefore = zev_mem_live_blocks();
    ThreadJob job{o.get()};
    ThreadRecord *thread = CREATETHREAD(&PackInThread, 65504, 0, 0, reinterpret_cast<uintptr_t>(&job));
    ASSERT_NE(thread, nullptr);
    // Both calls must come back as yielded. That proves the packer is suspended in the middle of
    // its work when the thread is disposed of, and has not already finished.
    ASSERT_EQ(EXECTHREAD(thread), TASKTHREADS_EXEC_YIELDED);
    ASSERT_EQ(EXECTHREAD(thread), TASKTHREADS_EXEC_YIELDED);
    DISPOSETHREAD(&thread);  // unwinds the suspended packer
    EXPECT_FALSE(job.finished);
    // No half-made payload may be left on the entry: DataHandle is still 0, so the entry counts as
    // not packed and the next AccuComp(true) can start afresh.
    EXPECT_EQ(o->DataHandle, 0u);
    EXPECT_EQ(zev_mem_live_blocks(), blocksBefore);
    ASSERT_TRUE(o->AccuComp(true));
    auto back = StoreAndLoad(*o);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->AccuComp(false));
  }
}

TEST_F(AccuCompTest, CustomMethodTransformsThePayload) {
  // An 8-bit picture that does not come from a JPEG, so the custom pass works on a bitmap payload
  // here. The pass is judged by its effect: undone on expanding, it must give back the exact
  // pixels.
  auto o = Import(test::WritePictureFile(8, 20, 20, "custom.bmp", ZEVIMG_DIB));
  const auto pixels = test::Render(o->AccuHandle);
  o->Method = kMethodCustom;
  ASSERT_TRUE(o->AccuComp(true));
  TMemStream s;
  o->Store(s);
  s.Seek(0);
  auto back = std::unique_ptr<TBitmapObj>(dynamic_cast<TBitmapObj *>(TBitmapObj::Load(s).release()));
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->AccuComp(false));
  EXPECT_EQ(test::Render(back->AccuHandle), pixels);
}

}  // namespace
}  // namespace zev

namespace zev {
namespace {

std::string WriteMetafile(const std::string &name) {
  gdi::MetafileWriter w;
  w.setWindowOrg(0, 0);
  w.setWindowExt(200, 100);
  const int brush = w.createBrush(0, gdi::rgb(200, 30, 30));
  w.selectObject(brush);
  w.rectangle(10, 10, 150, 80);
  w.ellipse(20, 20, 190, 90);
  const QByteArray bytes = w.finish(gdi::PlaceableBounds{QRect(0, 0, 200, 100), 1440});
  const std::string path = test::TempPath(name);
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before the path is returned to callers that open it.
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
  return path;
}

TEST_F(AccuCompTest, MetafileEntryRoundTrip) {
  const std::string wmf = WriteMetafile("drawing.wmf");
  for (uint8_t method : {kMethodLzw, kMethodNone, kMethodJpegFactor, kMethodCustom}) {
    SCOPED_TRACE(int(method));
    TBitmapObj o(wmf);
    ASSERT_EQ(o.LoadPage(wmf, 0, false), 1);
    EXPECT_EQ(o.Kind, TBitmapRecord::kMetafile);
    EXPECT_TRUE(o.IsMeta);
    EXPECT_TRUE(o.Ready);
    EXPECT_EQ(o.ImageType, 18);
    ASSERT_TRUE(o.MetaObj);
    EXPECT_GE(o.AccuIcon, 0);
    // A metafile has no bitmap header, so its header size is 0 and its data size is that of the
    // whole file.
    EXPECT_EQ(o.HeaderSize(), 0);
    EXPECT_EQ(o.ImageDataSize(), DOSFileSize(wmf));
    o.Method = method;
    ASSERT_TRUE(o.AccuComp(true));
    EXPECT_EQ(o.Method, method == kMethodJpegFactor ? uint8_t{kMethodLzw} : method);
    auto back = StoreAndLoad(o);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IsMeta);
    // Size and extents are compared before expanding, so they must come from the stored record and
    // not from the metafile itself.
    EXPECT_EQ(back->Width(), o.Width());
    EXPECT_EQ(back->Height(), o.Height());
    EXPECT_EQ(back->ImageDataSize(), o.ImageDataSize());
    ASSERT_TRUE(back->AccuComp(false));
    ASSERT_TRUE(back->MetaObj);
    EXPECT_TRUE(back->MetaObj->HasMetafile());
    EXPECT_EQ(back->MetaObj->Width(), o.MetaObj->Width());
    // The extracted file is the metafile as it was imported.
    EXPECT_EQ(FileBytes(back->MetaObj->MetaFN()), FileBytes(wmf));
  }
}

TEST_F(AccuCompTest, VideoAndSoundRoundTrip) {
  const std::string clip = test::TempPath("clip.avi");
  ZEV_REQUIRE_SMALL_CLIP(clipBytes);
  const int32_t clipSize = static_cast<int32_t>(clipBytes.size());
  std::ofstream(clip, std::ios::binary).write(reinterpret_cast<const char *>(clipBytes.data()),
                                              static_cast<std::streamsize>(clipBytes.size()));
  std::vector<uint8_t> wave(30000);
  for (size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<uint8_t>(i % 200);
  for (uint8_t method : {kMethodLzw, kMethodNone}) {
    SCOPED_TRACE(int(method));
    TBitmapObj o(clip);
    ASSERT_EQ(o.LoadPage(clip, 0, false), 1);
    EXPECT_EQ(o.Kind, TBitmapRecord::kVideo);
    EXPECT_TRUE(o.HasVideo);
    EXPECT_EQ(o.ImageType, 16);
    // The sound is attached by hand to an object loaded as a video. HasSound is set along with
    // WavObj to mark the entry as carrying both.
    o.WavObj = std::make_unique<TWavObj>();
    ASSERT_TRUE(o.WavObj->SetWaveBytes(wave));
    o.HasSound = true;
    o.Method = method;
    ASSERT_TRUE(o.AccuComp(true));
    EXPECT_EQ(o.TotalSize(), clipSize + 30000);
    // Video progress is counted in whole KiB of the clip. The 30000 sound bytes are part of
    // TotalSize but not of this base.
    EXPECT_EQ(ProgressBase(), clipSize / 1024);
    auto back = StoreAndLoad(o);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->HasVideo);
    EXPECT_TRUE(back->HasSound);
    EXPECT_EQ(back->StoredSize(), o.StoredSize());
    ASSERT_TRUE(back->AccuComp(false));
    ASSERT_TRUE(back->AVIObj);
    EXPECT_EQ(FileBytes(back->AVIObj->ClipPath()), clipBytes);
    ASSERT_TRUE(back->WavObj);
    ASSERT_NE(back->WavObj->RiffHandle, 0u);
    const auto *p = static_cast<const uint8_t *>(zev_mem_lock(back->WavObj->RiffHandle));
    EXPECT_EQ(std::vector<uint8_t>(p, p + back->WavObj->RiffSize), wave);
    zev_mem_unlock(back->WavObj->RiffHandle);
  }
}

}  // namespace
}  // namespace zev
