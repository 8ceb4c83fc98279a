// Picture-driven date and time formatting.
#include <zev/support/date_format.h>

#include <zev/support/ini_file.h>

#include <QChar>
#include <QLocale>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace zev {

namespace {

// These limits count code points, not bytes, because the cutting is done on UTF-32 text; an
// accented letter takes one place and is never split.
constexpr size_t kMarkerMax = 5;
constexpr size_t kShortPictureMax = 29;
constexpr size_t kLongPictureMax = 39;
constexpr size_t kLiteralMax = 6;
constexpr size_t kNameMax = 15;
// Digits are padded to this width with blanks before they go into a run, so a number run of up to
// 40 letters is filled completely.
constexpr size_t kNumberWidth = 40;

std::u32string toU32(std::string_view s) {
  const QList<uint> ucs4 = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUcs4();
  return std::u32string(ucs4.begin(), ucs4.end());
}

std::string toUtf8(const std::u32string &s) {
  const QByteArray bytes = QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size())).toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// At most `max` characters of a UTF-8 text.
std::string cutChars(std::string_view s, size_t max) {
  std::u32string u = toU32(s);
  if (u.size() > max)
    u.resize(max);
  return toUtf8(u);
}

char32_t lowerAscii(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }
char32_t upperAscii(char32_t c) { return (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c; }
bool isUpperAscii(char32_t c) { return c >= U'A' && c <= U'Z'; }
// The mapping is one character to one character, so an upper-cased name keeps its length and stays
// aligned with its run.
char32_t upperChar(char32_t c) { return static_cast<char32_t>(QChar::toUpper(static_cast<char32_t>(c))); }

// A buffer that starts as a copy of the picture. `open` marks the positions
// that still hold picture characters: filled fields are text and are never
// taken for field letters again (a month name with a "w" in it is not the
// weekday's run).
struct Work {
  std::u32string text;
  std::vector<bool> open;
  // The size is taken from the member text, not from the moved-from parameter; this needs text to
  // be declared before open.
  explicit Work(std::u32string picture) : text(std::move(picture)), open(text.size(), true) {}

  bool isLetter(size_t i, char32_t lower) const { return open[i] && lowerAscii(text[i]) == lower; }

  // First run of `lower` (a lower-case occurrence first, else upper case).
  std::optional<std::pair<size_t, size_t>> findRun(char32_t lower) const {
    // The lower-case pass covers the whole text before upper case is tried, so in "M m" the run
    // found is the m at index 2.
    std::optional<size_t> start;
    for (size_t i = 0; i < text.size() && !start; ++i)
      if (open[i] && text[i] == lower)
        start = i;
    for (size_t i = 0; i < text.size() && !start; ++i)
      if (open[i] && text[i] == upperAscii(lower))
        start = i;
    if (!start)
      return std::nullopt;
    size_t end = *start;
    while (end < text.size() && isLetter(end, lower))
      ++end;
    return std::make_pair(*start, end);
  }

  bool holds(char32_t c) const {
    for (size_t i = 0; i < text.size(); ++i)
      if (open[i] && text[i] == c)
        return true;
    return false;
  }
};

enum class FieldKind { Number, Name };

// Fills only the first run of the letter and does nothing when there is none. Case selects the
// padding of numbers: for 3, "MM" gives " 3" and "mm" gives "03". A run shorter than the number
// keeps its last digits, so "yy" turns 1995 into "95".
void fillField(Work &w, char32_t lower, FieldKind kind, int value, const std::u32string &name = {}) {
  auto run = w.findRun(lower);
  if (!run)
    return;
  const size_t start = run->first, length = run->second - run->first;
  std::u32string fieldText;
  if (kind == FieldKind::Name) {
    fieldText = name;
    // Filling goes from the right, so a short name gets blanks behind it to stand at the left of
    // its run. A name longer than the run would lose its beginning, which is why
    // MakeLongDatePicture makes the name runs as wide as the longest name.
    if (fieldText.size() < length)
      fieldText.append(length - fieldText.size(), U' ');
  } else {
    std::u32string digits = toU32(std::to_string(value));
    fieldText = std::u32string(kNumberWidth > digits.size() ? kNumberWidth - digits.size() : 0, U' ') + digits;
  }
  // From the right: the last run character gets the last text character.
  size_t i = start + length;
  size_t t = fieldText.size();
  while (i > start && t > 0) {
    --i;
    --t;
    const char32_t runChar = w.text[i];
    char32_t c = fieldText[t];
    if (kind == FieldKind::Name && isUpperAscii(runChar))
      c = upperChar(c);
    else if (kind == FieldKind::Number && !isUpperAscii(runChar) && c == U' ')
      c = U'0';
    w.text[i] = c;
    w.open[i] = false;
  }
}

// Replaces every open picture character `from` by `to`.
void replaceOpen(Work &w, char32_t from, const std::u32string &to) {
  // Just the first character is used, and a blank stands in for an empty text, so the length never
  // changes and positions still match the picture.
  const char32_t with = to.empty() ? U' ' : to[0];
  for (size_t i = 0; i < w.text.size(); ++i)
    if (w.open[i] && w.text[i] == from) {
      w.text[i] = with;
      w.open[i] = false;
    }
}

// Puts `literal` into the run of `lower` (blanks where it is shorter).
void fillLiteral(Work &w, char32_t lower, const std::u32string &literal) {
  auto run = w.findRun(lower);
  if (!run)
    return;
  for (size_t i = run->first, k = 0; i < run->second; ++i, ++k) {
    w.text[i] = k < literal.size() ? literal[k] : U' ';
    w.open[i] = false;
  }
}

// Walks picture and result in step, so both must have the same length. Blanks are dropped only
// where the picture has one of the listed field letters: "MM/DD/yy" with result " 3/ 5/95" becomes
// "3/5/95". Blanks that belong to the picture itself stay.
std::u32string suppressBlanks(const std::u32string &picture, const std::u32string &result) {
  std::u32string kept;
  for (size_t i = 0; i < result.size(); ++i) {
    const char32_t p = i < picture.size() ? picture[i] : U'\0';
    const char32_t r = result[i];
    switch (p) {
    case U'M': case U'D': case U'H': case U'S': case U'n': case U'N': case U'w': case U'W':
      if (r != U' ')
        kept += r;
      break;
    case U't':
      if (r != U' ') {
        kept += r;
      } else if (i > 0 && picture[i - 1] == U' ' && !kept.empty()) {
        kept.pop_back();
      }
      break;
    default:
      kept += r;
    }
  }
  return kept;
}

// Months count from 1 and entry 0 is not used. Any other month gives an empty name, which
// fillField turns into blanks.
std::u32string nameOf(const std::array<std::string, 13> &months, int v) {
  return (v >= 1 && v <= 12) ? toU32(months[static_cast<size_t>(v)]) : std::u32string();
}

// Entry 0 is Sunday. Weekday answers 7 for an invalid date, which falls outside the range here and
// leaves the weekday blank.
std::u32string dayOf(const std::array<std::string, 7> &days, int v) {
  return (v >= 0 && v <= 6) ? toU32(days[static_cast<size_t>(v)]) : std::u32string();
}

// Two-digit years are of the 1900s; negative years stay invalid.
int fullYear(int year) { return (year >= 0 && year < 100) ? year + 1900 : year; }

// First character of a Qt time/date format that is not a field letter,
// quote or blank: the separator the locale uses.
std::string separatorOf(const QString &format) {
  for (QChar c : format)
    if (!c.isLetter() && c != u'\'' && !c.isSpace())
      return QString(c).toStdString();
  return {};
}

std::string firstChar(const std::string &s) { return cutChars(s, 1); }

std::once_flag loadOnce;
std::mutex intlMutex;
IntlSettings intl;  // guarded by intlMutex after loadOnce
// Set by the first load as well as by SetIntl, so that the load in Intl does not overwrite
// settings installed earlier.
bool intlSet = false;

}  // namespace

