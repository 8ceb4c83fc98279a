// The note search over a database: the case rule, where an entry matches,
// one pass that reads only the text fields, and records that cannot be read.
#include "test_util.h"

#include <zev/store/entry_search.h>
#include <zev/store/rez_file.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>

using namespace zev;

namespace {

// The two UTF-8 bytes of each accented letter pass through unchanged, while the plain t between
// them is raised.
TEST(SearchCase, OnlyTheLettersAToZChange) {
  EXPECT_EQ(SearchCase("cat Cat 9 \xC3\xA9t\xC3\xA9"), "CAT CAT 9 \xC3\xA9T\xC3\xA9");
}

TEST(FindInNote, ExactCaseOrBothInUpperCase) {
  struct Case {
    const char *note, *pattern;
    bool exact;
    // The expected byte offset of the first match, npos for none: in "A black Cat sat" the C is
    // byte 8. An empty pattern expects npos too, where std::string::find would give 0.
    size_t at;
  } cases[] = {
      {"A black Cat sat", "cat", false, 8},  {"A black Cat sat", "cat", true, std::string::npos},
      {"A black Cat sat", "Cat", true, 8},   {"catalogue", "CAT", false, 0},
      {"short", "much longer", false, std::string::npos}, {"anything", "", false, std::string::npos},
      // Letters beyond a to z keep their case: an accented capital is not its small letter.
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false, std::string::npos},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FindInNote(c.note, c.pattern, c.exact), c.at) << c.note << " / " << c.pattern;
}

TEST(MatchEntry, NoteFirstThenKeyThenFileName) {
  using F = TSearchField;
  struct Case {
    const char *note, *key, *file, *pattern;
    bool exact;
    // Empty when no field matches. The file name rows show that a pattern may equal the bare name
    // or the whole path, but not a part such as "cat".
    std::optional<F> field;
  } cases[] = {
      {"my Cat", "K1", "/p/a.bmp", "cat", false, F::kNote},
      {"", "CAT", "/p/a.bmp", "cat", false, F::kKey},
      {"", "CAT", "/p/a.bmp", "cat", true, F::kKey},  // keys ignore case whatever the switch
      {"", "K1", "/p/cat.bmp", "CAT.BMP", false, F::kFileName},
      {"", "K1", "/p/cat.bmp", "/P/CAT.BMP", false, F::kFileName},
      {"", "CATS", "/p/cat.bmp", "cat", false, std::nullopt},  // keys and names are whole
      {"no such", "K1", "", "cat", false, std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MatchEntry(c.note, c.key, c.file, c.pattern, c.exact), c.field) << c.key << " / " << c.pattern;
}

class SearchFile : public ::testing::Test {
protected:
  ScriptedUi ui;
  storetest::TempDir dir;
  void SetUp() override { InstallUi(&ui); }
  void TearDown() override { InstallUi(nullptr); }

  // Stores each record under its image name and flushes before handing over the open file. The
  // checks are EXPECT because ASSERT needs a function that returns void.
  std::unique_ptr<TRezFile> Make(const std::vector<TBitmapRecord> &records) {
    auto file = TRezFile::Open(dir.File("s.bif"), TSafeStream::Mode::Create, TRezRecovery::Rebuild);
    for (const TBitmapRecord &r : records)
      EXPECT_TRUE(file->Put(r, r.imageName));
    EXPECT_TRUE(file->Flush());
    return file;
  }
  // MakeRecord fills notes with one repeated letter, so the searchable text is set afterwards.
  static TBitmapRecord Entry(const std::string &key, const std::string &note, int32_t payload = 100) {
    TBitmapRecord r = storetest::MakeRecord(key, 0, payload);
    r.note = note;
    return r;
  }
};

// The entries are put in as Dog, CAT, Bird, Apple, Zebra, so the expected list can come out only
// from key order.
TEST_F(SearchFile, FindsEveryMatchInKeyOrder) {
  auto file = Make({Entry("Dog", "a dog and a cat"), Entry("CAT", ""), Entry("Bird", "no match here"),
                    Entry("Apple", "Cat food", 40000), Entry("Zebra", "cat")});
  // Starts at -1 so that the 0 below must have been written by the search.
  int unreadable = -1;
  const std::vector<TSearchMatch> found = SearchRezFile(*file, "cat", false, &unreadable);
  EXPECT_EQ(unreadable, 0);
  ASSERT_EQ(found.size(), 4u);
  const std::pair<const char *, TSearchField> expected[] = {
      {"Apple", TSearchField::kNote}, {"CAT", TSearchField::kKey},
      {"Dog", TSearchField::kNote}, {"Zebra", TSearchField::kNote}};
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].key, expected[i].first);
    EXPECT_EQ(found[i].field, expected[i].second);
    // A match's position is the entry's place in the index, usable with KeyAt.
    EXPECT_EQ(found[i].key, file->KeyAt(found[i].position));
  }
  EXPECT_EQ(found[0].note, "Cat food");
  EXPECT_EQ(SearchRezFile(*file, "Cat", true).size(), 2u);  // "Cat food" and the key CAT
  EXPECT_TRUE(SearchRezFile(*file, "", false).empty());
}

// The needle starts at byte 4000 of a 4006-byte note, so a search that cut the note short would
// miss it.
TEST_F(SearchFile, ALongNoteIsReadWhole) {
  std::string note(4000, 'x');
  note += "needle";
  auto file = Make({Entry("Long", note, 70000)});
  const auto found = SearchRezFile(*file, "NEEDLE", false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].note, note);
}

TEST_F(SearchFile, ARecordThatCannotBeReadIsSkippedAndCounted) {
  {
    // The inner scope closes the file before its bytes are read back.
    auto file = Make({Entry("Good", "cat"), Entry("Hurt", "cat too")});
  }
  // The second record's note length is made to run past the record's end.
  auto bytes = storetest::ReadAll(dir.File("s.bif"));
  auto file = TRezFile::Open(dir.File("s.bif"), TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
  ASSERT_TRUE(file);
  size_t at = 0;
  ASSERT_TRUE(file->Index().Search("Hurt", at));
  // The index gives the record's start relative to Base, and the 2 steps over the type number. The
  // 121 holds only while the fields stored ahead of the note length keep their size.
  const size_t notePos = static_cast<size_t>(file->Base() + file->Index().At(at).pos) + 2 + 121;
  file.reset();
  // Low byte first this makes 0x7FFF, or 32767, far more than a record with a seven-byte note and
  // a 100-byte payload holds.
  bytes[notePos] = 0xFF;
  bytes[notePos + 1] = 0x7F;
  storetest::WriteAll(dir.File("s.bif"), bytes);
  // The index was left intact, so the open succeeds and the damage shows only when the record
  // itself is read.
  file = TRezFile::Open(dir.File("s.bif"), TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
  ASSERT_TRUE(file);
  int unreadable = 0;
  const auto found = SearchRezFile(*file, "cat", false, &unreadable);
  EXPECT_EQ(unreadable, 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].key, "Good");
}

}  // namespace
