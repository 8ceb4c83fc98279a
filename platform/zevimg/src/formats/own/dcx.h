// The DCX page container: a table of page offsets followed by PCX pages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zevimg::own {

inline constexpr uint32_t kDcxMagic = 987654321; // 0x3ADE68B1
inline constexpr size_t kDcxMaxPages = 1023;

// A DCX file holding the given PCX files as its pages, in order (at most
// kDcxMaxPages; further pages are left out).
std::vector<uint8_t> buildDcx(std::span<const std::vector<uint8_t>> pages);

} // namespace zevimg::own