IntlSettings DefaultIntlSettings() {
  IntlSettings s;
  MakeLongDatePicture(s, "dddd, MMMM dd, yyyy");
  return s;
}

// Quoted parts become runs of f, g and h whose texts are kept in literals, so their letters cannot
// be taken for fields. With a longest month name of nine letters, "dd 'de' MMMM 'de' yyyy" becomes
// "dd ff nnnnnnnnn gg yyyy". The names in settings must be final before the call, since they
// decide the run widths.
void MakeLongDatePicture(IntlSettings &settings, std::string_view longDate) {
  const std::u32string in = toU32(cutChars(longDate, kLongPictureMax));
  std::u32string out;
  settings.literals = {};
  int quoted = 0;
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] == U'\'') {
      size_t close = in.find(U'\'', i + 1);
      // An unclosed quote takes the rest of the text; i then passes the end and the loop stops.
      if (close == std::u32string::npos)
        close = in.size();
      std::u32string part = in.substr(i + 1, close - i - 1);
      if (quoted < 3) {
        if (part.size() > kLiteralMax)
          part.resize(kLiteralMax);
        settings.literals[static_cast<size_t>(quoted)] = toUtf8(part);
        // The run is as long as the cut literal, so formatting puts it back without padding. An
        // empty pair of quotes uses up a slot but adds no run.
        out.append(part.size(), static_cast<char32_t>(U'f' + quoted));
        ++quoted;
      } else {
        out += part;
      }
      i = close + 1;
      continue;
    }
    out += in[i++];
  }
  // The run of d from the first "ddd" is the weekday, the run of M from the
  // first "MMM" the month name; each as wide as the longest name.
  auto nameRun = [&out](char32_t letter, char32_t field, size_t width) {
    // Three letters are needed for a name, so a "dd" elsewhere in the picture remains the day
    // number.
    const std::u32string three(3, letter);
    size_t at = out.find(three);
    if (at == std::u32string::npos)
      return;
    size_t end = at;
    while (end < out.size() && out[end] == letter)
      ++end;
    out.replace(at, end - at, std::u32string(std::max(end - at, width), field));
  };
  size_t longestDay = 0, longestMonth = 0;
  for (const auto &d : settings.dayNames)
    longestDay = std::max(longestDay, toU32(d).size());
  for (size_t m = 1; m <= 12; ++m)
    longestMonth = std::max(longestMonth, toU32(settings.monthNames[m]).size());
  nameRun(U'd', U'w', longestDay);
  nameRun(U'M', U'n', longestMonth);
  std::u32string spaced;
  for (size_t k = 0; k < out.size(); ++k) {
    spaced += out[k];
    // A full stop or comma is followed by a blank in the picture, even at its end: "dd.MM" becomes
    // "dd. MM".
    if ((out[k] == U'.' || out[k] == U',') && (k + 1 >= out.size() || out[k + 1] != U' '))
      spaced += U' ';
  }
  settings.longDatePicture = toUtf8(spaced);
}

