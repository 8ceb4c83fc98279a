// Picture-driven date and time formatting with its own calendar arithmetic,
// using the user's international settings (separators, morning/afternoon
// markers, month and weekday names). The settings come from the user's
// locale, overridden by "win.ini" (section "intl") and "wsintl.ini"
// (sections "date names", "day names") in the per-user configuration
// directory; they are read once, on first use.
//
// In a picture, runs of letters stand for fields (m month or minute, d day,
// y year, n month name, w weekday name, h hour, s second, t marker, f g h
// literal texts of the long date); lower-case digit letters give leading
// zeros, upper-case ones leading blanks; upper-case name letters give upper
// case names; "/" is the date separator and ":" the time separator.
#ifndef ZEV_SUPPORT_DATE_FORMAT_H
#define ZEV_SUPPORT_DATE_FORMAT_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class QLocale;

namespace zev {

class IniFile;

struct IntlSettings {
  std::string timeSeparator = ":";  // one character (UTF-8)
  std::string dateSeparator = "/";  // one character (UTF-8)
  std::string amText = "AM";        // up to 5 characters
  std::string pmText = "PM";
  std::string shortDatePicture = "MM/dd/yy";  // date separators shown as "/"
  std::string longDatePicture;                // made for FormatDate (f g h literal runs, w, n)
  std::array<std::string, 3> literals;        // texts of the f, g and h runs
  bool leadingZeroTime = false;               // "iTLZero"
  std::array<std::string, 13> monthNames = {"",     "January", "February",  "March",   "April",
                                            "May",  "June",    "July",      "August",  "September",
                                            "October", "November", "December"};  // [1..12]
  std::array<std::string, 7> dayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};  // [0] = Sunday
};

// The built-in settings (no locale, no files), with the default long date
// "dddd, MMMM dd, yyyy" already made into a picture.
IntlSettings DefaultIntlSettings();
// Settings from a locale (null or the C locale: the built-in values), then
// the keys present in the two files.
IntlSettings BuildIntlSettings(const QLocale *locale, const IniFile &winIni, const IniFile &wsintlIni);
// Turns a Windows-style long date ("dddd, MMMM dd, yyyy", quoted literals)
// into a FormatDate picture, filling `settings.longDatePicture` and
// `settings.literals`. Name runs are widened to the longest name so that
// names are never cut; blank suppression removes the padding.
void MakeLongDatePicture(IntlSettings &settings, std::string_view longDate);

// The settings in force: read once from the user's locale and the files in
// ConfigDir(), unless set before.
const IntlSettings &Intl();
void SetIntl(const IntlSettings &settings);

// ---- Formatting ----
std::string FormatDate(const IntlSettings &settings, std::string_view picture, int day, int month, int year,
                       bool suppress);
std::string FormatDate(std::string_view picture, int day, int month, int year, bool suppress = false);
// `seconds` since midnight, or -1 for no time.
std::string FormatTime(const IntlSettings &settings, std::string_view picture, int32_t seconds, bool suppress);
std::string FormatTime(std::string_view picture, int32_t seconds, bool suppress = false);
// ((hour mod 24) * 3600 + minute * 60 + second) mod 86400.
int32_t SecondsOfDay(int hour, int minute, int second);

// ---- Calendar (years below 100 count as 1900 + year) ----
bool IsLeapYear(int year);
int DaysInMonth(int month, int year);  // 0 for a month outside 1..12
bool IsValidDate(int day, int month, int year);  // 1600..3999
int32_t DayNumber(int day, int month, int year);  // days since 1 January 1600, -1 when invalid
int Weekday(int day, int month, int year);        // 0 = Sunday, 7 when invalid

}  // namespace zev

#endif  // ZEV_SUPPORT_DATE_FORMAT_H
