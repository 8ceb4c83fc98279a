// Opening metafile files: the size rules of plain and placeable files, the
// headers kept, and every way a file is refused with what is recorded.
#include <zev/metafile/meta_obj.h>

#include <zev/support/diagnostics.h>

#include "test_util.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace zev {
namespace {

using metatest::bounds;
using metatest::halvesMetafile;
using metatest::lastTrailEntry;

// Writes small generated or deliberately damaged metafiles into the fixture's private folder,
// opens them with TMetaObj::OpenMeta and checks the state the object is left in. A successful open
// is judged by its size, headers, units per inch and data size. A refused one is judged by the
// last trail entry, which names the failing step, and by LastDiagnostic, which holds the message.
// The display resolution is shared state: the fixture sets 96 x 96 before a test and resets it
// afterwards, and a test needing another value sets it before creating its object.
class OpenMetaTest : public metatest::MetaFixture {};

TEST_F(OpenMetaTest, NewObjectTakesTheDisplaysVerticalResolution) {
  // The two values differ so that 150 can only have come from the vertical one.
  SetDisplayResolution(QSize(100, 150));
  TMetaObj object;
  EXPECT_EQ(object.UnitsPerInch(), 150);
  EXPECT_FALSE(object.HasMetafile());
  EXPECT_EQ(object.MetaFN(), "");
  EXPECT_EQ(object.Width(), 0);
  EXPECT_EQ(object.Height(), 0);
  EXPECT_EQ(object.DataSize(), 0);
  EXPECT_FALSE(object.IsPlaceable());
  EXPECT_FALSE(object.IsScratch());
  EXPECT_EQ(object.MetaHeader().size, 0u);
}

TEST_F(OpenMetaTest, PlainFileGetsTheFixedExtentAndItsOwnHeader) {
  const QByteArray bytes = halvesMetafile();
  const std::string file = write("plain.wmf", bytes);
  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(file));
  EXPECT_TRUE(object.HasMetafile());
  EXPECT_FALSE(object.IsPlaceable());
  EXPECT_EQ(object.MetaFN(), file);
  // A plain file carries no bounding box, so 256 x 256 is expected although the picture sets
  // itself a 100 x 100 window.
  EXPECT_EQ(object.Width(), 256);
  EXPECT_EQ(object.Height(), 256);
  EXPECT_EQ(object.DataSize(), bytes.size());
  // The header counts its size in 16-bit words; with no placeable header in front, twice that
  // number is the whole file.
  EXPECT_EQ(object.MetaHeader().size * 2, uint32_t(bytes.size()));
  EXPECT_EQ(object.MetaHeader().version, 0x0300);
  // A plain file leaves the units per inch and screen resolution alone.
  EXPECT_EQ(object.UnitsPerInch(), 96);
  EXPECT_EQ(object.ScreenDpi(), QSize(0, 0));
}

