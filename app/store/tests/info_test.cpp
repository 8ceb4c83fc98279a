// Entry summaries: display texts, sort orders, insertion rule, lookups.
#include "test_util.h"

#include <zev/store/info_obj.h>
#include <zev/support/diagnostics.h>

#include <gtest/gtest.h>

using namespace zev;

namespace {

// Fills in only what the size and method texts depend on; the tests set further fields on the
// returned copy.
TInfoValues Values(int32_t uncompressed, int32_t stored, const char *method = "LZW") {
  TInfoValues v;
  v.key = "K";
  v.methodText = method;
  v.uncompressedSize = uncompressed;
  v.storedSize = stored;
  return v;
}

struct TextCase {
  int32_t uncompressed, stored;
  const char *method;
  bool working;
  const char *size, *comp, *ratio;
};

class InfoTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(InfoTexts, SizeCompAndRatio) {
  const auto &c = GetParam();
  auto v = Values(c.uncompressed, c.stored, c.method);
  v.working = c.working;
  const TInfoObj info(v);
  EXPECT_EQ(info.SizeText(), c.size);
  EXPECT_EQ(info.CompText(), c.comp);
  EXPECT_EQ(info.RatioText(), c.ratio);
}

// A stored size of 0, or one equal to the uncompressed size, reads as none. 1,500 of 1,000 is
// capped at 100% and the ratio held at 1:1. 1,000 of 1,234,567 is 0.08%, shown as 0%, while its
// ratio of 1234.6 rounds to 1235. An uncompressed size of zero or less leaves the ratio empty. The
// working flag replaces the method and ratio texts but not the size.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoTexts,
    ::testing::Values(TextCase{100000, 25000, "LZW", false, "100,000", "LZW, 25%", "(4:1)"},
                      TextCase{1000, 0, "LZW", false, "1,000", " none", "(1:1)"},
                      TextCase{1000, 1000, "JPEG-3", false, "1,000", " none", "(1:1)"},
                      TextCase{1000, 1500, "JPEG-3", false, "1,000", "JPEG, 100%", "(1:1)"},
                      TextCase{1234567, 1000, "Custom", false, "1,234,567", "Custom, 0%", "(1235:1)"},
                      TextCase{200, 1, "LZW", false, "200", "LZW, 1%", "(200:1)"},
                      TextCase{8, 3, "LZW", false, "8", "LZW, 38%", "(3:1)"},   // 37.5 and 2.67
                      TextCase{1000, 5, "LZW", false, "1,000", "LZW, 1%", "(200:1)"},  // 0.5 rounds up
                      TextCase{400, 160, "LZW", false, "400", "LZW, 40%", "(3:1)"},  // 2.5 rounds up
                      TextCase{0, 0, "none", false, "0", " none", ""},
                      TextCase{-1234, 5, "LZW", false, "-1,234", "LZW, 100%", ""},
                      TextCase{5000, 100, "LZW", true, "5,000", "working...", "working..."}));

TEST(Info, SoundMarkColoursAndDimensions) {
  auto v = Values(1234567, 10);
  v.hasSound = true;
  v.width = 640;
  v.height = 480;
  struct Colour {
    int16_t colours;
    const char *text;
  };
  // Zero colours stands for true colour; other counts are printed as they are, each with a leading
  // blank.
  for (const Colour c : {Colour{0, " 16.7 mil"}, Colour{256, " 256"}, Colour{1, " 1"}, Colour{2, " 2"}}) {
    v.colours = c.colours;
    const TInfoObj info(v);
    EXPECT_EQ(info.ColorsText(), c.text);
    // The star after the size marks an entry with sound.
    EXPECT_EQ(info.SizeText(), "1,234,567*");
    EXPECT_EQ(info.DimsText(), "640x480 ");
  }
}

TEST(Info, FieldsAreCutAndMethodIsItsFirstWord) {
  auto v = Values(1, 1, "JPEG-50");
  // 78 letters and a two-byte character make 80 bytes. The expected key loses the whole character,
  // since a cut must not leave half of it behind.
  v.key = std::string(78, 'k') + "\xC3\xA9";
  v.fileName = "C:\\PICS\\photo.jpeg";
  const TInfoObj info(v);
  EXPECT_EQ(info.MethodWord(), "JPEG");
  EXPECT_EQ(info.Key(), std::string(78, 'k'));
  EXPECT_EQ(info.NamePart(), "photo.jpeg");
  // Only three letters of the extension are kept, and the dot is not one of them.
  EXPECT_EQ(info.Extension(), "jpe");
}

