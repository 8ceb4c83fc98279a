// Path, string and number helpers.
#include <zev/support/text_routines.h>

#include <gtest/gtest.h>

namespace {

// The dot position and the yes/no answer are separate results: the position is that of the last
// dot in the whole path, even when the answer is false. In "C:\DIR.X\FILE" the dot at 6 belongs to
// the directory, so the path has no extension. A colon after the dot counts like a separator, as
// "a.b:c" shows.
TEST(PathRoutines, ExtensionHandling) {
  // The extension comes back cut to three characters ("jpeg" gives "jpe"). A bare trailing dot
  // counts as an extension that is empty.
  struct Case {
    const char *path;
    bool has;
    int dot;
    const char *ext, *withDefault, *changed;
  } cases[] = {
      {"C:\\DIR.X\\FILE", false, 6, "", "C:\\DIR.X\\FILE.WMF", "C:\\DIR.X\\FILE.WMF"},
      {"/home/u/dir.x/file", false, 11, "", "/home/u/dir.x/file.WMF", "/home/u/dir.x/file.WMF"},
      {"photo.tif", true, 5, "tif", "photo.tif", "photo.WMF"},
      {"/a/b/photo.jpeg", true, 10, "jpe", "/a/b/photo.jpeg", "/a/b/photo.WMF"},
      {"archive.tar.gz", true, 11, "gz", "archive.tar.gz", "archive.tar.WMF"},
      {"name.", true, 4, "", "name.", "name.WMF"},
      {"C:FILE", false, -1, "", "C:FILE.WMF", "C:FILE.WMF"},
      {"a.b:c", false, 1, "", "a.b:c.WMF", "a.b:c.WMF"},
      {"", false, -1, "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // No row expects 99, so a call that leaves the position unwritten fails the check, also for
    // paths without a dot, where -1 is due.
    int dot = 99;
    EXPECT_EQ(zev::HasExtension(c.path, dot), c.has);
    EXPECT_EQ(dot, c.dot);
    EXPECT_EQ(zev::Extension(c.path), c.ext);
    // The default is added just where HasExtension says no, so "name." stays as it is. An empty
    // path stays empty instead of becoming ".WMF".
    EXPECT_EQ(zev::DefaultExtension(c.path, "WMF"), c.withDefault);
    // Replacement starts at the last dot, so "archive.tar.gz" keeps ".tar". Where the last dot
    // lies in a directory name, the new extension is appended instead.
    EXPECT_EQ(zev::ChangeExtension(c.path, "WMF"), c.changed);
  }
}

// Both slashes and the drive colon end the directory part, and the two slash styles may be mixed
// in one path. The separator itself is dropped from the directory, except for the root "/" and the
// colon of "C:".
TEST(PathRoutines, NameAndDirectoryParts) {
  struct Case {
    const char *path, *file, *base, *dir;
  } cases[] = {
      {"C:\\DIR\\PHOTO.TIF", "PHOTO.TIF", "PHOTO", "C:\\DIR"},
      {"/home/u/photo.tif", "photo.tif", "photo", "/home/u"},
      {"/photo.tif", "photo.tif", "photo", "/"},
      {"C:PHOTO.TIF", "PHOTO.TIF", "PHOTO", "C:"},
      {"\\PHOTO", "PHOTO", "PHOTO", ""},
      {"photo", "photo", "photo", ""},
      {"x", "x", "x", "x"},
      {"/", "", "", "/"},
      {"dir/sub/", "", "", "dir/sub"},
      {"mixed\\dir/file.a", "file.a", "file", "mixed\\dir"},
      {"", "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(zev::FileNamePart(c.path), c.file);
    EXPECT_EQ(zev::BaseName(c.path), c.base);
    EXPECT_EQ(zev::DirectoryPart(c.path), c.dir);
  }
  // Joining a directory part and a file name gives a usable path again.
  EXPECT_EQ(zev::AddSeparator(zev::DirectoryPart("/photo.tif")) + "photo.tif", "/photo.tif");
  // A directory that already ends in a separator is not given a second one. "C:" stays bare
  // because "C:\" would name the root of the drive instead of its current directory, and an empty
  // directory stays empty so that a join does not turn a relative name into a rooted one.
  struct Sep {
    const char *dir, *out;
  } seps[] = {{"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"C:", "C:"}, {"C:\\", "C:\\"}, {"", ""}};
  for (const Sep &s : seps)
    EXPECT_EQ(zev::AddSeparator(s.dir), s.out) << s.dir;
}

// Positions count from 0, and -1 means not found. Positions and counts beyond the end are cut to
// the text instead of failing.
TEST(StringRoutines, SearchAndEdit) {
  EXPECT_TRUE(zev::CharInSet('b', "abc"));
  EXPECT_FALSE(zev::CharInSet('d', "abc"));
  EXPECT_FALSE(zev::CharInSet('a', ""));
  EXPECT_EQ(zev::IndexOfChar("hello", 'l'), 2);
  EXPECT_EQ(zev::IndexOfChar("hello", 'z'), -1);
  EXPECT_EQ(zev::IndexOfSubstring("hello world", "world"), 6);
  EXPECT_EQ(zev::IndexOfSubstring("hello", "xyz"), -1);
  // An empty search text is found at the very start, not reported as missing.
  EXPECT_EQ(zev::IndexOfSubstring("hello", ""), 0);
  EXPECT_EQ(zev::InsertChar("abd", 'c', 2), "abcd");
  // A position past the end appends.
  EXPECT_EQ(zev::InsertChar("ab", 'c', 99), "abc");
  // The arguments are start and count: from position 1, two characters ("bc") go.
  EXPECT_EQ(zev::DeleteChars("abcdef", 1, 2), "adef");
  EXPECT_EQ(zev::DeleteChars("abc", 5, 2), "abc");
  EXPECT_EQ(zev::DeleteChars("abc", 1, 99), "a");
  EXPECT_EQ(zev::CopySubstring("abcdef", 2, 3), "cde");
  EXPECT_EQ(zev::CopySubstring("abc", 2, 9), "c");
  EXPECT_EQ(zev::CopySubstring("abc", 7, 1), "");
  EXPECT_EQ(zev::PadRight("ab", 5), "ab   ");
  EXPECT_EQ(zev::PadRight("ab", 4, '*'), "ab**");
  // Padding never shortens: a text longer than the width comes back whole.
  EXPECT_EQ(zev::PadRight("abcdef", 3), "abcdef");
  EXPECT_EQ(zev::TrimTrailing("ab \t\r\n "), "ab");
  EXPECT_EQ(zev::TrimTrailing("   "), "");
  EXPECT_EQ(zev::Trim("  a b  "), "a b");
  EXPECT_EQ(zev::RemoveChars("a-b_c-d", "-_"), "abcd");
  EXPECT_EQ(zev::UpperCaseChar('q'), 'Q');
  EXPECT_EQ(zev::UpperCaseChar('1'), '1');
  // 0xC3 is the lead byte of a two-byte UTF-8 character. Changing it alone would corrupt the text,
  // so the single-character form leaves it as it is.
  EXPECT_EQ(zev::UpperCaseChar('\xC3'), '\xC3');
  // The whole-string form works on characters instead of bytes, and one character may become two:
  // "ß" turns into "SS".
  EXPECT_EQ(zev::UpperCase("straße é"), "STRASSE É");
  EXPECT_TRUE(zev::EqualIgnoringAsciiCase("Photo1", "PHOTO1"));
  EXPECT_FALSE(zev::EqualIgnoringAsciiCase("Photo1", "Photo2"));
  // Letters outside ASCII must match exactly, so the two cases of "é" count as different.
  EXPECT_FALSE(zev::EqualIgnoringAsciiCase("é", "É"));
}

// Words are numbered from 1, their positions from 0. A run of delimiters separates once and
// leading ones are skipped: in "a,b;;c" the third word is "c" at 5, with no empty word between the
// semicolons.
TEST(StringRoutines, Words) {
  struct Case {
    int n;
    const char *s, *delims;
    int pos;
    const char *word;
  } cases[] = {
      {1, "alpha beta  gamma", " ", 0, "alpha"},
      {2, "alpha beta  gamma", " ", 6, "beta"},
      {3, "alpha beta  gamma", " ", 12, "gamma"},
      {4, "alpha beta  gamma", " ", -1, ""},
      {1, "  lead", " ", 2, "lead"},
      {2, "a,b;;c", ",;", 2, "b"},
      {3, "a,b;;c", ",;", 5, "c"},
      {0, "a b", " ", -1, ""},
      {1, "", " ", -1, ""},
      {1, "   ", " ", -1, ""},
  };
  for (const Case &c : cases) {
    // The word number is part of the trace because several rows share the same text.
    SCOPED_TRACE(std::string(c.s) + " #" + std::to_string(c.n));
    EXPECT_EQ(zev::WordPosition(c.n, c.s, c.delims), c.pos);
    // A word that does not exist has position -1 and comes out as an empty string.
    EXPECT_EQ(zev::ExtractWord(c.n, c.s, c.delims), c.word);
  }
}

TEST(NumberRoutines, ToText) {
  // Grouping applies to positive values from 1000 up; negative ones come out plain in both forms.
  // The smallest value is written as a subtraction because 2147483648 does not fit a 32-bit int
  // literal.
  struct Case {
    int32_t v;
    const char *plain, *grouped;
  } cases[] = {{0, "0", "0"},
               {999, "999", "999"},
               {1000, "1000", "1,000"},
               {1234567, "1234567", "1,234,567"},
               {2147483647, "2147483647", "2,147,483,647"},
               {-1234567, "-1234567", "-1234567"},
               {-2147483647 - 1, "-2147483648", "-2147483648"}};
  for (const Case &c : cases) {
    EXPECT_EQ(zev::IntToText(c.v), c.plain);
    EXPECT_EQ(zev::IntToTextWithSeparators(c.v), c.grouped);
  }
  // File sizes beyond 2 GiB.
  EXPECT_EQ(zev::Int64ToTextWithSeparators(4294967296LL), "4,294,967,296");
  // The largest 64-bit value: 19 digits, hence six separators.
  EXPECT_EQ(zev::Int64ToTextWithSeparators(9223372036854775807LL), "9,223,372,036,854,775,807");
}

// On failure the value receives the position where reading stopped: "12a" gives 2, and
// "2147483648" gives 9, the index of the digit that overflows. Hexadecimal input may fill all 32
// bits, so 0xFFFFFFFF reads as -1.
TEST(NumberRoutines, FromText) {
  struct Case {
    const char *text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0x1F", true, 31},         {"0X1f", true, 31},          {"12a", false, 2},
      {"123", true, 123},         {"123   ", true, 123},       {"  42", true, 42},
      {"-17", true, -17},         {"+5", true, 5},             {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},                  {"2147483648", false, 9},
      {"0xFFFFFFFF", true, -1},   {"0x100000000", false, 10},  {"0x", false, 2},
      {"0xG", false, 2},          {"", false, 0},              {"   ", false, 0},
      {"-", false, 1},            {"1 2", false, 1},           {"abc", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A start value that no row expects shows that the output is written on failure too.
    int32_t value = 12345;
    EXPECT_EQ(zev::TextToInt(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
  int32_t value = 0;
  // 251 characters, mostly leading blanks, are still accepted.
  EXPECT_TRUE(zev::TextToInt(std::string(250, ' ') + "7", value));
  EXPECT_EQ(value, 7);
  // 256 characters are refused with -1 instead of a position, which sets this apart from an
  // overflow found while reading digits.
  EXPECT_FALSE(zev::TextToInt(std::string(256, '1'), value));
  EXPECT_EQ(value, -1);
}

TEST(CharacterSets, Utf8CheckAndWindows1252) {
  // The valid rows cover sequences of one to four bytes. The last row is a continuation byte with
  // no lead byte before it.
  struct Case {
    const char *bytes;
    bool valid;
  } cases[] = {{"plain", true},
               {"caf\xC3\xA9", true},
               {"\xE2\x82\xAC", true},
               {"\xF0\x9F\x98\x80", true},
               {"caf\xE9", false},
               {"\xC0\xAF", false},           // overlong "/"
               {"\xED\xA0\x80", false},       // surrogate
               {"\xF4\x90\x80\x80", false},   // above U+10FFFF
               {"\xE2\x82", false},           // cut sequence
               {"\x80", false}};
  for (const Case &c : cases)
    EXPECT_EQ(zev::IsValidUtf8(c.bytes), c.valid) << c.bytes;
  // Bytes 0x80, 0x93 and 0x94 are the euro sign and the curly quotes in Windows-1252, and each
  // becomes three UTF-8 bytes.
  EXPECT_EQ(zev::Windows1252ToUtf8("caf\xE9 \x80 \x93q\x94"), "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D");
  // Valid UTF-8 passes through unchanged; converting it as Windows-1252 would encode "é" twice,
  // into four bytes.
  EXPECT_EQ(zev::TextFromBytes("caf\xC3\xA9"), "caf\xC3\xA9");
  // A lone 0xE9 is not valid UTF-8, so these bytes are read as Windows-1252.
  EXPECT_EQ(zev::TextFromBytes("caf\xE9"), "caf\xC3\xA9");
}

}  // namespace
