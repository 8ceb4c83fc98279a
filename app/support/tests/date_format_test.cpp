// Date and time formatting, the calendar, and the settings sources.
#include <zev/support/date_format.h>
#include <zev/support/ini_file.h>

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(Calendar, LeapYearsAndValidity) {
  // Centuries are leap years when 400 divides them, so 2000 passes and 1900 fails. Multiples of
  // 4000 are expected to be common years although 400 divides them, which a plain Gregorian test
  // would get wrong.
  struct Leap {
    int year;
    bool leap;
  } leaps[] = {{2000, true}, {2400, true}, {1900, false}, {2100, false}, {1996, true},
               {1997, false}, {1600, true}, {4000, false}, {8000, false}};
  for (const Leap &c : leaps)
    EXPECT_EQ(zev::IsLeapYear(c.year), c.leap) << c.year;

  // The accepted range runs from 1 January 1600 to 31 December 3999, with the day before and the
  // day after refused. Years 93 and 0 also pass as two-digit years. Year 0 has no 29 February,
  // which fits 1900 and not 2000.
  struct Valid {
    int d, m, y;
    bool valid;
  } valid[] = {{29, 2, 1900, false}, {29, 2, 2000, true}, {28, 2, 1900, true}, {31, 4, 2020, false},
               {30, 4, 2020, true},  {0, 1, 2020, false}, {1, 0, 2020, false}, {1, 13, 2020, false},
               {1, 1, 1600, true},   {31, 12, 1599, false}, {31, 12, 3999, true}, {1, 1, 4000, false},
               {29, 2, 0, false},    {5, 3, 93, true},     {1, 1, -5, false}, {1, 1, 0, true}};
  for (const Valid &c : valid)
    EXPECT_EQ(zev::IsValidDate(c.d, c.m, c.y), c.valid) << c.d << "." << c.m << "." << c.y;
  EXPECT_EQ(zev::DaysInMonth(2, 2000), 29);
  EXPECT_EQ(zev::DaysInMonth(2, 1900), 28);
  // Year 1 will do here, because these month lengths do not depend on the year.
  EXPECT_EQ(zev::DaysInMonth(9, 1), 30);
  EXPECT_EQ(zev::DaysInMonth(12, 1), 31);
  // A month outside 1 to 12 has zero days, so a loop over its days does not run at all.
  EXPECT_EQ(zev::DaysInMonth(13, 2000), 0);
  EXPECT_EQ(zev::DaysInMonth(0, 2000), 0);
}

TEST(Calendar, DayNumbersAndWeekdays) {
  // Reference values: days since 1 January 1600 and weekday (0 = Sunday).
  struct Case {
    // An invalid date gives number -1 and weekday 7, both outside the normal values. For valid
    // dates the two columns agree by (number + 6) % 7, as day 0 was a Saturday: 143604 + 6 =
    // 143610, which leaves 5, a Friday. Year 93 must give the same number as 1993.
    int d, m, y;
    int32_t number;
    int weekday;
  } cases[] = {{1, 1, 1600, 0, 6},        {31, 1, 1600, 30, 1},      {1, 2, 1600, 31, 2},
               {29, 2, 1600, 59, 2},      {1, 3, 1600, 60, 3},       {31, 12, 1899, 109572, 0},
               {1, 1, 1900, 109573, 1},   {5, 3, 1993, 143604, 5},   {5, 3, 93, 143604, 5},
               {29, 2, 2000, 146156, 2},  {1, 1, 2000, 146097, 6},   {20, 12, 2026, 155947, 0},
               {31, 12, 3999, 876581, 5}, {28, 2, 2100, 182680, 0},  {1, 3, 2100, 182681, 1},
               {29, 2, 1900, -1, 7},      {32, 1, 2000, -1, 7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.d) + "." + std::to_string(c.m) + "." + std::to_string(c.y));
    EXPECT_EQ(zev::DayNumber(c.d, c.m, c.y), c.number);
    EXPECT_EQ(zev::Weekday(c.d, c.m, c.y), c.weekday);
  }
  // Consecutive days across the whole range count up by one.
  int32_t previous = -1;
  // Steps of seven years run from 1600 to 3994. One sampled year in four is a multiple of four, so
  // both lengths of February come up without walking all 2400 years.
  for (int y = 1600; y <= 3999; y += 7)
    for (int m = 1; m <= 12; ++m) {
      // Starts one below the first of the month, because the check increments before it compares.
      // The step from one month to the next is not tested here; the table above does that, with 30
      // for 31 January 1600 and 31 for 1 February.
      previous = zev::DayNumber(1, m, y) - 1;
      // An assertion ends the test at the first wrong day; otherwise one slip would be reported
      // again for the days after it.
      for (int d = 1; d <= zev::DaysInMonth(m, y); ++d)
        ASSERT_EQ(zev::DayNumber(d, m, y), ++previous) << d << "." << m << "." << y;
    }
}

