// SaveAs: plain and placeable files written back byte for byte, the header
// changed by SetExtent, writing over the file in use, and refusals.
#include <zev/metafile/meta_obj.h>

#include <zev/support/diagnostics.h>

#include "test_util.h"

#include <filesystem>

namespace zev {
namespace {

using metatest::bounds;
using metatest::halvesMetafile;
using metatest::lastTrailEntry;

// Opens generated metafiles, saves them with SaveAs and compares the written bytes with the input
// or opens the result again. SetExtent comes between opening and saving: it changes only the
// placeable header held in memory, and the new box reaches a file when SaveAs writes it. Refused
// saves are checked through the trail entry and through what is left in the private folder.
class SaveAsTest : public metatest::MetaFixture {};

TEST_F(SaveAsTest, WritesTheFileBackByteForByte) {
  struct Case {
    const char *name;
    QByteArray bytes;
  };
  QByteArray wrongChecksum = halvesMetafile(bounds(10, 10, 1440, 720, 1440));
  // Byte 20 is the low half of the checksum, and XOR with a nonzero value is sure to change it.
  // Opening must accept the mismatch, and saving must not correct it.
  wrongChecksum[20] = char(wrongChecksum[20] ^ 0x5A);
  QByteArray oldVersion;
  {
    gdi::MetafileWriter w;
    w.setHeaderType(2);
    w.setHeaderVersion(0x0100);
    metatest::drawHalves(w);
    oldVersion = w.finish();
  }
  const Case cases[] = {
      {"plain", halvesMetafile()},
      {"plain, disk type, old version", oldVersion},
      {"placeable from the origin", halvesMetafile(bounds(0, 0, 1000, 500, 1440))},
      {"placeable elsewhere", halvesMetafile(bounds(-20, 30, 600, 900, 2540))},
      // The header is written as held, checksum included.
      {"placeable, checksum not matching", wrongChecksum},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMetaObj object;
    ASSERT_TRUE(object.OpenMeta(write("in.wmf", c.bytes)));
    const std::string out = path("out.wmf");
    ASSERT_TRUE(object.SaveAs(out)) << LastDiagnostic();
    // Comparing whole files also catches a header rebuilt from parsed values, which could lose the
    // odd type, version or checksum.
    EXPECT_EQ(read(out), c.bytes);
  }
}

TEST_F(SaveAsTest, PlaceableFileLosesOnlyWhatFollowsItsMetafile) {
  const QByteArray bytes = halvesMetafile(bounds(0, 0, 40, 30, 96));
  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(write("tail.wmf", bytes + QByteArray(77, '\x55'))));
  ASSERT_TRUE(object.SaveAs(path("out.wmf")));
  // The 77 extra bytes lie beyond the size given in the metafile header, so they are not written.
  EXPECT_EQ(read(path("out.wmf")), bytes);
}

TEST_F(SaveAsTest, SetExtentChangesTheBoxAndItsChecksum) {
  const QByteArray bytes = halvesMetafile(bounds(10, 10, 1440, 720, 1440));
  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(write("in.wmf", bytes)));
  ASSERT_EQ(object.Width(), 96);
  // The new pixel size is turned back into header units with units per inch / dpi: 192 * 1440 / 96
  // = 2880 and 100 * 1440 / 96 = 1500.
  object.SetExtent(QSize(192, 100));
  // The object keeps its size; the header holds the new box.
  EXPECT_EQ(object.Width(), 96);
  EXPECT_EQ(object.APMHeader().right, 2880);
  EXPECT_EQ(object.APMHeader().bottom, 1500);
  ASSERT_TRUE(object.SaveAs(path("out.wmf")));

  const QByteArray written = read(path("out.wmf"));
  ASSERT_EQ(written.size(), bytes.size());
  EXPECT_EQ(written.mid(22), bytes.mid(22));  // the metafile proper is unchanged
  // The first 10 bytes hold the key, the handle and the left and top edges; right and bottom take
  // bytes 10 to 13. The 6 bytes after them are the units per inch and a reserved field. Together
  // with the check below, this leaves only the box's far corner and the checksum free to change.
  EXPECT_EQ(written.left(10), bytes.left(10));
  EXPECT_EQ(written.mid(14, 6), bytes.mid(14, 6));
  // The checksum is the XOR of the ten 16-bit words before it, so it has to be worked out again
  // whenever the box changes.
  uint16_t x = 0;
  for (int i = 0; i < 20; i += 2)
    x ^= uint16_t(uint8_t(written[i]) | (uint8_t(written[i + 1]) << 8));
  EXPECT_EQ(uint8_t(written[20]) | (uint8_t(written[21]) << 8), x);

  TMetaObj reopened;
  ASSERT_TRUE(reopened.OpenMeta(path("out.wmf")));
  // The box does not start at the origin, so reopening scales it back: 2880 * 96 / 1440 = 192.
  EXPECT_EQ(reopened.Width(), 192);
  EXPECT_EQ(reopened.Height(), 100);
  EXPECT_TRUE(reopened.Metafile()->checksumValid());
}

TEST_F(SaveAsTest, SetExtentLeavesAPlainFileAlone) {
  const QByteArray bytes = halvesMetafile();
  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(write("in.wmf", bytes)));
  // A plain file has no placeable header to hold a box, so the call must change neither the size
  // nor the saved bytes.
  object.SetExtent(QSize(10, 10));
  EXPECT_EQ(object.Width(), 256);
  ASSERT_TRUE(object.SaveAs(path("out.wmf")));
  EXPECT_EQ(read(path("out.wmf")), bytes);
}

TEST_F(SaveAsTest, WritesOverTheFileInUse) {
  const QByteArray bytes = halvesMetafile(bounds(0, 0, 50, 60, 96));
  const std::string file = write("self.wmf", bytes);
  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(file));
  object.SetExtent(QSize(70, 80));
  // Source and target are the same path, so the picture must not depend on reading the file again
  // once it has been opened for writing.
  ASSERT_TRUE(object.SaveAs(file));
  TMetaObj reopened;
  ASSERT_TRUE(reopened.OpenMeta(file));
  EXPECT_EQ(reopened.Width(), 70);
  EXPECT_EQ(reopened.Height(), 80);
  EXPECT_EQ(read(file).mid(22), bytes.mid(22));
}

TEST_F(SaveAsTest, RefusalsLeaveNoFileAndRecordTheStep) {
  TMetaObj empty;
  // With no metafile loaded the save must stop before the target is created.
  EXPECT_FALSE(empty.SaveAs(path("none.wmf")));
  EXPECT_EQ(lastTrailEntry(), "SaveAs GetMetaFileBits(MetaHandle): hMetaData = 0");
  EXPECT_FALSE(std::filesystem::exists(path("none.wmf")));

  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(write("in.wmf", halvesMetafile())));
  const std::string missingDir = path("no/such/folder/out.wmf");
  EXPECT_FALSE(object.SaveAs(missingDir));
  EXPECT_EQ(lastTrailEntry(), "SaveAs (OpenFile): " + missingDir);
  // An empty name is refused like a bad path.
  EXPECT_FALSE(object.SaveAs(""));
  std::filesystem::create_directory(path("folder.wmf"));
  EXPECT_FALSE(object.SaveAs(path("folder.wmf")));
  EXPECT_TRUE(std::filesystem::is_directory(path("folder.wmf")));
  // Nothing but the input and the folder is left behind.
  int entries = 0;
  // Counting what is in the folder also finds a leftover temporary file under an unexpected name;
  // in.wmf and folder.wmf make two.
  for (const auto &e : std::filesystem::directory_iterator(path("")))
    ++entries, (void)e;
  EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace zev
