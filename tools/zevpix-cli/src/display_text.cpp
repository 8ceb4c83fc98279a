/*
 * Turns raw bytes into printable text and back. DisplayText walks the input and asks Utf8Length
 * whether a valid sequence starts at each place; what fails is escaped one byte at a time, so the
 * scan picks up again at the very next byte. ParseDisplayText undoes both escapes and copies other
 * bytes unchecked.
 */
#include "display_text.h"

#include <cstdint>

namespace zevcli {

namespace {

// Length of the valid UTF-8 sequence at `i`, 0 when there is none.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  uint32_t min = 0;
  if (b < 0x80)
    return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size())
    return 0;
  // Keeps the payload bits of the lead byte: for C3 A9, C3 & 1F gives 3, and the loop makes (3 <<
  // 6) | 29 = E9.
  uint32_t cp = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the Unicode range and
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  // C1 control characters (U+0080..U+009F) are shown escaped as well.
  if (cp >= 0x80 && cp <= 0x9F)
    return 0;
  return len;
}

void AppendEscaped(std::string &out, unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DisplayText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      AppendEscaped(out, b);
      ++i;
      continue;
    }
    const size_t len = Utf8Length(bytes, i);
    if (len == 0) {
      // Escape every byte of an invalid or control sequence.
      AppendEscaped(out, b);
      ++i;
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

std::optional<std::string> ParseDisplayText(std::string_view shown) {
  std::string out;
  out.reserve(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      out += shown[i];
      continue;
    }
    if (i + 1 < shown.size() && shown[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    // The escape needs four characters, so a text ending in "\x0" falls through to the refusal
    // below.
    if (i + 3 < shown.size() && shown[i + 1] == 'x' && HexValue(shown[i + 2]) >= 0 && HexValue(shown[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(shown[i + 2]) * 16 + HexValue(shown[i + 3]));
      i += 3;
      continue;
    }
    return std::nullopt;
  }
  return out;
}

}  // namespace zevcli
