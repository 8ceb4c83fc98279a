/*
 * Cuts text to a byte limit without splitting a UTF-8 character and compares text ignoring the
 * case of a to z only. Bytes that form no valid sequence are kept and counted singly.
 */
#include "zev/store/text.h"

namespace zev {

namespace {
// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes
// there do not form one.
size_t SequenceLength(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  if (b < 0x80)
    return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would lie beyond the last
  // code point.
  if (b >= 0xC2 && b <= 0xDF)
    len = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    len = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    len = 4;
  else
    return 0;
  if (i + len > s.size())
    return 0;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
      return 0;
  return len;
}

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
}  // namespace

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes)
    return text;
  size_t i = 0;
  while (i < maxBytes) {
    size_t len = SequenceLength(text, i);
    if (len == 0)
      len = 1;  // a stray byte stands for itself
    // Cutting "ab" plus a two-byte character to 3 bytes stops here at i = 2 and gives "ab".
    if (i + len > maxBytes)
      break;
    i += len;
  }
  return text.substr(0, i);
}

// Bytes compare as unsigned, so non-ASCII text sorts after ASCII, and a prefix sorts before the
// longer text.
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Upper(static_cast<unsigned char>(a[i]));
    const unsigned char y = Upper(static_cast<unsigned char>(b[i]));
    if (x != y)
      return x < y ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

}  // namespace zev