// Values are layered: the built-in ones, then the locale, then win.ini, and for the names
// wsintl.ini last. Each lookup passes the value reached so far as its fallback. A null locale or
// the C locale leaves the built-in values in place.
IntlSettings BuildIntlSettings(const QLocale *locale, const IniFile &winIni, const IniFile &wsintlIni) {
  IntlSettings s;
  std::string sTime = ":", sDate = "/", s1159 = "AM", s2359 = "PM", shortDate = "MM/dd/yy",
              longDate = "dddd, MMMM dd, yyyy";
  bool tlZero = false;
  if (locale && locale->language() != QLocale::C) {
    const QString timeFormat = locale->timeFormat(QLocale::ShortFormat);
    const QString shortFormat = locale->dateFormat(QLocale::ShortFormat);
    if (std::string sep = separatorOf(timeFormat); !sep.empty())
      sTime = sep;
    if (std::string sep = separatorOf(shortFormat); !sep.empty())
      sDate = sep;
    s1159 = locale->amText().toStdString();
    s2359 = locale->pmText().toStdString();
    shortDate = shortFormat.toStdString();
    longDate = locale->dateFormat(QLocale::LongFormat).toStdString();
    tlZero = timeFormat.startsWith(u"hh") || timeFormat.startsWith(u"HH");
    for (int m = 1; m <= 12; ++m)
      s.monthNames[static_cast<size_t>(m)] = locale->monthName(m, QLocale::LongFormat).toStdString();
    for (int d = 1; d <= 7; ++d)  // Qt: 1 = Monday ... 7 = Sunday
      s.dayNames[static_cast<size_t>(d % 7)] = locale->dayName(d, QLocale::LongFormat).toStdString();
  }
  sTime = winIni.Get("intl", "sTime", sTime);
  sDate = winIni.Get("intl", "sDate", sDate);
  s1159 = winIni.Get("intl", "s1159", s1159);
  s2359 = winIni.Get("intl", "s2359", s2359);
  shortDate = winIni.Get("intl", "sShortDate", shortDate);
  longDate = winIni.Get("intl", "sLongDate", longDate);
  // A key that is present decides by its first character, and an empty value counts as no leading
  // zero; without the key the locale's choice stands.
  if (auto v = winIni.Value("intl", "iTLZero"))
    tlZero = !v->empty() && (*v)[0] != '0';

  s.timeSeparator = sTime.empty() ? ":" : firstChar(sTime);
  s.dateSeparator = sDate.empty() ? "/" : firstChar(sDate);
  s.amText = cutChars(s1159, kMarkerMax);
  s.pmText = cutChars(s2359, kMarkerMax);
  s.leadingZeroTime = tlZero;
  {
    std::u32string picture = toU32(cutChars(shortDate, kShortPictureMax));
    const std::u32string sep = toU32(s.dateSeparator);
    // The short picture is stored with "/" as its neutral separator, so "dd.MM.yyyy" becomes
    // "dd/MM/yyyy", and FormatDate puts dateSeparator back in.
    for (char32_t &c : picture)
      if (!sep.empty() && c == sep[0])
        c = U'/';
    s.shortDatePicture = toUtf8(picture);
  }
  for (int m = 1; m <= 12; ++m) {
    auto &name = s.monthNames[static_cast<size_t>(m)];
    name = cutChars(wsintlIni.Get("date names", "m" + std::to_string(m), name), kNameMax);
  }
  // Keys d1 to d6 are Monday to Saturday and d7 is Sunday, which the remainder moves to entry 0,
  // the numbering Weekday uses.
  for (int d = 1; d <= 7; ++d) {
    auto &name = s.dayNames[static_cast<size_t>(d % 7)];
    name = cutChars(wsintlIni.Get("day names", "d" + std::to_string(d), name), kNameMax);
  }
  // This has to come after both name loops, because the run widths are measured on the final
  // names.
  MakeLongDatePicture(s, longDate);
  return s;
}