TEST_F(OpenMetaTest, PlaceableSizeRules) {
  struct Case {
    int left, top, right, bottom, upi;
    QSize dpi, expected;
  };
  // A box starting at (0, 0) is taken as it is, whatever the units. Otherwise the right and bottom
  // edges, not the box's width and height, are scaled by display dpi / units per inch: 1440 * 96 /
  // 1440 = 96 and 720 * 96 / 1440 = 48, where the width 1430 would give only 95. A top of 5 alone
  // is enough to cause scaling, and each axis uses its own dpi (120 and 36). With 0 units per inch
  // there is nothing to divide by, and the edges are kept.
  const Case cases[] = {
      {0, 0, 1000, 500, 1440, {96, 96}, {1000, 500}},
      {0, 0, 1000, 500, 96, {120, 72}, {1000, 500}},
      {10, 10, 1440, 720, 1440, {96, 96}, {96, 48}},
      {0, 5, 1440, 720, 1440, {120, 72}, {120, 36}},
      {10, 10, 300, 200, 0, {96, 96}, {300, 200}},
  };
  for (const Case &c : cases) {
    SetDisplayResolution(c.dpi);
    const QByteArray bytes = halvesMetafile(bounds(c.left, c.top, c.right, c.bottom, c.upi));
    const std::string file = write("placeable.wmf", bytes);
    TMetaObj object;
    ASSERT_TRUE(object.OpenMeta(file)) << LastDiagnostic();
    EXPECT_TRUE(object.IsPlaceable());
    EXPECT_EQ(QSize(object.Width(), object.Height()), c.expected) << c.left << "," << c.top << " upi " << c.upi;
    EXPECT_EQ(object.UnitsPerInch(), c.upi);
    EXPECT_EQ(object.ScreenDpi(), c.dpi);
    EXPECT_EQ(object.DataSize(), bytes.size());
    EXPECT_EQ(object.APMHeader().right, c.right);
    EXPECT_EQ(object.APMHeader().bottom, c.bottom);
    // The 22 bytes are the placeable header, which the metafile header's own word count leaves
    // out.
    EXPECT_EQ(object.MetaHeader().size * 2 + 22, uint32_t(bytes.size()));
  }
}

TEST_F(OpenMetaTest, TrailingBytesAfterThePlaceableMetafileCountInTheDataSize) {
  QByteArray bytes = halvesMetafile(bounds(0, 0, 40, 30, 96));
  bytes.append(100, 'x');
  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(write("tail.wmf", bytes)));
  EXPECT_EQ(object.DataSize(), bytes.size());
  // The whole file is smaller than 1024 bytes, and the division drops the remainder.
  EXPECT_EQ(object.DataSizeKiB(), 0);
}

// One damaged input with the trail location and the start of the message it must produce. The
// bytes come from a function so that each row can build its own damaged copy of the good file.
struct Refusal {
  const char *name;
  std::function<QByteArray()> bytes;  // null: the path is not a file
  const char *location;
  const char *lastDiagnostic;  // "" for the path
};

TEST_F(OpenMetaTest, RefusedFilesRecordTheStepThatFailed) {
  const QByteArray placeable = halvesMetafile(bounds(0, 0, 100, 100, 96));
  // The rows follow the order in which a file is read: opening, the 22-byte placeable header, the
  // 18-byte metafile header, the body, then turning the bytes into a metafile. Each input is good
  // enough to pass the earlier steps, so a changed location means that a step was moved or now
  // checks something else.
  const Refusal refusals[] = {
      {"missing", nullptr, "OpenMeta (OpenFile failed)", ""},
      {"short", [] { return QByteArray(21, '\1'); }, "OpenMeta (_lRead APMHeader)", "IOBytes <> SizeOf(APMHeader)"},
      {"header cut", [&] { return placeable.left(22 + 17); }, "OpenMeta (_lRead MetaHeader)",
       "IOBytes <> SizeOf(MetaHeader)"},
      {"body cut", [&] { return placeable.left(placeable.size() - 2); }, "OpenMeta (_lRead pMetaData)",
       "(MetaHeader.mtSize*2)"},
      {"size beyond the file",
       [&] {
         QByteArray b = placeable;
         // Offset 6 of the metafile header is its size in words. Doubling this value does not fit
         // in 32 bits, so the size check must not wrap round to a small number.
         metatest::putLe32(b, 22 + 6, 0xFFFFFFFFu);
         return b;
       },
       "OpenMeta (_lRead pMetaData)", "(MetaHeader.mtSize*2)"},
      {"records damaged",
       [&] {
         QByteArray b = placeable;
         metatest::putLe32(b, 22 + 18, 1);  // first record shorter than its own prefix
         return b;
       },
       "OpenMeta: SetMetaFileBits(hMetaData)", "MetaHandle = 0"},
      {"placeable inside placeable",
       [&] {
         QByteArray b = placeable.left(22);
         b += placeable;
         // The inner placeable header now stands where a metafile header is expected. Writing the
         // count of the remaining words at its offset 6 lets the size check pass, so the refusal
         // comes from the later step.
         metatest::putLe32(b, 22 + 6, uint32_t(placeable.size() / 2));
         return b;
       },
       "OpenMeta: SetMetaFileBits(hMetaData)", "MetaHandle = 0"},
      {"plain not a metafile", [] { return QByteArray(100, 'z'); }, "OpenMeta GetMetaFile(MetaFN)", ""},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    // The missing row writes nothing, so its path does not exist.
    const std::string file = r.bytes ? write("refused.wmf", r.bytes()) : path("no such file.wmf");
    TMetaObj object;
    EXPECT_FALSE(object.OpenMeta(file));
    EXPECT_FALSE(object.HasMetafile());
    // The name is taken over even when the open fails.
    EXPECT_EQ(object.MetaFN(), file);
    const std::string message = *r.lastDiagnostic ? std::string(r.lastDiagnostic) : file;
    // Comparing two characters more than the location includes the ": " separator, so a longer
    // location with the same beginning does not match.
    EXPECT_EQ(lastTrailEntry().substr(0, std::string(r.location).size() + 2), std::string(r.location) + ": ");
    // Only the beginning is compared, because a message can go on with details such as the
    // expected size.
    EXPECT_EQ(LastDiagnostic().substr(0, message.size()), message);
    std::filesystem::remove(file);
  }
}

