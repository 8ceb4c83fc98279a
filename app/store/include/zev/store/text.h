// Text helpers of the store: fixed-size fields cut on a UTF-8 character
// boundary, and the comparison that ignores the case of a..z.
#ifndef ZEV_STORE_TEXT_H
#define ZEV_STORE_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace zev {

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 sequence. Bytes that are not valid UTF-8 count one each.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);

// Compares two texts with bytes a..z counted as A..Z and every other byte by
// value; <0, 0, >0.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace zev

#endif  // ZEV_STORE_TEXT_H