const IntlSettings &Intl() {
  std::call_once(loadOnce, [] {
    std::lock_guard lock(intlMutex);
    if (intlSet)
      return;
    const QLocale system = QLocale::system();
    // The mutex is held during the build and is not recursive, so nothing called from here may use
    // Intl or SetIntl.
    intl = BuildIntlSettings(&system, IniFile::Load(ConfigFile("win.ini")),
                             IniFile::Load(ConfigFile("wsintl.ini")));
    intlSet = true;
  });
  std::lock_guard lock(intlMutex);
  return intl;
}

// Replaces the settings at any time. When called before the first Intl, it also keeps the ini
// files from being read.
void SetIntl(const IntlSettings &settings) {
  std::lock_guard lock(intlMutex);
  intl = settings;
  intlSet = true;
}

// The fields are written in place, so the result is as long as the picture until blanks are
// suppressed. For 5 March 1995, "MM/dd/yy" gives " 3/05/95", or "3/05/95" with suppress.
std::string FormatDate(const IntlSettings &s, std::string_view picture, int day, int month, int year,
                       bool suppress) {
  const std::u32string p = toU32(picture);
  Work w(p);
  const int y = fullYear(year);
  fillField(w, U'm', FieldKind::Number, month);
  fillField(w, U'd', FieldKind::Number, day);
  fillField(w, U'y', FieldKind::Number, y);
  fillField(w, U'n', FieldKind::Name, 0, nameOf(s.monthNames, month));
  fillField(w, U'w', FieldKind::Name, 0, dayOf(s.dayNames, Weekday(day, month, y)));
  replaceOpen(w, U'/', toU32(s.dateSeparator));
  // Literals go in after the separators, so a "/" inside a literal is kept. The letter h is the
  // third literal here but the hour in FormatTime, so a date and a time need separate pictures.
  for (size_t k = 0; k < 3; ++k)
    fillLiteral(w, static_cast<char32_t>(U'f' + k), toU32(s.literals[k]));
  return toUtf8(suppress ? suppressBlanks(p, w.text) : w.text);
}