TEST(Info, SummaryFromStoredRecord) {
  TBitmapRecord r = storetest::MakeRecord("PIC", 3, 250);
  r.header.assign(1064, 0);
  // The header fields are stored low byte first: 0x0280 is 640, 0x01E0 is 480 and 0x03E8 is 1000.
  r.header[4] = 0x80;  // width 640
  r.header[5] = 0x02;
  r.header[8] = 0xE0;  // height 480
  r.header[9] = 0x01;
  r.header[14] = 8;    // bits
  r.header[20] = 0xE8;  // image size 1000
  r.header[21] = 0x03;
  r.sound = TSoundRecord{500, {250, {}, false}};
  auto info = TInfoObj::FromRecord(r, false);
  EXPECT_EQ(info->Key(), "PIC");
  // The image size of 1000 from the header plus the 500 bytes of uncompressed sound.
  EXPECT_EQ(info->UncompressedSize(), 1500);
  // The sound's 250 stored bytes are included, and 500 of 1500 gives the 33% expected below.
  EXPECT_EQ(info->StoredSize(), 500);
  EXPECT_EQ(info->ColorsText(), " 256");
  EXPECT_EQ(info->DimsText(), "640x480 ");
  EXPECT_EQ(info->CompText(), "LZW, 33%");
  EXPECT_TRUE(info->HasSound());
  EXPECT_TRUE(info->HasNote());
  r.header[14] = 24;
  EXPECT_EQ(TInfoObj::FromRecord(r, false)->ColorsText(), " 16.7 mil");
  r.kind = TBitmapRecord::kMetafile;
  r.metafile = TMetafileRecord{9, 9, 30, 20};
  // The header still says 24 bits here, so a metafile must report one colour regardless of it.
  EXPECT_EQ(TInfoObj::FromRecord(r, true)->ColorsText(), " 1");
}

class InfoListTest : public ::testing::Test {
protected:
  // The sort mode is global to the process; without this reset the mode of one test would leak
  // into the next.
  void TearDown() override { SetSortMode(1); }
  static std::unique_ptr<TInfoObj> Item(const char *key, const char *file, int32_t stored = 50) {
    auto v = Values(100, stored);
    v.key = key;
    v.fileName = file;
    return std::make_unique<TInfoObj>(v);
  }
};

TEST_F(InfoListTest, SortOrders) {
  struct Order {
    int mode;
    std::vector<std::string> keys;
  };
  // Mode 1 sorts by key without regard to case. Mode 2 uses the file name after its folder or
  // drive: a.tif, b.PCX, c.bmp. Mode 3 uses the extension: bmp, PCX, tif. Mode 4 uses compression:
  // Beta, stored at its full 100 bytes, comes first, followed by 10% and 90%.
  for (const auto &o : {Order{1, {"alpha", "Beta", "gamma"}}, Order{2, {"gamma", "alpha", "Beta"}},
                        Order{3, {"Beta", "alpha", "gamma"}}, Order{4, {"Beta", "gamma", "alpha"}}}) {
    SetSortMode(o.mode);
    TInfoList list;
    list.Insert(Item("gamma", "/x/a.tif", 10));
    list.Insert(Item("alpha", "D:b.PCX", 90));
    list.Insert(Item("Beta", "\\y\\c.bmp", 100));
    EXPECT_EQ(list.Rebuild(false), o.keys) << "mode " << o.mode;
  }
}

