// Path, string and number helpers.
#include <zev/support/text_routines.h>

#include <QString>

#include <algorithm>
#include <cstdio>

namespace zev {

namespace {

// Splits and rebuilds paths, edits and searches strings, converts integers to and from text, and
// brings bytes of uncertain encoding to UTF-8. The functions share no changing state. Positions
// are zero-based byte offsets with -1 for "not found", while word numbers start at 1. Splitting a
// path relies on lastSeparator and HasExtension; the separator set is written both here and in
// IsPathSeparator, so the two must change together.
constexpr std::string_view kSeparators = "/\\:";

int lastSeparator(std::string_view path) {
  size_t pos = path.find_last_of(kSeparators);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// Without the cast, bytes from 0x80 up would be negative where char is signed and count as blank,
// so trimming would eat the end of UTF-8 text.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Writes one to three bytes, enough for code points up to 0xFFFF, which covers the Windows-1252
// table. 0x20AC becomes E2 82 AC.
void appendUtf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

bool HasExtension(std::string_view path, int &dotPos) {
  size_t dot = path.find_last_of('.');
  dotPos = dot == std::string_view::npos ? -1 : static_cast<int>(dot);
  // A dot counts only after the last separator: "a.b/c" has no extension, although dotPos is still
  // set to 1. A leading or trailing dot in the name does count.
  return dotPos >= 0 && lastSeparator(path) < dotPos;
}

bool HasExtension(std::string_view path) {
  int dot;
  return HasExtension(path, dot);
}

std::string DefaultExtension(std::string_view path, std::string_view ext) {
  if (path.empty() || HasExtension(path))
    return std::string(path);
  return std::string(path) + "." + std::string(ext);
}

std::string ChangeExtension(std::string_view path, std::string_view ext) {
  if (path.empty())
    return {};
  int dot;
  // The dot is kept from the path, so ext is passed without one: "a.txt" with "bmp" gives "a.bmp".
  if (HasExtension(path, dot))
    return std::string(path.substr(0, static_cast<size_t>(dot) + 1)) + std::string(ext);
  return std::string(path) + "." + std::string(ext);
}

std::string Extension(std::string_view path) {
  int dot;
  if (!HasExtension(path, dot))
    return {};
  // At most three characters are returned, so "x.jpeg" gives "jpe". After a trailing dot the start
  // equals the size, which substr accepts, and the result is empty.
  return std::string(path.substr(static_cast<size_t>(dot) + 1, 3));
}

std::string FileNamePart(std::string_view path) {
  // Without a separator, -1 + 1 gives 0 and the whole path is returned.
  return std::string(path.substr(static_cast<size_t>(lastSeparator(path) + 1)));
}

std::string BaseName(std::string_view path) {
  // The directory goes first, so the dot position found next fits the shortened name. Only the
  // last extension is cut: "d/a.b.c" gives "a.b".
  std::string name = FileNamePart(path);
  int dot;
  if (HasExtension(name, dot))
    name.resize(static_cast<size_t>(dot));
  return name;
}

std::string DirectoryPart(std::string_view path) {
  if (path.size() == 1)
    return std::string(path);
  int sep = lastSeparator(path);
  if (sep < 0)
    return {};
  // The colon stays with the drive: "C:a.txt" gives "C:".
  if (path[static_cast<size_t>(sep)] == ':')
    return std::string(path.substr(0, static_cast<size_t>(sep) + 1));
  if (sep == 0 && path[0] == '/')
    return "/";  // the root keeps its slash
  return std::string(path.substr(0, static_cast<size_t>(sep)));
}

std::string AddSeparator(std::string_view dir) {
  // An empty directory stays empty; adding a slash would turn a relative name into one at the
  // root.
  if (dir.empty() || IsPathSeparator(dir.back()))
    return std::string(dir);
  return std::string(dir) + "/";
}

bool CharInSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

int IndexOfChar(std::string_view s, char c) {
  size_t pos = s.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

int IndexOfSubstring(std::string_view s, std::string_view sub) {
  size_t pos = s.find(sub);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

std::string InsertChar(std::string_view s, char c, size_t pos) {
  std::string out(s);
  // Past the end the character is appended, because insert throws for a position beyond the size.
  out.insert(std::min(pos, out.size()), 1, c);
  return out;
}

std::string DeleteChars(std::string_view s, size_t pos, size_t count) {
  std::string out(s);
  // erase throws for a position beyond the size too; a count that is too large just stops at the
  // end.
  if (pos < out.size())
    out.erase(pos, count);
  return out;
}

std::string CopySubstring(std::string_view s, size_t start, size_t count) {
  if (start >= s.size())
    return {};
  return std::string(s.substr(start, count));
}

std::string PadRight(std::string_view s, size_t length, char fill) {
  std::string out(s);
  if (out.size() < length)
    out.append(length - out.size(), fill);
  return out;
}

std::string TrimTrailing(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && isBlank(s[end - 1]))
    --end;
  return std::string(s.substr(0, end));
}

std::string Trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size() && isBlank(s[begin]))
    ++begin;
  return TrimTrailing(s.substr(begin));
}

std::string RemoveChars(std::string_view s, std::string_view set) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!CharInSet(c, set))
      out += c;
  return out;
}