std::string FormatDate(std::string_view picture, int day, int month, int year, bool suppress) {
  return FormatDate(Intl(), picture, day, month, year, suppress);
}

// The value -1 means no time; other values are wrapped into one day. With the markers AM and PM,
// 47100 seconds and "HH:mm tt" give " 1:05 PM", or "1:05 PM" with suppress.
std::string FormatTime(const IntlSettings &s, std::string_view picture, int32_t seconds, bool suppress) {
  const bool noTime = seconds == -1;
  int hour = 0, minute = 0, second = 0;
  if (!noTime) {
    // The remainder of a negative number is negative in C++, hence the second step: -60 becomes
    // 86340, which is 23:59:00.
    const int32_t t = ((seconds % 86400) + 86400) % 86400;
    hour = t / 3600;
    minute = t / 60 % 60;
    second = t % 60;
  }
  const std::u32string am = toU32(s.amText), pm = toU32(s.pmText);
  // The marker must be chosen while hour still runs from 0 to 23; the 12-hour conversion below
  // would lose the half of the day.
  const std::u32string marker = hour >= 12 ? pm : am;
  // The marker is shown whole: a run of t shorter than it is widened.
  std::u32string p = toU32(picture);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != U't')
      continue;
    size_t end = i;
    while (end < p.size() && p[end] == U't')
      ++end;
    if (end - i < marker.size()) {
      p.insert(end, marker.size() - (end - i), U't');
      end = i + marker.size();
    }
    i = end - 1;
  }
  Work w(p);
  const bool hasMarker = w.holds(U't');
  // The 12-hour clock needs a marker in the picture and both marker texts; otherwise 13 stays 13.
  // Midnight becomes 12 and noon stays 12.
  if (hasMarker && !am.empty() && !pm.empty()) {
    if (hour == 0)
      hour = 12;
    else if (hour > 12)
      hour -= 12;
  }
  if (noTime) {
    // Unlike fillField, this blanks every run of h, m and s in either case. Separators remain, so
    // an absent time keeps the width of the picture.
    for (size_t i = 0; i < w.text.size(); ++i) {
      const char32_t c = lowerAscii(w.text[i]);
      if (w.open[i] && (c == U'h' || c == U'm' || c == U's')) {
        w.text[i] = U' ';
        w.open[i] = false;
      }
    }
  } else {
    fillField(w, U'h', FieldKind::Number, hour);
    fillField(w, U'm', FieldKind::Number, minute);
    fillField(w, U's', FieldKind::Number, second);
  }
  replaceOpen(w, U':', toU32(s.timeSeparator));
  if (hasMarker) {
    const bool blank = (am.empty() && pm.empty()) || (noTime && am.empty());
    // Each round closes at least the first t it finds, so the loop ends; every run of t gets the
    // marker.
    while (auto run = w.findRun(U't')) {
      if (w.text[run->first] != U't')
        break;  // only the lower-case letter is a marker
      for (size_t i = run->first, k = 0; i < run->second; ++i, ++k) {
        if (w.text[i] != U't')
          break;
        w.text[i] = (!blank && k < marker.size()) ? marker[k] : U' ';
        w.open[i] = false;
      }
    }
  }
  // Here p is the widened picture, which matches the result position by position; the picture
  // passed in could be shorter.
  return toUtf8(suppress && !noTime ? suppressBlanks(p, w.text) : w.text);
}