TEST(Calendar, SecondsOfDay) {
  // 14 * 3600 + 5 * 60 + 9 = 50400 + 300 + 9 = 50709.
  EXPECT_EQ(zev::SecondsOfDay(14, 5, 9), 50709);
  EXPECT_EQ(zev::SecondsOfDay(24, 0, 0), 0);
  // The total wraps at 86400 instead of being refused: 25:00:01 is 90001 seconds, less 86400
  // leaves 3601. In the same way 23:59:60 comes to exactly one day and gives 0.
  EXPECT_EQ(zev::SecondsOfDay(25, 0, 1), 3601);
  EXPECT_EQ(zev::SecondsOfDay(23, 59, 60), 0);
  EXPECT_EQ(zev::SecondsOfDay(0, 0, 0), 0);
}

// The test framework builds a new fixture object for each test, so a test may change separators,
// names or markers in its settings without disturbing the next one.
struct Formats : ::testing::Test {
  zev::IntlSettings s = zev::DefaultIntlSettings();
};

TEST_F(Formats, Dates) {
  // The length of a letter run is the field width, and a number too long for it keeps its
  // right-hand digits: "m/d/y" turns 12/15/2026 into "2/5/6". Short names are cut the same way, so
  // "nnn" takes "ber" from September, while long runs pad on the right. Lower-case number fields
  // pad with zeros and upper-case ones with blanks. Suppressing removes the blanks but not the
  // zeros, hence "March 05" beside "3/5/93".
  struct Case {
    const char *picture;
    int d, m, y;
    bool suppress;
    const char *expected;
  } cases[] = {
      {"mm/dd/yy", 5, 3, 1993, false, "03/05/93"},
      {"mm/dd/yy", 5, 3, 93, false, "03/05/93"},
      {"mm/dd/yyyy", 5, 3, 93, false, "03/05/1993"},
      {"MM/DD/YY", 5, 3, 1993, false, " 3/ 5/93"},
      {"MM/DD/YY", 5, 3, 1993, true, "3/5/93"},
      {"MM/DD/YY", 15, 12, 2026, true, "12/15/26"},
      {"m/d/y", 15, 12, 2026, false, "2/5/6"},
      {"dd.mm.yyyy", 1, 1, 2000, false, "01.01.2000"},
      {"nnnnnnnnn", 5, 3, 1993, false, "March    "},
      {"NNNNNNNNN", 5, 3, 1993, false, "MARCH    "},
      {"nnn", 5, 9, 1993, false, "ber"},
      {"wwwwwwwww, nnnnnnnnn dd, yyyy", 5, 3, 1993, true, "Friday, March 05, 1993"},
      {"WWW", 5, 3, 1993, false, "DAY"},
      {"wwwwww|", 29, 2, 1900, false, "      |"},  // invalid date: empty weekday
      {"nnnnn|", 1, 13, 2000, false, "     |"},
      {"<< 1,2 >>", 1, 1, 2000, false, "<< 1,2 >>"},
      {"a picture", 1, 1, 2000, false, "a picture"},
      {"", 1, 1, 2000, false, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(zev::FormatDate(s, c.picture, c.d, c.m, c.y, c.suppress), c.expected) << c.picture;
  // A slash in a picture stands for the configured separator. A dot typed in the picture is plain
  // text, as the "dd.mm.yyyy" row shows with the slash still set.
  s.dateSeparator = ".";
  EXPECT_EQ(zev::FormatDate(s, "mm/dd/yy", 5, 3, 1993, false), "03.05.93");
}

TEST_F(Formats, Times) {
  // A marker run switches to the 12-hour clock, where half past midnight is 12:30 AM and noon is
  // 12:00 PM. One "t" is enough for the whole marker, and a longer run pads it. A time of -1 means
  // no time: the digits turn blank while the separators and the AM marker stay.
  struct Case {
    const char *picture;
    int32_t seconds;
    bool suppress;
    const char *expected;
  } cases[] = {
      {"hh:mm:ss", 14 * 3600 + 5 * 60 + 9, false, "14:05:09"},
      {"hh:mm:ss tt", 14 * 3600 + 5 * 60 + 9, false, "02:05:09 PM"},
      {"hh:mm tt", 30 * 60, false, "12:30 AM"},
      {"hh:mm tt", 12 * 3600, false, "12:00 PM"},
      {"hh:mm tt", 11 * 3600 + 59 * 60, false, "11:59 AM"},
      {"HH:mm:ss tt", 9 * 3600 + 5 * 60, false, " 9:05:00 AM"},
      {"HH:mm:ss tt", 9 * 3600 + 5 * 60, true, "9:05:00 AM"},
      {"hh:mm:ss", -1, false, "  :  :  "},
      {"hh:mm:ss tt", -1, false, "  :  :   AM"},
      {"hh:mm t", 15 * 3600, false, "03:00 PM"},
      {"hh:mm ttt|", 15 * 3600, false, "03:00 PM |"},
      {"HH:MM:SS", 3600 + 2 * 60 + 3, true, "1:2:3"},
      {"hh:mm:ss", 86399, false, "23:59:59"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(zev::FormatTime(s, c.picture, c.seconds, c.suppress), c.expected) << c.picture << " " << c.seconds;

  // Without marker texts: 24-hour clock, the marker run and the blank before it go.
  s.amText.clear();
  s.pmText.clear();
  // The three trailing blanks are the one typed before the marker and the two of its own width.
  // They disappear only in the suppressed form on the next line.
  EXPECT_EQ(zev::FormatTime(s, "HH:mm tt", 15 * 3600 + 60, false), "15:01   ");
  EXPECT_EQ(zev::FormatTime(s, "HH:mm tt", 9 * 3600 + 60, true), "9:01");
  s.timeSeparator = ".";
  EXPECT_EQ(zev::FormatTime(s, "hh:mm:ss", 50709, false), "14.05.09");
}

TEST_F(Formats, FilledNamesAreNotTakenForFieldLetters) {
  // Month names count from 1 and day names from 0 for Sunday, so these are April and Wednesday.
  s.monthNames[4] = "kwiecien";
  s.dayNames[3] = "sroda";
  // 1 April 2026 is a Wednesday: the "w" inside the month name stays.
  EXPECT_EQ(zev::FormatDate(s, "nnnnnnnn wwwww", 1, 4, 2026, false), "kwiecien sroda");
  s.monthNames[2] = "fevrier";
  // The letter "f" in a picture is the field for the first literal. "fevrier" begins with that
  // letter, so a second scan over text already filled in would damage the month name.
  s.literals = {"de", "", ""};
  EXPECT_EQ(zev::FormatDate(s, "nnnnnnn ff", 1, 2, 2026, false), "fevrier de");
}

TEST_F(Formats, LongDatePictures) {
  EXPECT_EQ(s.longDatePicture, "wwwwwwwww, nnnnnnnnn dd, yyyy");
  EXPECT_EQ(zev::FormatDate(s, s.longDatePicture, 20, 12, 2026, true), "Sunday, December 20, 2026");
  // Quoted text moves into the literal slots, where its letters can no longer be read as date
  // fields: the "d" in " de " must not turn into a day.
  zev::MakeLongDatePicture(s, "dddd, d' de 'MMMM' de 'yyyy");
  EXPECT_EQ(s.literals[0], " de ");
  EXPECT_EQ(s.literals[1], " de ");
  EXPECT_EQ(zev::FormatDate(s, s.longDatePicture, 5, 3, 1993, true), "Friday, 5 de March de 1993");
  // Two rules meet here: a literal is cut to six characters, and a blank is put after the dot and
  // the comma where the source has none.
  zev::MakeLongDatePicture(s, "d.MMMM yyyy,'abcdefgh'");
  EXPECT_EQ(s.literals[0], "abcdef");
  EXPECT_EQ(zev::FormatDate(s, s.longDatePicture, 5, 3, 1993, true), "5. March 1993, abcdef");
  // The first three quoted parts become the fields f, g and h. No slot is left for the fourth, so
  // its text enters the picture as it stands and forms the final "d".
  zev::MakeLongDatePicture(s, "'a'd'b'M'c'y'd'");
  EXPECT_EQ(s.longDatePicture, "fdgMhyd");
}

TEST(IntlSettings, DefaultsFromNoLocaleAndNoFiles) {
  const zev::IniFile none;
  const QLocale c = QLocale::c();
  // The cast gives both list elements the same type; a bare nullptr would stop the compiler from
  // deducing one. The C locale has to give the same built-in values as no locale.
  for (const QLocale *locale : {static_cast<const QLocale *>(nullptr), &c}) {
    const zev::IntlSettings s = zev::BuildIntlSettings(locale, none, none);
    EXPECT_EQ(s.timeSeparator, ":");
    EXPECT_EQ(s.dateSeparator, "/");
    EXPECT_EQ(s.amText, "AM");
    EXPECT_EQ(s.pmText, "PM");
    EXPECT_EQ(s.shortDatePicture, "MM/dd/yy");
    EXPECT_EQ(s.monthNames[1], "January");
    EXPECT_EQ(s.monthNames[12], "December");
    EXPECT_EQ(s.dayNames[0], "Sunday");
    EXPECT_EQ(s.dayNames[6], "Saturday");
    EXPECT_EQ(s.longDatePicture, "wwwwwwwww, nnnnnnnnn dd, yyyy");
  }
}

TEST(IntlSettings, LocaleValues) {
  const QLocale de(QLocale::German, QLocale::Germany);
  const zev::IniFile none;
  const zev::IntlSettings s = zev::BuildIntlSettings(&de, none, none);
  EXPECT_EQ(s.dateSeparator, ".");
  EXPECT_EQ(s.timeSeparator, ":");
  EXPECT_EQ(s.monthNames[3], "März");
  EXPECT_EQ(s.dayNames[0], "Sonntag");
  EXPECT_EQ(s.dayNames[1], "Montag");
  EXPECT_EQ(s.shortDatePicture.find('.'), std::string::npos);  // separators shown as "/"
  EXPECT_EQ(zev::FormatDate(s, "mm/dd/yy", 5, 3, 1993, false), "03.05.93");
  // Width counts characters, not bytes: "März" takes five bytes in UTF-8 and still fits a run of
  // four without being cut.
  EXPECT_EQ(zev::FormatDate(s, "nnnn", 5, 3, 1993, false), "März");
}

TEST(IntlSettings, FilesOverrideLocaleAndAreCut) {
  // Values are cut on reading: the separator ".x" to one character and "nachmittags" to five. The
  // two sources also use different line endings, and both must parse.
  const zev::IniFile win = zev::IniFile::Parse(
      "[intl]\r\nsDate=-\r\nsTime=.x\r\ns1159=vorm.\r\ns2359=nachmittags\r\n"
      "sShortDate=dd-MM-yyyy\r\nsLongDate=dddd d MMMM yyyy\r\niTLZero=1\r\n");
  const zev::IniFile names = zev::IniFile::Parse(
      "[date names]\nm3=Maerz\nm12=AVeryLongMonthNameIndeed\n[day names]\nd1=Montag\nd7=Sonntag\n");
  const QLocale de(QLocale::German, QLocale::Germany);
  const zev::IntlSettings s = zev::BuildIntlSettings(&de, win, names);
  EXPECT_EQ(s.dateSeparator, "-");
  EXPECT_EQ(s.timeSeparator, ".");
  EXPECT_EQ(s.amText, "vorm.");
  EXPECT_EQ(s.pmText, "nachm");
  EXPECT_EQ(s.shortDatePicture, "dd/MM/yyyy");
  EXPECT_TRUE(s.leadingZeroTime);
  EXPECT_EQ(s.monthNames[3], "Maerz");
  EXPECT_EQ(s.monthNames[12], "AVeryLongMonthN");  // 15 characters
  EXPECT_EQ(s.monthNames[4], "April");              // from the locale
  // The file numbers the days from Monday as 1 to Sunday as 7, while the array has Sunday at 0; d7
  // therefore lands in the first element.
  EXPECT_EQ(s.dayNames[0], "Sonntag");
  EXPECT_EQ(s.dayNames[1], "Montag");
  // The sources mix per entry: "Maerz" comes from the names file, but "Freitag" from the locale,
  // because the file has no d5.
  EXPECT_EQ(zev::FormatDate(s, s.longDatePicture, 5, 3, 1993, true), "Freitag 5 Maerz 1993");
  EXPECT_EQ(zev::FormatTime(s, "hh:mm tt", 15 * 3600, false), "03.00 nachm");
}

TEST(IntlSettings, ReadOnceFromTheConfigDirectory) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/zevintlXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path root = tmpl;
  std::filesystem::create_directories(root / "zevpix");
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // settings are read.
  std::ofstream(root / "zevpix" / "win.ini") << "[intl]\nsDate=|\nsTime=h\ns1159=am\ns2359=pm\n";
  std::ofstream(root / "zevpix" / "wsintl.ini") << "[Date Names]\nM1=Janvier\n";
  ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  EXPECT_EQ(zev::ConfigDir(), (root / "zevpix").string());
  EXPECT_EQ(zev::ConfigFile("win.ini"), (root / "zevpix" / "win.ini").string());
  // The first call reads the files and keeps the result, so the files and the environment variable
  // must be in place before it. The other tests here pass their settings explicitly.
  const zev::IntlSettings &s = zev::Intl();
  EXPECT_EQ(s.dateSeparator, "|");
  EXPECT_EQ(s.timeSeparator, "h");
  // The file says "[Date Names]" and "M1", the earlier test "[date names]" and "m3": section and
  // key names match without regard to case.
  EXPECT_EQ(s.monthNames[1], "Janvier");
  EXPECT_EQ(zev::FormatDate("mm/dd/yy", 5, 3, 1993), "03|05|93");
  EXPECT_EQ(zev::FormatTime("hh:mm:ss tt", 50709), "02h05h09 pm");
  // Not read again.
  std::ofstream(root / "zevpix" / "win.ini") << "[intl]\nsDate=#\n";
  EXPECT_EQ(zev::Intl().dateSeparator, "|");
  zev::IntlSettings mine = zev::DefaultIntlSettings();
  // Replaces the settings for the whole process. The default ones stay installed after this test
  // ends.
  zev::SetIntl(mine);
  EXPECT_EQ(zev::FormatDate("mm/dd/yy", 5, 3, 1993), "03/05/93");
  ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(root);
}

}  // namespace