TEST_F(OpenMetaTest, ShortPlaceableFileReportsTheExpectedSize) {
  const QByteArray placeable = halvesMetafile(bounds(0, 0, 100, 100, 96));
  TMetaObj object;
  EXPECT_FALSE(object.OpenMeta(write("cut.wmf", placeable.left(placeable.size() - 10))));
  // The number is the size the header promises, without the 22 placeable bytes, and not the
  // shorter count that was there to read.
  EXPECT_EQ(LastDiagnostic(), "(MetaHeader.mtSize*2) (" + std::to_string(placeable.size() - 22) + ") ");
}

TEST_F(OpenMetaTest, DirectoriesAndPipesAreNotOpened) {
  TMetaObj object;
  // An empty name makes path() return the private folder itself.
  EXPECT_FALSE(object.OpenMeta(path("")));
  EXPECT_EQ(lastTrailEntry().rfind("OpenMeta (OpenFile failed): ", 0), 0u);
  const std::string fifo = path("pipe.wmf");
  // Opening a pipe for reading normally blocks until a writer appears, so an open that does not
  // rule pipes out would hang the test here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(object.OpenMeta(fifo));  // returns at once, no writer needed
  EXPECT_EQ(lastTrailEntry().rfind("OpenMeta (OpenFile failed): ", 0), 0u);
}

TEST_F(OpenMetaTest, AFailedOpenDropsThePreviousMetafileButKeepsItsSizes) {
  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(write("good.wmf", halvesMetafile(bounds(0, 0, 300, 200, 1440)))));
  // Five bytes cannot fill the placeable header, so this open fails at its first read; the 300 x
  // 200 checked below can only be left over from the good file.
  EXPECT_FALSE(object.OpenMeta(write("bad.wmf", QByteArray(5, 'q'))));
  EXPECT_FALSE(object.HasMetafile());
  EXPECT_FALSE(object.IsPlaceable());
  EXPECT_EQ(object.MetaFN(), path("bad.wmf"));
  EXPECT_EQ(object.Width(), 300);
  EXPECT_EQ(object.Height(), 200);
  // Opening another good file replaces everything.
  ASSERT_TRUE(object.OpenMeta(write("plain.wmf", halvesMetafile())));
  EXPECT_EQ(object.Width(), 256);
  EXPECT_FALSE(object.IsPlaceable());
}

}  // namespace
}  // namespace zev