std::string FormatTime(std::string_view picture, int32_t seconds, bool suppress) {
  return FormatTime(Intl(), picture, seconds, suppress);
}

// Hour 24 counts as 0 and surplus minutes carry over: 23, 60, 0 gives 0. Arguments must not be
// negative if the result is to lie in 0 to 86399, because the remainder keeps its sign and -1
// means no time to FormatTime.
int32_t SecondsOfDay(int hour, int minute, int second) {
  const int64_t v = (static_cast<int64_t>(hour % 24) * 3600 + static_cast<int64_t>(minute) * 60 + second) % 86400;
  return static_cast<int32_t>(v);
}

// Takes the year as it is given, without the two-digit rule: 2000 is a leap year, 1900 is not, and
// neither is 4000.
bool IsLeapYear(int year) {
  return year % 4 == 0 && year % 4000 != 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int month, int year) {
  switch (month) {
  case 1: case 3: case 5: case 7: case 8: case 10: case 12:
    return 31;
  case 4: case 6: case 9: case 11:
    return 30;
  case 2:
    return IsLeapYear(year) ? 29 : 28;
  default:
    // With 0 days no day can be valid in an unknown month.
    return 0;
  }
}

// The year is expanded first, so 95 is checked as 1995 and the leap-year test sees the full year.
bool IsValidDate(int day, int month, int year) {
  year = fullYear(year);
  return day >= 1 && year >= 1600 && year <= 3999 && month >= 1 && month <= 12 && day <= DaysInMonth(month, year);
}

// Counts days from 1 January 1600, which is 0, and gives -1 for an invalid date. January and
// February 1600 are handled apart because the general formula starts its years in March and would
// need year -1 for them.
int32_t DayNumber(int day, int month, int year) {
  if (!IsValidDate(day, month, year))
    return -1;
  year = fullYear(year);
  if (year == 1600 && month == 1)
    return day - 1;
  if (year == 1600 && month == 2)
    return day + 30;
  int32_t m, y;
  if (month > 2) {
    m = month - 3;
    y = year - 1600;
  } else {
    m = month + 9;
    y = year - 1601;
  }
  // Each product must be formed before its division, as the truncation places the leap days. The
  // term with 153 gives the days before month m counted from March: 0, 31, 61 and so on. For 5
  // March 1995, y is 395 and m is 0: 34698 + 109572 + 0 + 5 + 59 = 144334.
  return (y % 100) * 1461 / 4 + (y / 100) * 146097 / 4 + (153 * m + 2) / 5 + day + 59;
}

int Weekday(int day, int month, int year) {
  const int32_t n = DayNumber(day, month, year);
  // Day 0 was a Saturday, which the offset 6 maps to 6, with Sunday as 0. For 144334 the sum
  // 144340 divides evenly by 7, so 5 March 1995 is a Sunday.
  return n < 0 ? 7 : static_cast<int>((n + 6) % 7);
}

}  // namespace zev