// Both files have the extension bmp and tie in mode 3. A new item goes in front of its equals,
// which puts "two" before "one"; a re-sort acts like inserting the listed items again from the
// front, so each one reverses the tie.
TEST_F(InfoListTest, EqualItemsGoFirstAndSwapOnEveryResort) {
  SetSortMode(3);
  TInfoList list;
  ASSERT_TRUE(list.Insert(Item("one", "A.BMP")));
  ASSERT_TRUE(list.Insert(Item("two", "B.bmp")));
  EXPECT_EQ(list.Rebuild(false), (std::vector<std::string>{"two", "one"}));
  EXPECT_EQ(list.Rebuild(true), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(list.Rebuild(true), (std::vector<std::string>{"two", "one"}));
}

TEST_F(InfoListTest, InsertAllOrdersAsInsertingOneAfterTheOther) {
  // Items that compare equal in every sort mode but are told apart by key.
  const std::vector<std::pair<const char *, const char *>> batch{
      {"k1", "/a/same.bmp"}, {"K0", "/b/other.PCX"}, {"k2", "/c/same.bmp"}, {"k0", "x:zeta.tif"},
      {"k3", "/d/SAME.BMP"}, {"k4", "\\e\\alpha.pcx"}, {"k1", "/f/same.bmp"}};
  // Already present in both lists, so the batch must also find its place among ties that were
  // there before it.
  const std::vector<std::pair<const char *, const char *>> listed{{"k2", "/z/same.bmp"}, {"k9", "/y/alpha.pcx"}};
  // The key alone would not do, since "k1" occurs twice in the batch with different files.
  auto names = [](TInfoList &list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
      out.push_back(list.At(i)->Key() + list.At(i)->FileName());
    return out;
  };
  for (int mode = 1; mode <= 4; ++mode) {
    SetSortMode(mode);
    TInfoList one, all;
    for (const auto &[key, file] : listed) {
      one.Insert(Item(key, file));
      all.Insert(Item(key, file));
    }
    std::vector<std::unique_ptr<TInfoObj>> items;
    for (size_t i = 0; i < batch.size(); ++i) {
      // Alternating stored sizes of 0 and 10 make several items tie in mode 4 as well.
      one.Insert(Item(batch[i].first, batch[i].second, static_cast<int32_t>(10 * (i % 2))));
      items.push_back(Item(batch[i].first, batch[i].second, static_cast<int32_t>(10 * (i % 2))));
    }
    items.insert(items.begin() + 3, nullptr);  // skipped
    // The null item is not counted: eight pointers go in and seven items are reported.
    EXPECT_EQ(all.InsertAll(std::move(items)), static_cast<int>(batch.size()));
    EXPECT_EQ(names(all), names(one)) << "mode " << mode;
    // Re-sorting turns ties around, so this would reveal a difference in order that the first
    // comparison cannot show.
    EXPECT_EQ(all.Rebuild(true), one.Rebuild(true)) << "mode " << mode;
  }
  // Past the limit the rest is refused, as one by one.
  SetSortMode(1);
  TInfoList full;
  std::vector<std::unique_ptr<TInfoObj>> many;
  // The three surplus items have a key that would sort ahead of "b" and "c". They must still be
  // refused, because the limit goes by the order in the batch and not by the sort order.
  for (int i = 0; i < TInfoList::kMaxItems + 3; ++i)
    many.push_back(Item(i >= TInfoList::kMaxItems ? "a late one" : i % 2 ? "c" : "b", "f"));
  EXPECT_EQ(full.InsertAll(std::move(many)), TInfoList::kMaxItems);
  EXPECT_EQ(full.Count(), TInfoList::kMaxItems);
  EXPECT_EQ(full.FindInfo("a late one"), nullptr);
}

TEST_F(InfoListTest, FindInfoIgnoresCaseOfLettersOnly) {
  TInfoList list;
  list.Insert(Item("PICTURE.BMP", "p"));
  list.Insert(Item("\xC3\x89T\xC3\x89", "q"));
  EXPECT_EQ(list.FindInfo("picture.bmp"), list.At(0));
  // The upper and lower case letters differ in their second byte, 0x89 against 0xA9, which case
  // folding leaves alone.
  EXPECT_EQ(list.FindInfo("\xC3\xA9t\xC3\xA9"), nullptr);  // only a..z fold
  // A lookup needs the whole key; a prefix finds nothing.
  EXPECT_EQ(list.FindInfo("picture"), nullptr);
  EXPECT_EQ(list.At(2), nullptr);  // reported, not fatal
}

TEST_F(InfoListTest, RemoveAndLimit) {
  TInfoList list;
  // The pointer is taken while "b" is the only item, and it stays valid as the list grows because
  // the list holds pointers to the items.
  auto *b = (list.Insert(Item("b", "b")), list.At(0));
  list.Insert(Item("a", "a"));
  // "a" sorts ahead and moves "b" from index 0 to 1.
  EXPECT_EQ(list.IndexOf(b), 1);
  // Remove hands the ownership back, so the item outlives its place in the list.
  auto taken = list.Remove(b);
  EXPECT_EQ(taken.get(), b);
  EXPECT_EQ(list.Count(), 1);
  // Counting starts at 1 because "a" is still listed. The equal keys are all accepted: only the
  // number of items is limited.
  for (int i = 1; i < TInfoList::kMaxItems; ++i)
    ASSERT_TRUE(list.Insert(Item("z", "z")));
  EXPECT_FALSE(list.Insert(Item("y", "y")));
  EXPECT_EQ(list.Count(), TInfoList::kMaxItems);
}

}  // namespace
