// The bridge's own copy of the image library: libzevimg2.so, loaded once from
// the program's library directory and kept for the life of the process.
#pragma once

#include "save.h"

namespace zevsave {

// The writer calls of libzevimg2.so, or null when it cannot be loaded (then
// `why` says why; it stays valid for the life of the process).
const ImageWriter *secondImageLibrary(const char **why);

} // namespace zevsave
