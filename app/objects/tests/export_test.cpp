// Exporting entries: a picture in every format of the export list, the FAX
// route, stored JPEG bytes, metafiles by extension, video clips and OLE
// objects, what a failure leaves behind, and the permissions of new files.
#include "picture_fixture.h"

#include "zev/objects/avi_obj.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/export_entry.h"
#include "zev/objects/ole_obj.h"

#include <gdi/writer.h>
#include <zev/metafile/meta_obj.h>
#include <zev/support/scratch.h>
#include <zev/support/ui_seam.h>
#include <zevimg/zevimg.h>

#include "zev/mci/test_clip.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace zev {
namespace {

// A file that cannot be opened gives an empty vector, the same result as an empty file. Tests that
// compare exported bytes therefore assert Written() before they rely on the comparison.
std::vector<uint8_t> FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncation replaces whatever the file held before. The stream is a temporary, so it is flushed
// and closed when the statement ends, and code that opens the path next sees all the bytes.
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs an entry through its stored form in memory. The stream has to be rewound because Store
// leaves it positioned after the record. A loaded object that is not a TBitmapObj comes back as
// null, which the tests assert against before using it.
std::unique_ptr<TBitmapObj> StoreAndLoad(const TBitmapObj &o) {
  TMemStream s;
  o.Store(s);
  s.Seek(0);
  return std::unique_ptr<TBitmapObj>(dynamic_cast<TBitmapObj *>(TBitmapObj::Load(s).release()));
}

// Width and height of the picture file as the image library loads it
// (-1, -1 when it cannot).
std::pair<int32_t, int32_t> LoadedSize(const std::string &path) {
  // Handles are signed and a negative one means the load failed, so nothing has to be deleted on
  // that path.
  const int16_t handle = zevimg_load(path.c_str());
  if (handle < 0)
    return {-1, -1};
  int32_t w = 0, h = 0;
  // Only the two sizes are wanted, but the call also returns a memory block that the caller must
  // free. The image handle is separate and is deleted afterwards.
  zev_mem_free(zevimg_info(handle, &w, &h, nullptr));
  zevimg_delete(handle);
  return {w, h};
}

// Keeps just the nine permission bits and drops the file type. A missing file gives 0, which
// cannot be mistaken for the 0640 the permission test expects.
mode_t ModeOf(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Routes message boxes and error pages into a scripted UI, so the tests can read what the export
// told the user. Googletest builds a new fixture for each test, so the records start empty, and
// TearDown removes the pointer before ui_ is destroyed.
class ExportTest : public ::testing::Test {
protected:
  void SetUp() override { InstallUi(&ui_); }
  void TearDown() override { InstallUi(nullptr); }

  // Writes a 48 by 32 picture file of the given bit depth and loads its first page into a new
  // entry. EXPECT is used because ASSERT cannot appear in a function that returns a value.
  std::unique_ptr<TBitmapObj> Picture(int bits, const std::string &name) {
    const std::string path = test::WritePictureFile(bits, 48, 32, name, ZEVIMG_DIB);
    auto o = std::make_unique<TBitmapObj>(path);
    EXPECT_EQ(o->LoadPage(path, 0, false), 1);
    return o;
  }
  // Sets only the path and the file type, leaving the rest of the request at its defaults. A test
  // that needs storedCopy fills in its own request and calls ExportEntry directly.
  static TExportResult Export(TBitmapObj &o, const std::string &path, int fileType = 1) {
    TExportRequest request;
    request.path = path;
    request.fileType = fileType;
    return ExportEntry(o, request);
  }
  // Gives failure messages the recorded boxes, one per line as caption and text.
  std::string BoxTexts() const {
    std::string out;
    for (const auto &b : ui_.Boxes())
      out += b.caption + " | " + b.text + "\n";
    return out;
  }

  ScriptedUi ui_;
};

TEST_F(ExportTest, PictureInEveryFormatOfTheList) {
  struct Case {
    const char *name;
    int bits;
    int format;  // what the written file is identified as (-1: a PNG)
  } cases[] = {
      {"out.bmp", 24, ZEVIMG_DIB},    {"out.pcx", 8, ZEVIMG_PCX},     {"out.tif", 24, ZEVIMG_TIFF_LZW},
      {"out.gif", 8, ZEVIMG_GIF},     {"out.tga", 24, ZEVIMG_TARGA},  {"out.jpg", 24, ZEVIMG_JPEG},
      {"out.wmf", 24, ZEVIMG_WMF},    {"out.wpg", 8, ZEVIMG_WPG},     {"out.eps", 24, ZEVIMG_EPS},
      {"mono.fax", 1, ZEVIMG_TIFF_G4}, {"mono.dcx", 1, ZEVIMG_DCX},   {"out.png", 24, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto o = Picture(c.bits, std::string("src-") + c.name + ".bmp");
    const std::string target = test::TempPath(c.name);
    const TExportResult r = Export(*o, target);
    ASSERT_TRUE(r.Written()) << r.problem;
    EXPECT_EQ(r.caption, "File was written.");
    EXPECT_EQ(r.text, target);
    const std::vector<uint8_t> bytes = FileBytes(target);
    if (c.format < 0)
      EXPECT_EQ(zevimg_identify_memory(bytes.data(), bytes.size(), 1), ZEVIMG_PNG);
    else
      EXPECT_EQ(zevimg_identify(target.c_str()), c.format);
    // Nine of the twelve cases reach this check and must load back at the 48 by 32 that Picture
    // wrote. For the other three, being identified as the right format is enough.
    if (c.format != ZEVIMG_WMF && c.format != ZEVIMG_EPS && c.format != ZEVIMG_WPG) {
      EXPECT_EQ(LoadedSize(target), (std::pair<int32_t, int32_t>{48, 32}));
    }
  }
}

TEST_F(ExportTest, FaxTypeMakesAColourPictureBlackAndWhite) {
  struct Case {
    const char *name;
    int fileType;
    int bits;
    // True when the result text carries the second line about faxing. The 24-bit and 8-bit rows
    // get it because they were reduced to one bit; the one-bit row does not, even though it also
    // asks for the FAX type.
    bool faxLine;
    int format;
  } cases[] = {
      {"colour.dcx", kFaxFileType, 24, true, ZEVIMG_DCX},
      {"colour.fax", 1, 24, true, ZEVIMG_TIFF_G4},     // the extension asks for FAX
      {"colour.tif", kFaxFileType, 8, true, ZEVIMG_TIFF_G4},  // the FAX type with another name
      {"mono.dcx", kFaxFileType, 1, false, ZEVIMG_DCX},      // already black and white
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto o = Picture(c.bits, std::string("fax-") + c.name + ".bmp");
    const std::string target = test::TempPath(c.name);
    const TExportResult r = Export(*o, target, c.fileType);
    ASSERT_TRUE(r.Written()) << r.problem << BoxTexts();
    EXPECT_EQ(r.caption, "File was written.");
    EXPECT_EQ(r.text, c.faxLine ? target + "\r\n(and is ready to FAX)" : target);
    EXPECT_EQ(zevimg_identify(target.c_str()), c.format);
    // Reloading the file proves the reduction took place in the written data, since the format
    // alone does not show the bit depth.
    const int16_t back = zevimg_load(target.c_str());
    ASSERT_GE(back, 0);
    EXPECT_EQ(test::PictureBits(back), 1);
    zevimg_delete(back);
    // The displayed picture itself is left as it was.
    EXPECT_EQ(test::PictureBits(o->AccuHandle), c.bits);
  }
  // Checked after the loop, so that the last export is covered as well as the earlier ones.
  EXPECT_FALSE(std::filesystem::exists(ScratchPath("ZevExp.~mp")));
}

TEST_F(ExportTest, StoredJpegBytesAreWrittenUnchanged) {
  const std::string jpeg = test::WritePictureFile(24, 64, 40, "stored.jpg", ZEVIMG_JPEG);
  auto o = std::make_unique<TBitmapObj>(jpeg);
  ASSERT_EQ(o->LoadPage(jpeg, 0, false), 1);
  o->Method = kMethodJpegFactor;
  ASSERT_TRUE(o->AccuComp(true));
  o->ClearChangeMarks();
  auto stored = StoreAndLoad(*o);
  ASSERT_TRUE(stored);

  // Read with its payload: the bytes are written without expanding.
  const std::string direct = test::TempPath("direct.JPG");
  // The upper-case extension also shows that the JPEG route is chosen without regard to case.
  TExportResult r = Export(*stored, direct);
  ASSERT_TRUE(r.Written()) << r.problem;
  EXPECT_EQ(r.route, TExportRoute::kStoredJpeg);
  EXPECT_EQ(FileBytes(direct), FileBytes(jpeg));

  // Expanded (displayed): the stored record is read again for its bytes.
  ASSERT_TRUE(stored->AccuComp(false));
  TExportRequest request;
  request.path = test::TempPath("again.jpeg");
  // Each call builds a fresh entry that still has its packed payload. The lambda holds o by
  // reference, which is valid because o outlives the ExportEntry call.
  request.storedCopy = [&o] { return StoreAndLoad(*o); };
  r = ExportEntry(*stored, request);
  ASSERT_TRUE(r.Written()) << r.problem;
  EXPECT_EQ(r.route, TExportRoute::kStoredJpeg);
  EXPECT_EQ(FileBytes(request.path), FileBytes(jpeg));

  // Another name, or an entry not stored by JPEG, is encoded from the picture.
  r = Export(*stored, test::TempPath("recoded.png"));
  EXPECT_EQ(r.route, TExportRoute::kPicture);
  // Changing Method alone is enough to leave the stored route: the name still ends in .jpg, yet
  // the picture is encoded anew and the bytes differ from the source file.
  stored->Method = kMethodLzw;
  r = Export(*stored, test::TempPath("recoded.jpg"));
  EXPECT_EQ(r.route, TExportRoute::kPicture);
  EXPECT_NE(FileBytes(test::TempPath("recoded.jpg")), FileBytes(jpeg));
}

TEST_F(ExportTest, FailureWritesNothingAndKeepsAnOldFile) {
  auto o = Picture(24, "fail.bmp");
  const std::string old = test::TempPath("old.nope");
  WriteBytes(old, {1, 2, 3});
  // Three ways to fail: a directory that does not exist, an extension that names no format, and
  // the missing directory again by way of the FAX type.
  struct Case {
    std::string path;
    int fileType;
  } cases[] = {{test::TempPath("no-dir/x.bmp"), 1}, {old, 1}, {test::TempPath("no-dir/x.dcx"), kFaxFileType}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // Without this, a page recorded for an earlier case would satisfy the Pages() check of a later
    // one.
    ui_.ClearRecords();
    const TExportResult r = Export(*o, c.path, c.fileType);
    EXPECT_EQ(r.status, TExportStatus::kCannotWrite);
    EXPECT_TRUE(r.told);
    EXPECT_FALSE(r.problem.empty());
    EXPECT_FALSE(ui_.Pages().empty());  // a System Error page said why
  }
  // A failed export must not create the missing directory, and the three bytes already in old.nope
  // must survive the attempt to write over them.
  EXPECT_FALSE(std::filesystem::exists(test::TempPath("no-dir")));
  EXPECT_EQ(FileBytes(old), (std::vector<uint8_t>{1, 2, 3}));
  // A stored entry whose payload cannot be expanded.
  TBitmapObj damaged;
  damaged.IsNew = false;
  damaged.Method = kMethodNone;
  damaged.pBi = std::vector<uint8_t>(40, 0);
  damaged.DataSize = 10;
  // DataSize counts the payload only; the slack is extra room that the allocation needs on top of
  // it.
  damaged.DataHandle = zev_mem_alloc(10 + ZEV_MEM_SLACK);
  const TExportResult r = Export(damaged, test::TempPath("damaged.bmp"));
  EXPECT_EQ(r.status, TExportStatus::kCannotExpand);
  // Unlike the write failures above, this one has not been shown to the user yet; told is what
  // lets a caller distinguish the two.
  EXPECT_FALSE(r.told);
  EXPECT_FALSE(std::filesystem::exists(test::TempPath("damaged.bmp")));
}

// A payload whose unpacked bytes fail its CRC check (here: the recorded CRC
// changed) is never exported, neither when the export expands it nor after
// it was expanded for showing; a sound one still is.
TEST_F(ExportTest, PayloadFailingItsCrcIsNeverExported) {
  auto o = Picture(24, "crc.bmp");
  o->Method = kMethodLzw;
  ASSERT_TRUE(o->AccuComp(true));
  auto stored = StoreAndLoad(*o);
  ASSERT_TRUE(stored);
  {
    auto *p = static_cast<uint8_t *>(zev_mem_lock(stored->DataHandle));
    // The CRC position shifts with the value of byte 21, so the bound is checked before anything
    // is written. If that byte were 8, the line below would change byte 30 and the payload would
    // need more than 32 bytes.
    ASSERT_TRUE(p && stored->DataSize > 24 + p[21]);
    p[22 + p[21]] ^= 0x5A;  // the CRC the packed member records
    zev_mem_unlock(stored->DataHandle);
  }
  // Copied before the first export expands stored, so both entries start out packed and carry the
  // same altered CRC.
  auto shown = StoreAndLoad(*stored);
  ASSERT_TRUE(shown);
  const std::string target = test::TempPath("crc-out.bmp");
  TExportResult r = Export(*stored, target);
  EXPECT_EQ(r.status, TExportStatus::kCannotExpand);
  EXPECT_NE(r.problem.find("CRC"), std::string::npos) << r.problem;
  EXPECT_FALSE(std::filesystem::exists(target));
  // Expanded for showing first (the picture is there to see), then exported.
  ASSERT_TRUE(shown->AccuComp(false));
  // Expanding for display succeeds despite the bad CRC, so this flag is what carries the damage
  // forward to the later export.
  EXPECT_TRUE(shown->PayloadDamaged);
  r = Export(*shown, target);
  EXPECT_EQ(r.status, TExportStatus::kCannotExpand);
  EXPECT_FALSE(std::filesystem::exists(target));
  // The same picture undamaged exports.
  auto sound = StoreAndLoad(*o);
  ASSERT_TRUE(sound);
  r = Export(*sound, target);
  // The target is the same path as in the two refusals, which shows that they came from the
  // payload and not from the destination.
  EXPECT_TRUE(r.Written()) << r.problem;
  EXPECT_FALSE(sound->PayloadDamaged);
}

// Writes a metafile whose left half is filled with one blue and whose right half is left
// unpainted, so a rendering can be checked on both sides. Returns the path of the file.
std::string WriteMetafile(const std::string &name, QRect box) {
  gdi::MetafileWriter w;
  w.setWindowOrg(0, 0);
  w.setWindowExt(box.width(), box.height());
  const int brush = w.createBrush(0, gdi::rgb(20, 30, 200));
  w.selectObject(brush);
  w.rectangle(0, 0, box.width() / 2, box.height());
  const QByteArray bytes = w.finish(gdi::PlaceableBounds{box, 1440});
  const std::string path = test::TempPath(name);
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
  return path;
}

TEST_F(ExportTest, MetafileByExtension) {
  const std::string wmf = WriteMetafile("drawing.wmf", QRect(0, 0, 120, 60));
  TBitmapObj o(wmf);
  ASSERT_EQ(o.LoadPage(wmf, 0, false), 1);
  o.Method = kMethodLzw;
  ASSERT_TRUE(o.AccuComp(true));
  auto stored = StoreAndLoad(o);  // expanded by the export itself
  ASSERT_TRUE(stored);

  const std::string asWmf = test::TempPath("back.WMF");
  TExportResult r = Export(*stored, asWmf);
  ASSERT_TRUE(r.Written()) << r.problem;
  EXPECT_EQ(r.caption, "MetaFile was saved as:");
  EXPECT_EQ(FileBytes(asWmf), FileBytes(wmf));

  // A picture format: rendered at the drawing's own size.
  for (const char *name : {"drawing.png", "drawing.bmp", "drawing.tif"}) {
    SCOPED_TRACE(name);
    const std::string target = test::TempPath(name);
    r = Export(*stored, target);
    ASSERT_TRUE(r.Written()) << r.problem;
    EXPECT_EQ(r.route, TExportRoute::kRenderedMeta);
    EXPECT_EQ(LoadedSize(target), (std::pair<int32_t, int32_t>{120, 60}));
    const int16_t back = zevimg_load(target.c_str());
    ASSERT_GE(back, 0);
    const std::vector<uint32_t> px = test::Render(back);
    // Row 30 is multiplied by the width of 120 and the column added: 3620 here, 3700 below. Column
    // 20 lies in the painted half, which ends at 60, and column 100 beyond it. The mask drops the
    // top byte, and 20, 30, 200 in hex are 14, 1E, C8.
    EXPECT_EQ(px[30 * 120 + 20] & 0xFFFFFF, 0x141EC8u);  // the blue left half
    EXPECT_EQ(px[30 * 120 + 100] & 0xFFFFFF, 0xFFFFFFu);  // white behind it
    zevimg_delete(back);
  }

  // Other vector formats need the filter kit: its missing library is named.
  struct Filter {
    const char *name, *library;
  } filters[] = {{"drawing.wpg", "HSIOWPV.DLL"}, {"drawing.drw", "HSIOMGX.DLL"}, {"drawing.cgm", "HSIOCGM.DLL"}};
  for (const Filter &f : filters) {
    SCOPED_TRACE(f.name);
    // The loop expects exactly one box for each format, so the box of the previous format has to
    // go first.
    ui_.ClearRecords();
    r = Export(*stored, test::TempPath(f.name));
    EXPECT_EQ(r.status, TExportStatus::kNoFilter);
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_EQ(ui_.Boxes()[0].text, "Contact Tech Support for more info");
    EXPECT_EQ(ui_.Boxes()[0].caption, std::string(f.library) + " required to perform this operation");
    EXPECT_FALSE(std::filesystem::exists(test::TempPath(f.name)));
  }
}

TEST_F(ExportTest, VideoClipAsItsAviFile) {
  const std::string clip = test::TempPath("movie.avi");
  // The macro supplies the clip under the name bytes, which is both written as the source file and
  // compared with the export at the end.
  ZEV_REQUIRE_SMALL_CLIP(bytes);
  WriteBytes(clip, bytes);
  TBitmapObj o(clip);
  ASSERT_EQ(o.LoadPage(clip, 0, false), 1);
  o.Method = kMethodLzw;
  ASSERT_TRUE(o.AccuComp(true));
  auto stored = StoreAndLoad(o);
  ASSERT_TRUE(stored);
  const std::string target = test::TempPath("copy.avi");
  const TExportResult r = Export(*stored, target);
  ASSERT_TRUE(r.Written()) << r.problem << BoxTexts();
  EXPECT_EQ(r.caption, "AVI file was written.");
  EXPECT_EQ(r.text, target);
  // The clip was packed, stored, loaded and expanded on the way, and must still match byte for
  // byte.
  EXPECT_EQ(FileBytes(target), bytes);
}

TEST_F(ExportTest, OleObjectAsAnOleDocument) {
  TBitmapObj o;
  o.Kind = TBitmapRecord::kOle;
  o.IsOle = true;
  o.OleObj = TOleObj::Create(std::string(TOleObj::kImportTitle), "");
  const std::vector<uint8_t> data(3000, 0x5A);
  o.OleObj->AddEmbedded("image/png", data, 40, 30);
  // Noted before the export so that the last check can tell whether writing the document moved the
  // object to another file.
  const std::string before = o.OleObj->FileName();
  const TExportResult r = Export(o, test::TempPath("object.dat"));
  ASSERT_TRUE(r.Written()) << r.problem;
  // The requested .dat extension is replaced by .ole, so the file has to be looked up through
  // r.path and not through the requested name.
  EXPECT_EQ(r.path, test::TempPath("object.ole"));
  EXPECT_EQ(r.caption, "OLE file was written.");
  EXPECT_EQ(r.text, r.path);
  EXPECT_FALSE(std::filesystem::exists(test::TempPath("object.dat")));
  TOleDocumentFile doc;
  ASSERT_EQ(TOleDocumentFile::Read(FileBytes(r.path), doc), TOleDocumentFile::ReadResult::Ok);
  ASSERT_EQ(doc.objects.size(), 1u);
  EXPECT_EQ(doc.objects[0].data.bytes, data);
  EXPECT_EQ(o.OleObj->FileName(), before);  // the object keeps its own file
}

TEST_F(ExportTest, NewFilesGetWhatTheUmaskAllows) {
  // With this mask a file created with 0666 ends up as 0640: the group loses write and others lose
  // everything. The old mask is kept because umask applies to the whole process.
  const mode_t old = ::umask(027);
  auto picture = Picture(24, "mode.bmp");
  const std::string wmf = WriteMetafile("mode.wmf", QRect(0, 0, 40, 20));
  TBitmapObj meta(wmf);
  ASSERT_EQ(meta.LoadPage(wmf, 0, false), 1);
  const std::string clip = test::TempPath("mode.avi");
  ZEV_REQUIRE_SMALL_CLIP(clipBytes);
  WriteBytes(clip, clipBytes);
  ::chmod(clip.c_str(), 0600);
  TBitmapObj video(clip);
  ASSERT_EQ(video.LoadPage(clip, 0, false), 1);
  TBitmapObj ole;
  ole.Kind = TBitmapRecord::kOle;
  ole.IsOle = true;
  ole.OleObj = TOleObj::Create(std::string(TOleObj::kImportTitle), "");
  ole.OleObj->AddEmbedded("text/plain", {1, 2, 3}, 10, 10);
  const std::string jpeg = test::WritePictureFile(24, 30, 20, "mode.jpg", ZEVIMG_JPEG);
  TBitmapObj jpegSource(jpeg);
  ASSERT_EQ(jpegSource.LoadPage(jpeg, 0, false), 1);
  jpegSource.Method = kMethodJpegFactor;
  ASSERT_TRUE(jpegSource.AccuComp(true));
  auto storedJpeg = StoreAndLoad(jpegSource);
  ASSERT_TRUE(storedJpeg);
  struct Case {
    // Borrowed pointers; the entries are locals of the test and outlive the loop.
    TBitmapObj *entry;
    const char *name;
    int fileType;
  } cases[] = {{picture.get(), "m.png", 1}, {picture.get(), "m.dcx", kFaxFileType}, {&meta, "m.wmf", 1},
               {&meta, "m.bmp", 1},         {&video, "m.avi", 1},                    {&ole, "m.ole", 1},
               {storedJpeg.get(), "m.jpg", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = test::TempPath(c.name);
    const TExportResult r = Export(*c.entry, target, c.fileType);
    ASSERT_TRUE(r.Written());
    // The source clip was set to 0600, so 0640 on m.avi also shows that the mode is not copied
    // from the original.
    EXPECT_EQ(ModeOf(target), 0640u);
    // Confirms that this case really took the byte-copying route; otherwise its mode would only
    // repeat what the encoded pictures already show.
    if (c.entry == storedJpeg.get()) {
      EXPECT_EQ(r.route, TExportRoute::kStoredJpeg);
    }
  }
  ::umask(old);
}

}  // namespace
}  // namespace zev
