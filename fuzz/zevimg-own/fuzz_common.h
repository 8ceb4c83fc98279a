// What every own-codec fuzz target does with an input: identify it, count
// its pages, decode each page through every codec of the family, and write
// each decoded picture back and read it again (which must succeed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace zevfuzz {

void setUp();
void exercise(const uint8_t *data, size_t size, std::initializer_list<int> formats);

} // namespace zevfuzz