// A run of delimiters counts as one, so there are no empty words: word 2 of "ab  cd" split at
// spaces is at position 4.
int WordPosition(int n, std::string_view s, std::string_view delimiters) {
  if (n < 1)
    return -1;
  int count = 0;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && CharInSet(s[i], delimiters))
      ++i;
    if (i >= s.size())
      break;
    if (++count == n)
      return static_cast<int>(i);
    while (i < s.size() && !CharInSet(s[i], delimiters))
      ++i;
  }
  return -1;
}

std::string ExtractWord(int n, std::string_view s, std::string_view delimiters) {
  int pos = WordPosition(n, s, delimiters);
  if (pos < 0)
    return {};
  size_t end = static_cast<size_t>(pos);
  while (end < s.size() && !CharInSet(s[end], delimiters))
    ++end;
  return std::string(s.substr(static_cast<size_t>(pos), end - static_cast<size_t>(pos)));
}

char UpperCaseChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view s) {
  // Maps case by Unicode rules, so the byte length may change, unlike with UpperCaseChar, which
  // touches only a to z.
  QByteArray bytes = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUpper().toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because this form of std::equal reads as many characters from b as a
  // has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperCaseChar(x) == UpperCaseChar(y); });
}

std::string IntToText(int32_t value) { return std::to_string(value); }

std::string IntToTextWithSeparators(int32_t value) { return Int64ToTextWithSeparators(value); }

std::string Int64ToTextWithSeparators(int64_t value) {
  std::string digits = std::to_string(value);
  // Negative values are returned without separators.
  if (value < 0)
    return digits;
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 has 7 digits, so
    // before indexes 1 and 4, giving 1,234,567.
    if (i > 0 && (n - i) % 3 == 0)
      out += ',';
    out += digits[i];
  }
  return out;
}

// On failure, value receives the byte position where parsing stopped, or -1 for text over 255
// bytes, so it must not be used as a number unless the result is true.
bool TextToInt(std::string_view text, int32_t &value) {
  if (text.size() > 255) {
    value = -1;
    return false;
  }
  // Only the end is trimmed here, so error positions still match the caller's text.
  const std::string s = TrimTrailing(text);
  auto fail = [&](size_t pos) {
    value = static_cast<int32_t>(pos);
    return false;
  };
  size_t i = 0;
  while (i < s.size() && s[i] == ' ')
    ++i;
  if (i >= s.size())
    return fail(i);
  if (s.size() - i >= 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    i += 2;
    if (i >= s.size())
      return fail(i);
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return fail(i);
      v = v * 16 + static_cast<uint64_t>(digit);
      // Checking after each digit keeps v far below the 64-bit limit, however many digits follow.
      if (v > 0xFFFFFFFFu)
        return fail(i);
    }
    // Hex is taken as a 32-bit pattern, so 0xFFFFFFFF gives -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
    if (i >= s.size())
      return fail(i);
  }
  int64_t v = 0;
  // The negative side reaches one further, so -2147483648 is accepted while 2147483648 fails at
  // position 9.
  const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9')
      return fail(i);
    v = v * 10 + (c - '0');
    if (v > limit)
      return fail(i);
  }
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid; this also keeps the next loop within
    // bounds.
    if (i + static_cast<size_t>(len) > s.size())
      return false;
    for (int k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects values written with more bytes than needed, surrogates, and anything above 0x10FFFF.
    // E0 80 AF, for instance, decodes to 0x2F, which is below 0x800.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view s) {
  // 0x80..0x9F; the five unassigned bytes keep their C1 code points.
  static constexpr uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(s.size() * 2);
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    // Outside 0x80..0x9F the byte value is already the code point: E9 becomes C3 A9.
    appendUtf8(out, (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : b);
  }
  return out;
}

std::string TextFromBytes(std::string_view s) {
  // UTF-8 has to be tried first, since the Windows-1252 conversion accepts any bytes. A lone E9
  // fails the check and is converted, while plain ASCII passes unchanged.
  return IsValidUtf8(s) ? std::string(s) : Windows1252ToUtf8(s);
}

}  // namespace zev
