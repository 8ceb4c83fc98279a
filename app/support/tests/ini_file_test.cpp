// The bounded INI reader.
#include <zev/support/ini_file.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Parses INI text and checks which values can be looked up, how many lines were dropped and where
// the size limits apply. The first test puts good and malformed lines into one text and runs a
// table of lookups on the result. The second goes past the line, entry and file limits, then loads
// real files, where a refused file shows up as an object with no entries.
TEST(IniFile, ParsesSectionsKeysAndValues) {
  const zev::IniFile ini = zev::IniFile::Parse(
      "\xEF\xBB\xBF; comment\r\n"
      "orphan=before any section\n"
      "[intl]\r\n"
      "  sDate = /  \r\n"
      "sTime=:\n"
      "sDate=second wins not\n"
      "sLongDate=\"dddd, 'de' MMMM\"\n"
      "quoteOne='x'\n"
      "empty=\n"
      "# another comment\n"
      "=novalue\n"
      "no equals sign\n"
      "[ Day Names ]\n"
      "d1=Montag\n"
      "d2=caf\xE9\n"
      "[broken\n"
      "lost=1\n"
      "[MCI]\n"
      "AVIVideo=mciavi.drv\n");
  // Lookups ignore case, the first of two equal keys wins, and double quotes are stripped while
  // single ones stay. The lone byte E9 comes back as the UTF-8 pair C3 A9.
  struct Case {
    const char *section, *key;
    bool present;
    const char *value;
  } cases[] = {
      {"intl", "sDate", true, "/"},
      {"INTL", "SDATE", true, "/"},
      {"intl", "sTime", true, ":"},
      {"intl", "sLongDate", true, "dddd, 'de' MMMM"},
      {"intl", "quoteOne", true, "'x'"},
      {"intl", "empty", true, ""},
      {"day names", "d1", true, "Montag"},
      {"day names", "d2", true, "caf\xC3\xA9"},
      {"mci", "avivideo", true, "mciavi.drv"},
      {"", "orphan", false, ""},
      {"intl", "orphan", false, ""},
      {"broken", "lost", false, ""},
      {"intl", "missing", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    auto v = ini.Value(c.section, c.key);
    EXPECT_EQ(v.has_value(), c.present);
    if (v) {
      EXPECT_EQ(*v, c.value);
    }
  }
  EXPECT_EQ(ini.Get("intl", "missing", "dflt"), "dflt");
  // An empty value counts as present, so the default is for missing keys only.
  EXPECT_EQ(ini.Get("intl", "empty", "dflt"), "");
  // Comments and the repeated sDate are not counted. "lost=1" is, because a broken header leaves
  // no current section.
  EXPECT_EQ(ini.SkippedLines(), 5u);  // orphan, "=novalue", "no equals sign", "[broken", "lost=1"
}

TEST(IniFile, BoundsLinesEntriesAndFiles) {
  // The five characters of "long=" push this line past the limit. It is dropped whole, not cut,
  // and parsing goes on with the next line.
  std::string text = "[s]\nlong=" + std::string(zev::IniFile::kMaxLineLength, 'x') + "\nshort=ok\n";
  zev::IniFile ini = zev::IniFile::Parse(text);
  EXPECT_FALSE(ini.Value("s", "long"));
  EXPECT_EQ(ini.Get("s", "short", ""), "ok");
  EXPECT_EQ(ini.SkippedLines(), 1u);

  std::string many = "[s]\n";
  for (size_t i = 0; i < zev::IniFile::kMaxEntries + 50; ++i)
    many += "k" + std::to_string(i) + "=v\n";
  EXPECT_EQ(zev::IniFile::Parse(many).EntryCount(), zev::IniFile::kMaxEntries);

  char tmpl[] = "/tmp/zevini-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  std::ofstream(dir / "ok.ini") << "[intl]\nsDate=.\n";
  EXPECT_EQ(zev::IniFile::Load((dir / "ok.ini").string()).Get("intl", "sDate", ""), ".");
  {
    std::ofstream big(dir / "big.ini");
    big << "[intl]\nsDate=.\n" << std::string(zev::IniFile::kMaxFileSize, ';');
  }
  // The scope above closed the stream, so the file is complete here. Its first two lines are
  // valid, so zero entries means it was refused as a whole.
  EXPECT_EQ(zev::IniFile::Load((dir / "big.ini").string()).EntryCount(), 0u);
  EXPECT_EQ(zev::IniFile::Load((dir / "missing.ini").string()).EntryCount(), 0u);
  EXPECT_EQ(zev::IniFile::Load(dir.string()).EntryCount(), 0u);  // a directory
  EXPECT_EQ(zev::IniFile::Load("/dev/zero").EntryCount(), 0u);    // not a regular file
  std::filesystem::remove_all(dir);
}

}  // namespace
