// Ownership of files: a scratch file made for the object goes with it, a file
// opened directly never does; the filter kit's entry points without a kit.
#include <zev/metafile/filter_bridge.h>
#include <zev/metafile/meta_obj.h>

#include <zev/support/diagnostics.h>

#include "test_util.h"

#include <filesystem>

namespace zev {
namespace {

using metatest::bounds;
using metatest::halvesMetafile;
using metatest::lastTrailEntry;
namespace fs = std::filesystem;

class LifecycleTest : public metatest::MetaFixture {};

TEST_F(LifecycleTest, DestroyingDeletesOnlyTheScratchFile) {
  const QByteArray bytes = halvesMetafile(bounds(0, 0, 40, 40, 96));
  const std::string direct = write("direct.wmf", bytes);
  const std::string scratch = write("~VWR_1.tmp", bytes);
  const std::string damaged = write("~VWR_2.tmp", QByteArray(3, 'x'));
  {
    TMetaObj a, b, c;
    ASSERT_TRUE(a.OpenMeta(direct));
    ASSERT_TRUE(b.OpenScratchMeta(scratch));
    EXPECT_TRUE(b.IsScratch());
    EXPECT_FALSE(a.IsScratch());
    // A scratch file that does not open is still the object's to delete.
    EXPECT_FALSE(c.OpenScratchMeta(damaged));
  }
  EXPECT_TRUE(fs::exists(direct));
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_FALSE(fs::exists(damaged));
}

TEST_F(LifecycleTest, AFileOpenedLaterIsNeverTakenForTheScratchFile) {
  const QByteArray bytes = halvesMetafile();
  const std::string user = write("user.wmf", bytes);
  const std::string first = write("~VWR_a.tmp", bytes);
  const std::string second = write("~VWR_b.tmp", bytes);
  {
    TMetaObj object;
    ASSERT_TRUE(object.OpenScratchMeta(first));
    // A second scratch file replaces the first, which goes at once.
    ASSERT_TRUE(object.OpenScratchMeta(second));
    EXPECT_FALSE(fs::exists(first));
    // Opening the user's file keeps the scratch file as the one to delete.
    ASSERT_TRUE(object.OpenMeta(user));
    EXPECT_EQ(object.MetaFN(), user);
    EXPECT_TRUE(fs::exists(second));
  }
  EXPECT_TRUE(fs::exists(user));
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(LifecycleTest, ScratchFileGoneBeforehandIsNoFailure) {
  const std::string scratch = write("~VWR_c.tmp", halvesMetafile());
  {
    TMetaObj object;
    ASSERT_TRUE(object.OpenScratchMeta(scratch));
    fs::remove(scratch);
    // A folder put in its place is not removed either.
    fs::create_directory(scratch);
  }
  EXPECT_TRUE(fs::is_directory(scratch));
}

TEST_F(LifecycleTest, WithoutAFilterKitNothingIsImported) {
  const std::string drawing = write("drawing.cgm", QByteArray("BEGMF 'x';", 10));
  EXPECT_EQ(MetaFileKind(drawing), 0);
  EXPECT_EQ(lastTrailEntry(), "OpenMetaViaDLL (hWhoRU < 32): " + drawing);

  TMetaObj object;
  ASSERT_TRUE(object.OpenMeta(write("a.wmf", halvesMetafile())));
  EXPECT_FALSE(object.OpenMetaViaDLL(drawing));
  EXPECT_EQ(lastTrailEntry(), "OpenMetaViaDLL (hWhoRU < 32): " + drawing);
  EXPECT_EQ(object.MetaFN(), drawing);
  EXPECT_FALSE(object.HasMetafile());
  EXPECT_FALSE(object.IsScratch());
  EXPECT_TRUE(fs::exists(drawing));
}

}  // namespace
}  // namespace zev
